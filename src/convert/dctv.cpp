// DCTV: a palette picture read as a digitised composite signal, colour decoded from it.
#include <algorithm>
#include <vector>

#include "convert/display_boxes.h"

namespace rastelle {

namespace {

constexpr int64_t signature_pixels = 256;

// The four bits of a pixel the box sees on the RGB port.
struct signal_bits {
    int p = 0;  // blue's fourth bit: the signature's
    int r = 0;
    int b = 0;
    int g = 0;
};

signal_bits bits_of(const palette_table& palette, uint8_t index) {
    const palette_entry& c = palette[index];
    return {.p = (c.blue & 0x10) != 0, .r = (c.red & 0x80) != 0, .b = (c.blue & 0x80) != 0,
            .g = (c.green & 0x80) != 0};
}

// A sample of two neighbouring pixels, the left one's bit above the right one's:
// p p r r b b g g.
int64_t sample(const palette_table& palette, uint8_t left, uint8_t right) {
    const signal_bits a = bits_of(palette, left);
    const signal_bits b = bits_of(palette, right);
    return a.p << 7 | b.p << 6 | a.r << 5 | b.r << 4 | a.b << 3 | b.b << 2 | a.g << 1 | b.g;
}

uint8_t clamped(int64_t level) { return static_cast<uint8_t>(std::clamp<int64_t>(level, 0, 255)); }

}  // namespace

bool dctv_signature_line(std::span<const uint8_t> row, const palette_table& palette) {
    if (std::ssize(row) < signature_pixels) return false;
    if (bits_of(palette, row[0]).p != 0) return false;
    // The signature after its zero bit: 255 bits of a shift register.
    int64_t r = 125;
    for (size_t x = 1; x < signature_pixels; ++x) {
        if (bits_of(palette, row[x]).p != ((r & 1) == 0 ? 1 : 0)) return false;
        if ((r & 1) != 0) r ^= 390;
        r >>= 1;
    }
    return true;
}

void decode_dctv(const box_input& in, int64_t signature_lines, std::span<uint8_t> rgb) {
    const int64_t width = in.width;
    const int64_t lace = signature_lines - 1;  // 1: two fields, each with a signature line
    // The chroma of the line before (the field's line before, when interlaced), as a delay
    // line holds it; one more than a pixel a slot, for the second field's odd last pixel.
    std::vector<int64_t> chroma(static_cast<size_t>(std::max<int64_t>(width, 0) + 1), 0);
    for (int64_t y = 0; y + signature_lines < in.height; ++y) {
        const uint8_t* row = in.indexes.data() + (y + signature_lines) * width;
        uint8_t* out = rgb.data() + 3 * y * width;
        const int64_t odd = (y >> lace) & 1;
        palette_entry colour{};
        int64_t o = 0;
        int64_t p = 0;
        for (int64_t x = 0; x < width; ++x, out += 3) {
            if ((x & 1) == odd) {
                const int64_t n = x + 1 < width ? sample(in.palette, row[x], row[x + 1]) : 0;
                int64_t i = (o + n) >> 1;
                i = i <= 64 ? 0 : i >= 224 ? 255 : (i - 64) * 8 / 5;
                int64_t u = (n + p - 2 * o) / 4;  // toward zero, as C's division
                if (x % 4 == 0 || x % 4 == 3) u = -u;
                const auto k = static_cast<size_t>((x & ~int64_t{1}) + (y & lace));
                const int64_t v = y > lace ? chroma[k] : 0;
                chroma[k] = u;
                const int64_t big_u = odd == 0 ? v : u;
                const int64_t big_v = odd == 0 ? u : v;
                p = o;
                o = n;
                colour = {clamped(i + big_v * 4655 / 2560), clamped(i - (big_v * 2372 + big_u * 1616) / 2560),
                          clamped(i + big_u * 8286 / 2560)};
            }
            out[0] = colour.red;
            out[1] = colour.green;
            out[2] = colour.blue;
        }
    }
}

}  // namespace rastelle
