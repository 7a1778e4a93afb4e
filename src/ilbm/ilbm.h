// IFF picture input: the chunk scan up to the pixel data, and its unpacking.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "picture/picture.h"

struct chunk_scan {
    bitmap_header header;
    // The BODY bytes the file holds: at most body_size of them. Any declared
    // bytes past the end of the file read as zero.
    std::span<const uint8_t> body;
    int64_t body_size = 0;
    // Per-row palette changes, in the order they apply, rows counted from 0.
    std::vector<palette_change> changes;
};

// Reads the chunks of a whole IFF picture file (ILBM, PBM or ACBM; in a LIST, CAT or
// animation, the first picture) up to its BODY or ABIT, reporting each on the console.
// Fills palette and ham_mode. Refuses (after one line) a file that ends before its
// BODY, a chunk of negative size, or a picture too large to convert.
std::optional<chunk_scan> read_chunks(std::span<const uint8_t> file);

// Unpacks the BODY into the zeroed planar buffer of header.pic_bytes bytes.
// Refuses an unknown compression method.
bool unpack_body(std::span<const uint8_t> body, int64_t body_size,
                 const bitmap_header& header, std::span<uint8_t> planar);
