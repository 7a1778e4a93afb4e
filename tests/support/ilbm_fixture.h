// Builders of small ILBM files for tests: chunks, planar rows and ByteRun1 packing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "picture/picture.h"

using bytes = std::vector<uint8_t>;

bytes be16(uint32_t value);
bytes be32(uint32_t value);
bytes operator+(bytes a, const bytes& b);

// A chunk with its header; odd-sized data is followed by a pad byte.
bytes chunk(std::string_view id, const bytes& data);
// A chunk header whose size field says `declared`, followed by `data` as it is.
bytes chunk_declared(std::string_view id, uint32_t declared, const bytes& data);
// "FORM", its size, "ILBM", then the chunks.
bytes form(const std::vector<bytes>& chunks);

bytes bmhd(int width, int height, int planes, int compression = 0, int masking = 0);
bytes cmap(const std::vector<palette_entry>& colours);
bytes camg(uint32_t mode);

// Pixel values (row-major) as interleaved plane rows; with `mask`, a mask row of
// 0xFF bytes follows each row's planes, as in a masked BODY.
bytes planar_rows(const std::vector<uint32_t>& pixels, int width, int height, int planes,
                  bool mask = false);
// ByteRun1 packing of each row_bytes-long row on its own, as ILBM writers do.
bytes byterun1(const bytes& raw, size_t row_bytes);

// A whole picture described in one record.
struct ilbm_picture {
    int width = 0;
    int height = 0;
    int planes = 0;
    std::vector<uint32_t> pixels;  // width x height values, top row first
    std::vector<palette_entry> colours;
    int compression = 0;
    int masking = 0;
    bool has_camg = false;
    uint32_t camg_mode = 0;
    bool camg_first = false;  // CAMG before CMAP rather than after it
};
bytes make_ilbm(const ilbm_picture& picture);

// Whole files, for tests that run on disk.
bytes read_all(const std::string& path);
void write_file(const std::string& path, const bytes& data);

// The console lines as one string, for comparisons.
std::string lines(const std::vector<std::string>& each);

// Small valid pictures of every kind (palette 1..8 and 9 planes, Extra Half Bright in
// both chunk orders, HAM6, HAM8, 24 and 32 planes, mask plane, both compressions,
// unknown and odd-sized chunks), named for what they hold.
struct named_file {
    std::string name;
    bytes file;
};
std::vector<named_file> pictures_of_every_kind();
