#include <array>
#include <cstring>

#include "convert/convert.h"

namespace {

// spread[b] puts bit 7 - p of b into bit 0 of byte p: one plane byte becomes the
// lowest bit of eight pixel lanes, leftmost pixel in the lowest lane.
constexpr std::array<uint64_t, 256> make_spread() {
    std::array<uint64_t, 256> table{};
    for (unsigned b = 0; b < 256; ++b) {
        for (unsigned p = 0; p < 8; ++p) {
            table[b] |= uint64_t{(b >> (7 - p)) & 1u} << (8 * p);
        }
    }
    return table;
}
constexpr std::array<uint64_t, 256> spread = make_spread();

// Gathers planes [first, first + count) of the byte column at `column` into eight
// 8-bit lanes. Indexes, not pointers: a picture of no planes has no planar bytes at all.
inline uint64_t gather(const uint8_t* planar, size_t column, size_t plane_stride, int64_t first,
                       int64_t count) {
    uint64_t lanes = 0;
    for (int64_t l = 0; l < count; ++l) {
        lanes |= spread[planar[column + static_cast<size_t>(first + l) * plane_stride]] << l;
    }
    return lanes;
}

// A pixel's colour is (held & keep[v]) | set[v], held being the colour of the pixel
// before it in the row, packed as blue | green << 8 | red << 16. Palette pixels
// keep nothing; Hold And Modify pixels keep two channels and set the third.
struct colour_rule {
    std::array<uint32_t, 256> keep{};
    std::array<uint32_t, 256> set{};
};

uint32_t packed(palette_entry colour) {
    return uint32_t{colour.blue} | uint32_t{colour.green} << 8 | uint32_t{colour.red} << 16;
}

colour_rule make_rule(int64_t planes) {
    colour_rule rule;
    for (unsigned v = 0; v < 256; ++v) rule.set[v] = packed(palette[v]);
    if (!ham_mode || (planes != 6 && planes != 8)) return rule;
    // HAM6 widens a 4-bit level by repeating it (0x0F gives 255); HAM8 shifts a
    // 6-bit level left two places (0x3F gives 252).
    unsigned control_shift = planes == 6 ? 4 : 6;
    unsigned level_mask = (1u << control_shift) - 1;
    unsigned values = 1u << planes;
    for (unsigned v = 0; v < values; ++v) {
        unsigned level = v & level_mask;
        uint32_t k = planes == 6 ? level * 17 : level << 2;
        switch (v >> control_shift) {
            case 1: rule.keep[v] = 0xFFFF00; rule.set[v] = k; break;        // blue
            case 2: rule.keep[v] = 0x00FFFF; rule.set[v] = k << 16; break;  // red
            case 3: rule.keep[v] = 0xFF00FF; rule.set[v] = k << 8; break;   // green
            default: break;                                                 // palette
        }
    }
    return rule;
}

inline void store(uint8_t* dst, uint32_t colour) {
    dst[0] = static_cast<uint8_t>(colour);
    dst[1] = static_cast<uint8_t>(colour >> 8);
    dst[2] = static_cast<uint8_t>(colour >> 16);
}

// Eight pixels as four-byte stores: each one's fourth byte is overwritten by the
// next pixel, and the eighth's by the next group, so this is only for groups
// that are not the last of their row.
inline void store_group(uint8_t* dst, const uint32_t (&colours)[8]) {
    for (size_t p = 0; p < 8; ++p) std::memcpy(dst + 3 * p, &colours[p], 4);
}

inline void store_tail(uint8_t* dst, const uint32_t (&colours)[8], int64_t count) {
    for (int64_t p = 0; p < count; ++p) store(dst + 3 * p, colours[p]);
}

}  // namespace

void cydraw(std::span<const uint8_t> planar, std::span<uint8_t> bgr, int64_t width,
            int64_t height, int64_t planes) {
    if (width <= 0) return;
    const auto e = static_cast<size_t>(needed(width));
    const auto s = static_cast<size_t>(byte_width(width));
    const auto row_stride = static_cast<size_t>(planes) * e;
    const int64_t groups = (width + 7) / 8;
    const int64_t last_count = width - (groups - 1) * 8;
    const bool true_colour = planes >= 24;
    const colour_rule rule = make_rule(planes);
    const int64_t low_planes = planes < 8 ? planes : 8;

    for (int64_t y = 0; y < height; ++y) {
        const size_t row = static_cast<size_t>(y) * row_stride;
        uint8_t* out = bgr.data() + static_cast<size_t>(height - 1 - y) * s;
        uint32_t held = 0;  // every row starts from black, not from palette entry 0
        for (int64_t c = 0; c < groups; ++c) {
            const size_t column = row + static_cast<size_t>(c);
            uint32_t colours[8];
            if (true_colour) {
                uint64_t red = gather(planar.data(), column, e, 0, 8);
                uint64_t green = gather(planar.data(), column, e, 8, 8);
                uint64_t blue = gather(planar.data(), column, e, 16, 8);
                for (unsigned p = 0; p < 8; ++p) {
                    colours[p] = static_cast<uint32_t>((blue >> (8 * p)) & 0xFF) |
                                 static_cast<uint32_t>((green >> (8 * p)) & 0xFF) << 8 |
                                 static_cast<uint32_t>((red >> (8 * p)) & 0xFF) << 16;
                }
            } else {
                uint64_t values = gather(planar.data(), column, e, 0, low_planes);
                // Values of 256 and more have no palette entry: they show black.
                uint64_t beyond = 0;
                for (int64_t l = 8; l < planes; ++l) {
                    beyond |= spread[planar[column + static_cast<size_t>(l) * e]];
                }
                for (unsigned p = 0; p < 8; ++p) {
                    auto v = static_cast<size_t>((values >> (8 * p)) & 0xFF);
                    held = (held & rule.keep[v]) | rule.set[v];
                    colours[p] = ((beyond >> (8 * p)) & 0xFF) ? 0 : held;
                }
            }
            uint8_t* dst = out + static_cast<size_t>(c) * 24;
            if (c + 1 < groups) {
                store_group(dst, colours);
            } else {
                store_tail(dst, colours, last_count);
            }
        }
    }
}
