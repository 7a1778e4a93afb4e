// Pixel conversion: unpacked rows to rows of colour bytes (with alpha levels) and palette indexes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "picture/picture.h"

namespace rastelle {

// The bytes of a converted pixel, in the order they are written: blue, green, red, or red,
// green, blue, either followed by the pixel's alpha level.
enum class pixel_order { bgr, rgb, bgra, rgba };
inline bool red_first(pixel_order order) { return order == pixel_order::rgb || order == pixel_order::rgba; }
inline bool with_alpha(pixel_order order) { return order == pixel_order::bgra || order == pixel_order::rgba; }

// Where converted rows go: row y at first_row + (y - first) x stride; a negative stride
// lays the rows bottom-up, as a BMP holds them.
struct row_sink {
    uint8_t* first_row = nullptr;
    ptrdiff_t stride = 0;
    int64_t first = 0;
    pixel_order order = pixel_order::bgr;
    uint8_t* at(int64_t y) const { return first_row + (y - first) * stride; }
};

// What the conversion reads: the unpacked pixel data (laid out as header.kind says: the
// whole picture's header.pic_bytes bytes, or a band of its rows from `first_row` on), the
// palette, the per-row palette changes in the order they apply, and for the orders with
// alpha what the unpacking kept of the transparency from `first_row` on: the mask plane of
// an interleaved picture with masking 1 (needed(width) bytes a row) or the alpha bytes of
// a true colour kind (width bytes a row); empty where none was kept.
struct drawn_picture {
    const bitmap_header& header;
    std::span<const uint8_t> planar;
    const palette_table& palette;
    std::span<const palette_change> changes;
    int64_t first_row = 0;
    std::span<const uint8_t> mask{};
};

// Rows [first, last) as 3 or 4 bytes a pixel in the sink's order, width pixels a row,
// nothing written past them. Each palette change applies from the start of its row on,
// whichever row the band starts at. The alpha level is 255 for an opaque pixel and 0 for a
// transparent one: the mask plane's bit (a set bit opaque); the alpha planes of true colour
// planes (planes 24 to 31 of 32, the top byte of planes 48 to 63 of 64); with masking 2, 0
// for the transparent colour of a palette picture; a true colour kind's alpha bytes.
// Anything else is opaque.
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

// Whether the picture's pixels are palette indexes that one palette shows: up to 8 planes
// or chunky, without Hold And Modify, per-line palettes or true colour.
bool indexed(const bitmap_header& header, bool line_palettes);
// Palette indexes of rows [first, last), width bytes a row into the sink; `planar` holds
// the rows from `first_row` on.
void draw_indexes(std::span<const uint8_t> planar, const bitmap_header& header, const row_sink& sink,
                  int64_t first, int64_t last, int64_t first_row = 0);

}  // namespace rastelle
