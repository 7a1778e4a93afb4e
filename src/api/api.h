// The API's picture: what one rastelle_picture holds between calls.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>

#include "iff/ilbm.h"
#include "picture/report.h"
#include "rastelle.h"

// A zero-filled block from the caller's allocator, or from calloc: big ones come as fresh
// pages, which are zero already, so nothing is written before the decoder fills them.
struct zeroed_block {
    uint8_t* data = nullptr;
    size_t size = 0;
    void (*release)(void* context, void* block, size_t size) = nullptr;
    void* context = nullptr;

    zeroed_block() = default;
    zeroed_block(const zeroed_block&) = delete;
    zeroed_block& operator=(const zeroed_block&) = delete;
    zeroed_block& operator=(zeroed_block&& other) noexcept {
        std::swap(data, other.data);
        std::swap(size, other.size);
        std::swap(release, other.release);
        std::swap(context, other.context);
        return *this;
    }
    ~zeroed_block() {
        if (data != nullptr) release(context, data, size);
    }
    std::span<uint8_t> bytes() const { return {data, size}; }
};

// A block of `bytes` zero bytes through the options' allocator; false when there is no memory.
bool make_block(const rastelle_options& options, zeroed_block& block, int64_t bytes);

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
