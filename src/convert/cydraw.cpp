/*
 * Converts unpacked picture rows to colour bytes, eight pixels (a group) at a time, and decides
 * whether this portable code or a vector path does the work. A drawing call first folds the
 * palette and the Hold And Modify codes into one rule, then describes the data's layout by
 * strides, then goes down the rows in order. The rule is shared state: the row descriptor points
 * to it, and palette changes rewrite it between rows, so each row's changes must be applied before
 * that row is converted. The vector paths use the same two steps, handing over the groups left
 * after their whole blocks.
 */
#include <array>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "convert/convert.h"
#include "convert/rows.h"
#ifdef RASTELLE_X86_64
#include "convert/cpu_x86.h"
#endif

namespace rastelle {

namespace {

uint32_t packed_entry(palette_entry colour, bool red_first) {
    return packed(colour.red, colour.green, colour.blue, red_first);
}

// Fills keep with the bits of the two guns a modify value leaves alone, and set with the new level
// moved to its gun. In HAM6 with blue lowest, v = 0x1A has control 1 and level 10, so k = 170,
// keep = 0xFFFF00 and set = 0x0000AA. Control 0 leaves keep at zero, which marks v as a palette
// value.
void make_ham(colour_rule& rule, ham_rule ham) {
    rule.holds = true;
    // Where blue and red lie in a packed colour.
    const unsigned blue = rule.red_first ? 16 : 0, red = 16 - blue;
    // HAM6 widens a 4-bit level by repeating it (0x0F gives 255); HAM8 shifts a
    // 6-bit level left two places (0x3F gives 252).
    const bool six = ham == ham_rule::ham6;
    unsigned control_shift = six ? 4 : 6;
    unsigned level_mask = (1u << control_shift) - 1;
    // HAM6 has only 64 values; entries from 64 up stay with keep zero and so get plain palette
    // colours in make_rule.
    unsigned values = six ? 64 : 256;
    for (unsigned v = 0; v < values; ++v) {
        unsigned level = v & level_mask;
        uint32_t k = six ? level * 17 : level << 2;
        switch (v >> control_shift) {
            case 1: rule.keep[v] = 0xFFFFFF ^ (0xFFu << blue); rule.set[v] = k << blue; break;
            case 2: rule.keep[v] = 0xFFFFFF ^ (0xFFu << red); rule.set[v] = k << red; break;
            case 3: rule.keep[v] = 0xFF00FF; rule.set[v] = k << 8; break;  // green
            default: break;                                                // palette
        }
    }
}

// The modify codes go in first, because a nonzero keep is what stops the palette loop from
// overwriting their set.
colour_rule make_rule(const bitmap_header& header, const palette_table& colours, bool red_first) {
    colour_rule rule{.red_first = red_first};
    const ham_rule ham = ham_rule_of(header);
    if (ham != ham_rule::none) make_ham(rule, ham);
    // The palette part: values that keep nothing show their entry.
    for (size_t v = 0; v < 256; ++v) {
        if (rule.keep[v] == 0) rule.set[v] = packed_entry(colours[v], red_first);
    }
    return rule;
}

}  // namespace

// The result points to the rule and the pixel data without owning them, so both must outlive it.
// The last group holds 1 to 8 pixels for a positive width: width 20 gives 3 groups with 4 in the
// last, width 16 gives 2 with a full 8.
picture_rows layout(const bitmap_header& header, std::span<const uint8_t> planar,
                    const colour_rule* rule, int64_t first_row) {
    const int64_t e = needed(header.width);
    picture_rows pic{.planar = planar.data(),
                     .plane_stride = static_cast<size_t>(e),
                     .row_stride = static_cast<size_t>(header.planes * e),
                     .planes = header.planes,
                     .groups = (header.width + 7) / 8,
                     .last_count = header.width - ((header.width + 7) / 8 - 1) * 8,
                     .width = header.width,
                     .rule = rule,
                     .first_row = first_row};
    pic.direct = header.no_cmap && header.planes > 8 && header.planes < 24;
    pic.gun_bits = gun_bits(header.planes);
    if (true_colour(header.kind)) {
        pic.rgb = true;
        pic.row_stride = static_cast<size_t>(3 * header.width);
    } else if (header.kind == picture_kind::pbm) {
        pic.chunky = true;
        pic.row_stride = static_cast<size_t>(chunky_row(header.width));
    } else if (header.kind == picture_kind::acbm) {
        // Plane 0 of every row, then plane 1 of every row, and so on.
        pic.row_stride = static_cast<size_t>(e);
        // Planes lie a full picture height apart, however few rows are drawn.
        pic.plane_stride = static_cast<size_t>(header.height * e);
    }
    return pic;
}

namespace {

inline uint32_t widened(uint32_t v, uint32_t top) { return static_cast<uint32_t>(widen_level(v, top)); }

// The colour of an n-bit value, 9 <= n <= 23, in a picture without a colour map: when n
// is a multiple of 3, n / 3 bits a gun (red lowest); otherwise a grey level.
inline uint32_t direct_colour(uint32_t v, int64_t planes, bool red_first) {
    // With 12 planes k is 4 and top is 15, so v = 0xF80 has red 0, green 8 and blue 15 before
    // widening.
    if (planes % 3 == 0) {
        const auto k = static_cast<unsigned>(planes / 3);
        const uint32_t top = (1u << k) - 1;
        return packed(widened(v & top, top), widened((v >> k) & top, top), widened((v >> (2 * k)) & top, top),
                      red_first);
    }
    const uint32_t level = widened(v, (1u << planes) - 1);
    // The same byte goes to all three guns, so the order of red and blue makes no difference to a
    // grey.
    return level * 0x010101u;
}

// One group's colours from interleaved or contiguous planes.
inline void planar_group(const picture_rows& pic, size_t column, uint32_t& held,
                         uint32_t (&colours)[8]) {
    const size_t stride = pic.plane_stride;
    const int64_t planes = pic.planes;
    if (planes >= 24) {
        uint64_t red = gather(pic.planar, column, stride, top_plane(pic, 0), 8);
        uint64_t green = gather(pic.planar, column, stride, top_plane(pic, 1), 8);
        uint64_t blue = gather(pic.planar, column, stride, top_plane(pic, 2), 8);
        for (unsigned p = 0; p < 8; ++p) {
            colours[p] = packed((red >> (8 * p)) & 0xFF, (green >> (8 * p)) & 0xFF, (blue >> (8 * p)) & 0xFF,
                                pic.red_first);
        }
        return;
    }
    // Byte p of a gathered word belongs to pixel p, and one word takes at most 8 planes; deeper
    // values are put together from several words.
    uint64_t values = gather(pic.planar, column, stride, 0, planes < 8 ? planes : 8);
    if (pic.direct) {
        const uint64_t middle = gather(pic.planar, column, stride, 8, planes < 16 ? planes - 8 : 8);
        // The third word is gathered only above 16 planes, as the count would otherwise be zero or
        // negative. For 12 planes, v is 8 bits from values and 4 from middle.
        const uint64_t high = planes > 16 ? gather(pic.planar, column, stride, 16, planes - 16) : 0;
        for (unsigned p = 0; p < 8; ++p) {
            const auto v = static_cast<uint32_t>((values >> (8 * p)) & 0xFF) |
                           static_cast<uint32_t>((middle >> (8 * p)) & 0xFF) << 8 |
                           static_cast<uint32_t>((high >> (8 * p)) & 0xFF) << 16;
            colours[p] = direct_colour(v, planes, pic.red_first);
        }
        return;
    }
    // Values of 256 and more have no palette entry: they show black.
    uint64_t beyond = 0;
    // Only whether a pixel's byte ends up nonzero matters here, so the upper planes can be ORed
    // together. With 8 planes or fewer the loop does not run.
    for (int64_t l = 8; l < planes; ++l) {
        beyond |= spread[pic.planar[column + static_cast<size_t>(l) * stride]];
    }
    for (unsigned p = 0; p < 8; ++p) {
        auto v = static_cast<size_t>((values >> (8 * p)) & 0xFF);
        // Pixels must be taken from left to right, since each colour may build on the one held
        // before it; held is passed by reference to carry on into the next group.
        held = next_colour(*pic.rule, held, v);
        colours[p] = ((beyond >> (8 * p)) & 0xFF) ? 0 : held;
    }
}

}  // namespace

// Applies the changes due up to row y and tells whether a shown colour was rewritten, so that a
// caller with tables made from the rule knows to reload them. The cursor in rows only moves
// forward: changes must be sorted by row and y must not go down. The first call for a band catches
// up with changes from the rows above it.
bool start_row(row_palette& rows, colour_rule& rule, int64_t y) {
    bool differs = false;
    for (; rows.next < rows.changes.size() && rows.changes[rows.next].row <= y; ++rows.next) {
        const palette_change& change = rows.changes[rows.next];
        // A Hold And Modify value shows no palette entry, so a change to its entry shows
        // nowhere.
        if (rule.keep[change.entry] != 0) continue;
        const uint32_t colour = packed_entry(change.colour, rule.red_first);
        differs = differs || rule.set[change.entry] != colour;
        rule.set[change.entry] = colour;
    }
    return differs;
}

// Converts row y from group `first` to its end, with `held` as the colour to the left of that
// group. For width 100 the 64-pixel path has done groups 0 to 7 and passes 8, leaving groups 8 to
// 12, the last with 4 pixels. If `first` equals the group count, nothing is written.
void convert_groups(const picture_rows& pic, int64_t y, uint8_t* out, int64_t first, uint32_t held) {
    const size_t row = pic.row(y);
    for (int64_t c = first; c < pic.groups; ++c) {
        const bool last = c + 1 == pic.groups;
        const int64_t count = last ? pic.last_count : 8;
        uint32_t colours[8];
        if (pic.rgb) {
            const uint8_t* rgb = pic.planar + row + static_cast<size_t>(c) * 24;
            for (int64_t p = 0; p < count; ++p) {
                colours[p] = packed(rgb[3 * p], rgb[3 * p + 1], rgb[3 * p + 2], pic.red_first);
            }
        } else if (pic.chunky) {
            // Read only the row's own pixels: the last row may end right after them.
            const uint8_t* values = pic.planar + row + static_cast<size_t>(c) * 8;
            for (int64_t p = 0; p < count; ++p) colours[p] = pic.rule->set[values[p]];
        } else {
            planar_group(pic, row + static_cast<size_t>(c), held, colours);
        }
        uint8_t* dst = out + static_cast<size_t>(c) * 8 * pic.pixel_bytes();
        if (pic.four) {
            store_alpha(dst, colours, alpha_group(pic, y, c, count), count);
        } else if (last) {
            // The last group comes here even when it is full, because nothing may be written past
            // the row's pixels.
            store_tail(dst, colours, count);
        } else {
            store_group(dst, colours);
        }
    }
}

bool path_supported(convert_path path) {
#ifdef RASTELLE_X86_64
    // The processor is asked once, on the first call, and the answers are kept.
    static const bool avx2 = cpu_has_avx2();
    static const bool avx512 = cpu_has_avx512();
    if (path == convert_path::avx2) return avx2;
    if (path == convert_path::avx512) return avx512;
#endif
    return path == convert_path::portable;
}

convert_path chosen_path() {
    const char* forced = std::getenv("RASTELLE_SIMD");
    convert_path want = convert_path::avx512;
    if (forced != nullptr && std::string_view(forced) == "avx2") want = convert_path::avx2;
    if (forced != nullptr && std::string_view(forced) == "portable") want = convert_path::portable;
    // These two tests must stay in this order: a step down from AVX-512 lands on AVX2, which then
    // has to pass its own test. Unknown text in the variable leaves the default, the fastest path
    // supported.
    if (want == convert_path::avx512 && !path_supported(want)) want = convert_path::avx2;
    if (want == convert_path::avx2 && !path_supported(want)) want = convert_path::portable;
    return want;
}

void cydraw_on(convert_path path, const drawn_picture& picture, const row_sink& sink, int64_t first,
               int64_t last) {
    const bitmap_header& header = picture.header;
    // The layout's group arithmetic needs a positive width.
    if (header.width <= 0 || first >= last) return;
    row_palette rows{.changes = picture.changes};
    colour_rule rule = make_rule(header, picture.palette, red_first(sink.order));
    // The descriptor keeps the address of the local rule, so what start_row writes there is seen
    // by the rows converted after it.
    picture_rows pic = layout(header, picture.planar, &rule, picture.first_row);
    pic.red_first = red_first(sink.order);
    pic.four = with_alpha(sink.order);
    if (pic.four) pic.alpha = alpha_of(header, picture.mask);
    // Pictures of 9 to 23 planes, rare as they are, stay on the portable path.
    const bool wide = pic.rgb || pic.chunky || pic.planes <= 8 || pic.planes >= 24;
#ifdef RASTELLE_X86_64
    // An unsupported path goes straight to the portable loop; stepping down to the next best is
    // left to chosen_path.
    if (wide && path != convert_path::portable && path_supported(path)) {
        if (path == convert_path::avx512) {
            draw_avx512(pic, rows, rule, sink, first, last);
        } else {
            draw_avx2(pic, rows, rule, sink, first, last);
        }
        return;
    }
#else
    (void)wide;
    (void)path;
#endif
    for (int64_t y = first; y < last; ++y) {
        start_row(rows, rule, y);
        // Held starts at 0, black, for each row, so no colour runs over from the row above.
        convert_groups(pic, y, sink.at(y), 0, 0);
    }
}

void cydraw(const drawn_picture& picture, const row_sink& sink, int64_t first, int64_t last) {
    // Chosen once, by the first caller; later callers wait for that choice and read it.
    static const convert_path path = chosen_path();
    cydraw_on(path, picture, sink, first, last);
}

void cydraw(std::span<const uint8_t> planar, std::span<uint8_t> bgr, const bitmap_header& header,
            const palette_table& palette, std::span<const palette_change> changes) {
    const auto s = static_cast<ptrdiff_t>(byte_width(header.width));
    if (header.height <= 0) return;
    // Row 0 goes to the last stride and later rows step back: with 3 rows and s = 12, row 0 starts
    // at byte 24 and row 2 at byte 0. Bytes between a row's pixels and its stride are not written,
    // hence the need for a zeroed image.
    const row_sink sink{.first_row = bgr.data() + (header.height - 1) * s, .stride = -s, .first = 0};
    cydraw({.header = header, .planar = planar, .palette = palette, .changes = changes}, sink, 0, header.height);
}

}  // namespace rastelle
