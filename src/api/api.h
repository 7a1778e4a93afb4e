// The API's picture: what one rastelle_picture holds between calls.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>

#include "ilbm/ilbm.h"
#include "picture/report.h"
#include "rastelle.h"

// A zero-filled block from the C allocator: big ones come as fresh pages, which are zero
// already, so nothing is written before the decoder fills them.
struct zeroed_block {
    struct release {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t, release> data;
    size_t size = 0;
    std::span<uint8_t> bytes() const { return {data.get(), size}; }
};

struct rastelle_picture {
    rastelle_options options{};
    report said;
    bool read = false;  // rastelle_read_memory has been called
    std::optional<chunk_scan> scan;
    // The pixel data, unpacked at the first decode; the mask only once a format with alpha
    // has been asked for, as most callers never need it.
    bool unpacked = false;
    bool mask_kept = false;
    zeroed_block planar;
    zeroed_block mask;
    std::unique_ptr<uint8_t[]> alpha_row;  // width bytes, for the formats with alpha
};

// Unpacks the picture's pixel data where that has not been done (with the mask plane where
// `with_mask`); a status.
int unpack_picture(rastelle_picture& p, bool with_mask);
// Converts rows [first, first + count) of the unpacked picture into `pixels`, in `format`
// (RASTELLE_BOTTOM_UP may be set), `stride` bytes apart. Sizes are checked by the caller.
void draw_rows(rastelle_picture& p, int format, int64_t first, int64_t count, uint8_t* pixels,
               ptrdiff_t stride);
