// Transparency for the orders with alpha: a level a pixel, 255 opaque and 0 transparent.
#include "convert/convert.h"
#include "convert/rows.h"

namespace rastelle {

bool shows_through(const bitmap_header& header) {
    // What a display box showed is opaque.
    if (header.box != display_box::none) return false;
    if (true_colour(header.kind)) return true;
    if (header.masking == 1 && header.kind == picture_kind::ilbm) return true;
    if (alpha_plane(header.planes) >= 0 && header.kind != picture_kind::pbm) return true;
    // A transparent colour is a palette index: not in Hold And Modify or direct colour.
    const bool palette_pixels = header.kind == picture_kind::pbm ||
                                (header.planes <= 8 && ham_rule_of(header) == ham_rule::none);
    return header.masking == 2 && palette_pixels;
}

alpha_source alpha_of(const bitmap_header& header, std::span<const uint8_t> mask) {
    if (!shows_through(header)) return {};
    if (true_colour(header.kind)) {
        // True colour unpacks its alpha a byte a pixel, top row first.
        if (mask.empty()) return {};
        return {.from = alpha_from::bytes, .mask = mask.data(), .mask_row = static_cast<size_t>(header.width)};
    }
    if (header.masking == 1 && header.kind == picture_kind::ilbm) {
        // The mask plane: a set bit is an opaque pixel.
        if (mask.empty()) return {};
        return {.from = alpha_from::mask_plane, .mask = mask.data(), .mask_row = static_cast<size_t>(needed(header.width))};
    }
    if (const int64_t top = alpha_plane(header.planes); top >= 0 && header.kind != picture_kind::pbm) {
        // The planes after a true colour picture's guns hold its alpha.
        return {.from = alpha_from::alpha_planes, .top = top};
    }
    // What is left shows through by its transparent colour: palette pictures of up to 8
    // planes, or chunky ones, whose values stop at 255.
    if (header.transparent > 255) return {};
    return {.from = alpha_from::transparent, .transparent = static_cast<uint8_t>(header.transparent)};
}

uint64_t alpha_group(const picture_rows& pic, int64_t y, int64_t c, int64_t count) {
    const auto column = static_cast<size_t>(c);
    // The row's own bytes only, a byte a pixel: the last row may end right after them.
    const auto bytes_of = [&](const uint8_t* from) {
        uint64_t lanes = 0;
        for (int64_t p = 0; p < count; ++p) lanes |= uint64_t{from[8 * column + static_cast<size_t>(p)]} << (8 * p);
        return lanes;
    };
    switch (pic.alpha.from) {
        case alpha_from::mask_plane:
            return gather(pic.mask_row(y), column, 0, 0, 1) * 0xFF;
        case alpha_from::alpha_planes:
            return gather(pic.planar, pic.row(y) + column, pic.plane_stride, pic.alpha.top, 8);
        case alpha_from::bytes:
            return bytes_of(pic.mask_row(y));
        case alpha_from::transparent: {
            const uint64_t values = pic.chunky ? bytes_of(pic.planar + pic.row(y))
                                               : gather(pic.planar, pic.row(y) + column, pic.plane_stride, 0, pic.planes);
            uint64_t levels = 0;
            for (unsigned p = 0; p < 8; ++p) {
                if (((values >> (8 * p)) & 0xFF) != pic.alpha.transparent) levels |= uint64_t{0xFF} << (8 * p);
            }
            return levels;
        }
        case alpha_from::opaque:
            break;
    }
    return ~uint64_t{0};
}

}  // namespace rastelle
