// Pixel conversion: unpacked rows to blue-green-red rows, alpha levels and palette indexes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "picture/picture.h"

namespace rastelle {

// Where converted rows go: row y at first_row + (y - first) x stride; a negative stride
// lays the rows bottom-up, as a BMP holds them.
struct row_sink {
    uint8_t* first_row = nullptr;
    ptrdiff_t stride = 0;
    int64_t first = 0;
    uint8_t* at(int64_t y) const { return first_row + (y - first) * stride; }
};

// What the conversion reads: the unpacked pixel data (laid out as header.kind says: the
// whole picture's header.pic_bytes bytes, or a band of its rows from `first_row` on), the
// palette, and the per-row palette changes in the order they apply.
struct drawn_picture {
    const bitmap_header& header;
    std::span<const uint8_t> planar;
    const palette_table& palette;
    std::span<const palette_change> changes;
    int64_t first_row = 0;
};

// Rows [first, last) as blue, green and red bytes, 3 x width bytes a row into the sink. Each
// palette change applies from the start of its row on, whichever row the band starts at.
void cydraw(const drawn_picture& picture, const row_sink& sink, int64_t first, int64_t last);
// The whole picture into a zeroed bottom-up image of byte_width(width) x height bytes.
void cydraw(std::span<const uint8_t> planar, std::span<uint8_t> bgr, const bitmap_header& header,
            const palette_table& palette, std::span<const palette_change> changes = {});

// The ways the conversion can run: portable code, or on x86-64 processors that have them
// AVX2, or AVX-512 with VBMI and GFNI. All give the same bytes. cydraw takes the path
// chosen_path gives: the fastest one supported, unless the environment variable
// RASTELLE_SIMD (portable, avx2, avx512) asks for another; a path the processor lacks
// falls back to the best it has.
enum class convert_path { portable, avx2, avx512 };
bool path_supported(convert_path path);
convert_path chosen_path();
void cydraw_on(convert_path path, const drawn_picture& picture, const row_sink& sink, int64_t first,
               int64_t last);

// Whether a picture has transparency to show: true colour's alpha, a mask plane, the
// alpha planes of 32 or 64 planes (alpha_plane), or a transparent colour in a palette
// picture.
bool shows_through(const bitmap_header& header);

// Alpha levels of rows [first, last), width bytes a row into the sink: 255 for an opaque
// pixel, 0 for a transparent one. The mask plane of an interleaved picture with masking 1
// comes from `mask` (height rows of needed(width) bytes); 32-plane pictures take planes 24
// to 31, 64-plane ones the top byte of planes 48 to 63; with masking 2, pixels of the
// transparent colour are clear in palette pictures; true colour kinds take the alpha
// bytes their unpacking left in `mask`. Anything else is opaque. Both hold the rows from
// `first_row` on.
void draw_alpha(std::span<const uint8_t> planar, std::span<const uint8_t> mask,
                const bitmap_header& header, const row_sink& sink, int64_t first, int64_t last,
                int64_t first_row = 0);

// Whether the picture's pixels are palette indexes that one palette shows: up to 8 planes
// or chunky, without Hold And Modify, per-line palettes or true colour.
bool indexed(const bitmap_header& header, bool line_palettes);
// Palette indexes of rows [first, last), width bytes a row into the sink; `planar` holds
// the rows from `first_row` on.
void draw_indexes(std::span<const uint8_t> planar, const bitmap_header& header, const row_sink& sink,
                  int64_t first, int64_t last, int64_t first_row = 0);

}  // namespace rastelle
