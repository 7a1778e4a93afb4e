// Transparency for 32-bit output: a byte a pixel, 255 opaque and 0 transparent.
#include <algorithm>
#include <cstring>

#include "convert/convert.h"
#include "convert/rows.h"

namespace rastelle {

namespace {

// Sets each pixel of a row from the eight-pixel groups `group(c)` gives: eight 8-bit lanes
// of a value each, leftmost pixel lowest.
template <typename Group, typename Alpha>
void fill_row(uint8_t* out, int64_t width, Group group, Alpha alpha_of) {
    for (int64_t c = 0; 8 * c < width; ++c) {
        const uint64_t lanes = group(c);
        for (int64_t p = 0; p < 8 && 8 * c + p < width; ++p) {
            out[8 * c + p] = alpha_of(static_cast<uint8_t>(lanes >> (8 * p)));
        }
    }
}

}  // namespace

bool shows_through(const bitmap_header& header) {
    if (true_colour(header.kind)) return true;
    if (header.masking == 1 && header.kind == picture_kind::ilbm) return true;
    if (alpha_plane(header.planes) >= 0 && header.kind != picture_kind::pbm) return true;
    // A transparent colour is a palette index: not in Hold And Modify or direct colour.
    const bool palette_pixels = header.kind == picture_kind::pbm ||
                                (header.planes <= 8 && ham_rule_of(header) == ham_rule::none);
    return header.masking == 2 && palette_pixels;
}

void draw_alpha(std::span<const uint8_t> planar, std::span<const uint8_t> mask,
                const bitmap_header& header, const row_sink& sink, int64_t first, int64_t last,
                int64_t first_row) {
    const int64_t width = header.width;
    if (width <= 0) return;
    if (!shows_through(header)) {
        for (int64_t y = first; y < last; ++y) std::memset(sink.at(y), 255, static_cast<size_t>(width));
        return;
    }
    const picture_rows pic = layout(header, planar, nullptr, first_row);
    const auto e = static_cast<size_t>(needed(width));
    for (int64_t y = first; y < last; ++y) {
        uint8_t* out = sink.at(y);
        std::memset(out, 255, static_cast<size_t>(width));
        const size_t row = pic.row(y);
        if (pic.rgb) {
            // True colour unpacks its alpha a byte a pixel, top row first.
            if (!mask.empty()) {
                std::memcpy(out, mask.data() + static_cast<size_t>((y - first_row) * width), static_cast<size_t>(width));
            }
            continue;
        }
        if (header.masking == 1 && header.kind == picture_kind::ilbm) {
            // The mask plane: a set bit is an opaque pixel.
            if (mask.empty()) continue;
            const size_t mask_row = static_cast<size_t>(y - first_row) * e;
            fill_row(out, width, [&](int64_t c) { return gather(mask.data(), mask_row + static_cast<size_t>(c), 0, 0, 1); },
                     [](uint8_t bit) { return bit ? uint8_t{255} : uint8_t{0}; });
        } else if (const int64_t top = alpha_plane(header.planes); top >= 0) {
            // The planes after a true colour picture's guns hold its alpha.
            fill_row(out, width,
                     [&](int64_t c) { return gather(pic.planar, row + static_cast<size_t>(c), pic.plane_stride, top, 8); },
                     [](uint8_t level) { return level; });
        } else {
            const auto clear = [&](uint8_t v) { return int64_t{v} == header.transparent ? uint8_t{0} : uint8_t{255}; };
            if (pic.chunky) {
                for (int64_t x = 0; x < width; ++x) out[x] = clear(pic.planar[row + static_cast<size_t>(x)]);
            } else {
                fill_row(out, width,
                         [&](int64_t c) { return gather(pic.planar, row + static_cast<size_t>(c), pic.plane_stride, 0, pic.planes); },
                         clear);
            }
        }
    }
}

}  // namespace rastelle
