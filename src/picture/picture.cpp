/*
 * Derives pixel rules and byte counts from a header's fields. Nothing here keeps state, so results
 * hold only while kind, planes and sizes stay unchanged. Pixel data and transparency are counted
 * separately.
 */
#include "picture/picture.h"

namespace rastelle {

ham_rule ham_rule_of(const bitmap_header& header) {
    if (!header.ham || (header.kind != picture_kind::ilbm && header.kind != picture_kind::acbm)) {
        return ham_rule::none;
    }
    if (header.planes == 5 || header.planes == 6) return ham_rule::ham6;
    if (header.planes == 7 || header.planes == 8) return ham_rule::ham8;
    return ham_rule::none;
}

int64_t gun_bits(int64_t planes) {
    if (planes == 64) return 16;
    // 30 planes give 10 bits a gun; 32 is no multiple of 3 and falls through to 8.
    if (planes >= 27 && planes <= 48 && planes % 3 == 0) return planes / 3;
    return 8;
}

int64_t alpha_plane(int64_t planes) {
    if (planes == 64) return 56;
    // 33 planes have 11-bit guns, hence no alpha, though 32 and 34 do.
    return planes >= 32 && gun_bits(planes) == 8 ? 24 : -1;
}

int64_t chunky_row(int64_t width) { return (width + 1) / 2 * 2; }

int64_t picture_bytes(const bitmap_header& header) {
    // height <= 65535, needed <= 8192, planes <= 255: below 2^37.
    if (header.kind == picture_kind::pbm) return header.height * chunky_row(header.width);
    if (true_colour(header.kind)) return header.width * header.height * 3;
    return header.height * needed(header.width) * header.planes;
}

int64_t mask_bytes(const bitmap_header& header) {
    // Tested before the kind, since a true colour kind would otherwise count alpha bytes.
    if (header.box != display_box::none) return 0;  // what a display box showed is opaque
    if (true_colour(header.kind)) return header.width * header.height;
    if (header.masking == 1 && header.kind == picture_kind::ilbm) return header.height * needed(header.width);
    return 0;
}

int64_t byte_width(int64_t width) {
    int64_t bytes = (width * 3 + 3) / 4 * 4;
    // Width 0 rounds to 0 and is raised to 4; width 5 gives 16.
    return bytes < 4 ? 4 : bytes;
}

}  // namespace rastelle
