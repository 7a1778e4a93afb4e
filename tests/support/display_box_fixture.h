// Builders of HAM-E and DCTV pictures: palette ILBMs whose pixels spell what the boxes read
// from the RGB port.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "ilbm_fixture.h"

// HAM-E. A colour whose four bits on the RGB port (red 0x80, green 0x80, blue 0x80, blue
// 0x10) spell `nibble`, with `noise` in bits the box does not see.
palette_entry hame_colour(int nibble, palette_entry noise = {});
// A CMAP of 16 where entry i shows nibble nibble_of(i), and the pixel value each nibble needs.
struct nibble_map {
    std::vector<palette_entry> colours;
    std::array<uint32_t, 16> pixel_of{};
};
nibble_map hame_map(int (*nibble_of)(int), palette_entry noise = {});
// Lines of box bytes (each padded with zero bytes to width / 2) as pixel values, two a byte.
std::vector<uint32_t> hame_pixels(const std::vector<bytes>& lines, int width, const nibble_map& m);
// A control line: the signature, the mode byte (0x14 registers, 0x18 HAM) and up to 64 entries.
bytes hame_control(uint8_t mode, const std::vector<std::array<uint8_t, 3>>& entries);
// A 4-plane ILBM of those lines, with a CAMG.
bytes hame_file(const std::vector<bytes>& lines, int width, const nibble_map& m, uint32_t camg_mode = 0x8000,
                int compression = 0);

// DCTV. A CMAP of 16 where pixel value bits 3..0 are the four bits the box sees: blue 0x10
// (the signature's), red 0x80, blue 0x80, green 0x80.
std::vector<palette_entry> dctv_colours();
// A signature line: the signature's bits in plane 3 from pixel 0, and (for rows of 64 plane
// bytes or more) its 31 bytes after the leading zero again ending a byte before the row's
// end; with `flipped_pixel`, that pixel's signature bit turned over.
std::vector<uint32_t> dctv_signature_line(int width, int flipped_pixel = -1);
// A line whose every pair of pixels makes sample 0xA0: the left pixel's p and r bits (12),
// the right one 0; an odd last pixel is a left one.
std::vector<uint32_t> dctv_grey_line(int width);
// A 4-plane ILBM of those lines over dctv_colours(), with a CAMG.
bytes dctv_file(int width, const std::vector<std::vector<uint32_t>>& lines, uint32_t camg_mode, int compression = 0);
