// HAM-E: a hires 16-colour picture read two pixels a byte, as registers or Hold And Modify.
#include <algorithm>
#include <array>
#include <vector>

#include "convert/display_boxes.h"

namespace rastelle {

namespace {

constexpr std::array<uint8_t, 7> signature{0xA2, 0xF5, 0x84, 0xDC, 0x6D, 0xB0, 0x7F};
constexpr uint8_t register_mode = 0x14;
constexpr uint8_t ham_mode = 0x18;
constexpr int64_t entries_a_line = 64;
constexpr int64_t first_entry_byte = 8;

// The four bits of a pixel the box sees on the RGB port: the top bit of each gun, and
// blue's fourth as the lowest.
uint8_t nibble(const palette_table& palette, uint8_t index) {
    const palette_entry& c = palette[index];
    return static_cast<uint8_t>(((c.red & 0x80) >> 4) | ((c.green & 0x80) >> 5) | ((c.blue & 0x80) >> 6) |
                                ((c.blue & 0x10) >> 4));
}

// A row's box bytes: two pixels each, the left one in the high half.
void box_bytes(std::span<const uint8_t> row, const palette_table& palette, std::vector<uint8_t>& bytes) {
    bytes.resize(row.size() / 2);
    for (size_t x = 0; x < bytes.size(); ++x) {
        bytes[x] = static_cast<uint8_t>(nibble(palette, row[2 * x]) << 4 | nibble(palette, row[2 * x + 1]));
    }
}

bool control_bytes(std::span<const uint8_t> bytes) {
    if (std::ssize(bytes) < first_entry_byte + 3 * entries_a_line) return false;
    return std::equal(signature.begin(), signature.end(), bytes.begin()) &&
           (bytes[7] == register_mode || bytes[7] == ham_mode);
}

}  // namespace

bool hame_control_line(std::span<const uint8_t> row, const palette_table& palette) {
    std::vector<uint8_t> bytes;
    box_bytes(row, palette, bytes);
    return control_bytes(bytes);
}

int64_t hame_width(int64_t width, pixel_shape shape) { return shape == pixel_shape::square ? width : width / 2; }

void decode_hame(const box_input& in, pixel_shape shape, std::span<uint8_t> rgb) {
    const bool fields = shape == pixel_shape::square;
    const int64_t out_width = hame_width(in.width, shape);
    // Interlaced, each field keeps a palette of its own, filled by its own control lines.
    std::array<palette_table, 2> palettes{};
    std::array<int64_t, 2> fill{};
    bool ham = false;
    std::vector<uint8_t> bytes;
    std::vector<palette_entry> line(static_cast<size_t>(std::max<int64_t>(in.width / 2, 0)));
    for (int64_t y = 0; y < in.height; ++y) {
        const size_t field = fields ? static_cast<size_t>(y & 1) : 0;
        palette_table& palette = palettes[field];
        box_bytes(in.indexes.subspan(static_cast<size_t>(y * in.width), static_cast<size_t>(in.width)), in.palette,
                  bytes);
        if (control_bytes(bytes)) {
            // The entries go where the field's last control line left off, four lines a palette;
            // the line itself shows black.
            for (int64_t k = 0; k < entries_a_line; ++k) {
                const auto at = static_cast<size_t>(first_entry_byte + 3 * k);
                palette[static_cast<size_t>((fill[field] + k) & 0xFF)] = {bytes[at], bytes[at + 1], bytes[at + 2]};
            }
            fill[field] = (fill[field] + entries_a_line) & 0xFF;
            ham = bytes[7] == ham_mode;
            std::fill(line.begin(), line.end(), palette_entry{});
        } else if (!ham) {
            for (size_t x = 0; x < bytes.size(); ++x) line[x] = palette[bytes[x]];
        } else {
            palette_entry colour{};
            size_t bank = 0;
            for (size_t x = 0; x < bytes.size(); ++x) {
                const uint8_t c = bytes[x];
                const auto v = static_cast<uint8_t>(c & 0x3F);
                switch (c >> 6) {
                    case 0:
                        // 60 to 63 choose a bank of 64 entries, and the pixel holds.
                        if (v < 60) {
                            colour = palette[bank + v];
                        } else {
                            bank = static_cast<size_t>(v - 60) * 64;
                        }
                        break;
                    case 1: colour.blue = static_cast<uint8_t>(v * 4); break;
                    case 2: colour.red = static_cast<uint8_t>(v * 4); break;
                    default: colour.green = static_cast<uint8_t>(v * 4); break;
                }
                line[x] = colour;
            }
        }
        uint8_t* out = rgb.data() + 3 * y * out_width;
        for (int64_t x = 0; x < out_width; ++x, out += 3) {
            // Square pixels draw each box pixel two wide; an odd last pixel has no byte.
            const int64_t from = fields ? x / 2 : x;
            const palette_entry c = from < std::ssize(line) ? line[static_cast<size_t>(from)] : palette_entry{};
            out[0] = c.red;
            out[1] = c.green;
            out[2] = c.blue;
        }
    }
}

}  // namespace rastelle
