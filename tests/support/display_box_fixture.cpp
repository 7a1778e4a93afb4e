// Builders of HAM-E and DCTV pictures.
#include "display_box_fixture.h"

// Builds 4-plane ILBMs whose palettes turn pixel values into the bits that HAM-E and DCTV boxes
// read. For HAM-E, hame_map makes a palette with its inverse table, hame_pixels uses that table to
// spell box bytes as pixels, and hame_file wraps the lines. For DCTV the palette is fixed, so
// lines are written directly as pixel values and dctv_file joins them.
palette_entry hame_colour(int nibble, palette_entry noise) {
    return {static_cast<uint8_t>((nibble & 8 ? 0x80 : 0) | noise.red),
            static_cast<uint8_t>((nibble & 4 ? 0x80 : 0) | noise.green),
            static_cast<uint8_t>((nibble & 2 ? 0x80 : 0) | (nibble & 1 ? 0x10 : 0) | noise.blue)};
}

// nibble_of must map 0..15 one to one onto 0..15, since its result indexes pixel_of. On a
// duplicate the later entry wins, and the nibble left out would stay at pixel value 0.
nibble_map hame_map(int (*nibble_of)(int), palette_entry noise) {
    nibble_map m;
    for (int i = 0; i < 16; ++i) {
        m.colours.push_back(hame_colour(nibble_of(i), noise));
        m.pixel_of[static_cast<size_t>(nibble_of(i))] = static_cast<uint32_t>(i);
    }
    return m;
}

std::vector<uint32_t> hame_pixels(const std::vector<bytes>& lines, int width, const nibble_map& m) {
    std::vector<uint32_t> pixels;
    for (bytes line : lines) {
        // Works on a copy of the line: a short one gains zero bytes and a long one is cut.
        line.resize(static_cast<size_t>(width / 2), 0);
        for (uint8_t b : line) {
            pixels.push_back(m.pixel_of[b >> 4]);
            pixels.push_back(m.pixel_of[b & 15]);
        }
        // Width 5 takes two bytes, which give four pixels; a zero nibble fills the fifth.
        if (width % 2 != 0) pixels.push_back(m.pixel_of[0]);
    }
    return pixels;
}

bytes hame_control(uint8_t mode, const std::vector<std::array<uint8_t, 3>>& entries) {
    bytes line = {0xA2, 0xF5, 0x84, 0xDC, 0x6D, 0xB0, 0x7F, mode};
    for (const auto& c : entries) line.insert(line.end(), c.begin(), c.end());
    // The 8 leading bytes and 64 entries of 3 bytes make exactly 200.
    line.resize(200, 0);
    return line;
}

bytes hame_file(const std::vector<bytes>& lines, int width, const nibble_map& m, uint32_t camg_mode,
                int compression) {
    return make_ilbm({.width = width, .height = static_cast<int>(lines.size()), .planes = 4,
                      .pixels = hame_pixels(lines, width, m), .colours = m.colours, .compression = compression,
                      .has_camg = true, .camg_mode = camg_mode});
}

std::vector<palette_entry> dctv_colours() {
    std::vector<palette_entry> colours;
    for (int i = 0; i < 16; ++i) {
        colours.push_back({static_cast<uint8_t>(i & 4 ? 0x80 : 0), static_cast<uint8_t>(i & 1 ? 0x80 : 0),
                           static_cast<uint8_t>((i & 8 ? 0x10 : 0) | (i & 2 ? 0x80 : 0))});
    }
    return colours;
}

namespace {

// The signature's 256 bits, most significant first: a zero bit, then 255 bits of a shift register.
const bytes dctv_signature = {0x00, 0x49, 0x87, 0x28, 0xDE, 0x11, 0x0B, 0xEF, 0xD2, 0x0C, 0x8E,
                              0x8B, 0x35, 0x5B, 0x75, 0xEC, 0xB8, 0x29, 0x6B, 0x03, 0xF9, 0x2B,
                              0xB4, 0x34, 0xEE, 0x67, 0x1E, 0x7C, 0x4F, 0x53, 0x63, 0x15};

}  // namespace

// The width must be at least 256, as the first copy puts one signature bit in each pixel.
std::vector<uint32_t> dctv_signature_line(int width, int flipped_pixel) {
    std::vector<uint32_t> line(static_cast<size_t>(width), 0);
    const auto put = [&](int from, size_t first_byte) {
        for (size_t b = first_byte; b < dctv_signature.size(); ++b) {
            for (int bit = 0; bit < 8; ++bit) {
                if ((dctv_signature[b] >> (7 - bit) & 1) != 0) {
                    line[static_cast<size_t>(from + static_cast<int>(b - first_byte) * 8 + bit)] = 8;
                }
            }
        }
    };
    put(0, 0);
    const int row_bytes = (width + 15) / 16 * 2;
    // At width 640 a row has 80 bytes, so the second copy covers pixels 384 to 631 and leaves the
    // last byte clear.
    if (row_bytes >= 64) put((row_bytes - 32) * 8, 1);
    if (flipped_pixel >= 0) line[static_cast<size_t>(flipped_pixel)] ^= 8;
    return line;
}

std::vector<uint32_t> dctv_grey_line(int width) {
    std::vector<uint32_t> line(static_cast<size_t>(width), 0);
    for (size_t x = 0; x < line.size(); x += 2) line[x] = 12;
    return line;
}

bytes dctv_file(int width, const std::vector<std::vector<uint32_t>>& lines, uint32_t camg_mode,
                int compression) {
    std::vector<uint32_t> pixels;
    // Each line must hold exactly `width` pixels, or the rows after it shift.
    for (const auto& l : lines) pixels.insert(pixels.end(), l.begin(), l.end());
    return make_ilbm({.width = width, .height = static_cast<int>(lines.size()), .planes = 4, .pixels = pixels,
                      .colours = dctv_colours(), .compression = compression, .has_camg = true,
                      .camg_mode = camg_mode});
}
