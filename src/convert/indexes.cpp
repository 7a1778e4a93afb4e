// Palette indexes: the pixel values of a palette picture, a byte a pixel.
#include <cstring>

#include "convert/convert.h"
#include "convert/rows.h"

namespace rastelle {

// Refuses pictures where an index alone does not settle the colour, because it depends on the
// row's palette or the pixel before, and planar values too wide for a byte.
bool indexed(const bitmap_header& header, bool line_palettes) {
    if (true_colour(header.kind) || line_palettes) return false;
    if (header.kind == picture_kind::pbm) return true;
    return header.planes <= 8 && ham_rule_of(header) == ham_rule::none;
}

void draw_indexes(std::span<const uint8_t> planar, const bitmap_header& header, const row_sink& sink,
                  int64_t first, int64_t last, int64_t first_row) {
    const int64_t width = header.width;
    if (width <= 0) return;
    // Rows before first_row must not be asked for: the offset y - first_row is cast to unsigned
    // and would wrap.
    const picture_rows pic = layout(header, planar, nullptr, first_row);
    for (int64_t y = first; y < last; ++y) {
        uint8_t* out = sink.at(y);
        const size_t row = pic.row(y);
        if (pic.chunky) {
            std::memcpy(out, pic.planar + row, static_cast<size_t>(width));
            continue;
        }
        for (int64_t c = 0; c < pic.groups; ++c) {
            const uint64_t values = gather(pic.planar, row + static_cast<size_t>(c), pic.plane_stride, 0, pic.planes);
            // The last group may be partial, so at width 20 the three groups write 8, 8 and 4
            // bytes, and none past the row.
            const int64_t count = c + 1 == pic.groups ? pic.last_count : 8;
            for (int64_t p = 0; p < count; ++p) out[8 * c + p] = static_cast<uint8_t>(values >> (8 * p));
        }
    }
}

}  // namespace rastelle
