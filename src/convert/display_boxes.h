// Display boxes: the pictures that HAM-E and DCTV boxes made of a palette picture's pixels.
#pragma once

#include <cstdint>
#include <span>

#include "picture/picture.h"

namespace rastelle {

// A palette picture as a box saw it: each pixel's palette index (width bytes a row, rows
// top first) and the palette that gives the colours the box read on the RGB port.
struct box_input {
    std::span<const uint8_t> indexes;
    int64_t width = 0;
    int64_t height = 0;
    const palette_table& palette;
};

// The shape of the source picture's pixels: tall (hires, not interlaced), square (hires
// interlaced, or lores) or wide (lores interlaced).
enum class pixel_shape { tall, square, wide };

// HAM-E: a control line needs 400 pixels, two for each of its 200 bytes.
constexpr int64_t hame_min_width = 400;
// Whether a row of palette indexes is a HAM-E control line.
bool hame_control_line(std::span<const uint8_t> row, const palette_table& palette);
// The decoded picture's width: a box byte a pixel, each drawn two wide for square pixels.
int64_t hame_width(int64_t width, pixel_shape shape);
// The picture the box showed, into `rgb` (hame_width x height pixels, red, green and blue).
void decode_hame(const box_input& in, pixel_shape shape, std::span<uint8_t> rgb);

// DCTV: widths the box's chroma memory holds.
constexpr int64_t dctv_min_width = 256;
constexpr int64_t dctv_max_width = 2048;
// Whether a row of palette indexes carries DCTV's signature (the row has 256 pixels or more).
bool dctv_signature_line(std::span<const uint8_t> row, const palette_table& palette);
// The picture the box showed, into `rgb` (width x (height - signature_lines) pixels, red,
// green and blue): the signature lines (1 or 2, and 2 for interlaced fields) are dropped.
void decode_dctv(const box_input& in, int64_t signature_lines, std::span<uint8_t> rgb);

}  // namespace rastelle
