// The palette of a picture that carries no colour map: a grey ramp over the colours its
// display mode indexes, from black to white.
#include "iff/ilbm.h"

namespace rastelle {

namespace {

palette_entry grey(int64_t level) {
    const auto v = static_cast<uint8_t>(level);
    return {.red = v, .green = v, .blue = v};
}

void ramp(palette_table& palette, int64_t count) {
    for (int64_t i = 0; i < count; ++i) palette[static_cast<size_t>(i)] = grey(widen_level(i, count - 1));
}

}  // namespace

void grey_palette(const bitmap_header& header, palette_table& palette) {
    const int64_t planes = header.planes;
    if (header.kind == picture_kind::pbm) {
        for (int64_t i = 0; i < 256; ++i) palette[static_cast<size_t>(i)] = grey(i);
    } else if (const ham_rule ham = ham_rule_of(header); ham != ham_rule::none) {
        ramp(palette, ham == ham_rule::ham6 ? 16 : 64);  // the base colours
    } else if (header.half_brite && planes == 6) {
        ramp(palette, 32);
        for (size_t i = 0; i < 32; ++i) palette[32 + i] = grey(palette[i].red >> 1);
    } else if (planes >= 1 && planes <= 8) {
        ramp(palette, int64_t{1} << planes);
    }
}

}  // namespace rastelle
