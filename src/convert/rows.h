// What the conversion paths share: the colour rule, the row layout, the alpha source, the
// palette at each row start and the portable row code that finishes every row.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "convert/convert.h"

namespace rastelle {

// A pixel's colour is (held & keep[v]) | set[v], held being the colour of the pixel
// before it in the row, packed in the order the bytes are written: blue | green << 8 |
// red << 16, or red | green << 8 | blue << 16 where red comes first. Palette pixels keep
// nothing; Hold And Modify pixels keep two channels and set the third.
struct colour_rule {
    std::array<uint32_t, 256> keep{};
    std::array<uint32_t, 256> set{};
    bool holds = false;      // Hold And Modify: some pixels keep part of the one before
    bool red_first = false;  // the packing of keep and set
};

// A colour packed as the rule packs it.
inline uint32_t packed(uint32_t red, uint32_t green, uint32_t blue, bool red_first) {
    return red_first ? red | green << 8 | blue << 16 : blue | green << 8 | red << 16;
}

inline uint32_t next_colour(const colour_rule& rule, uint32_t held, size_t v) {
    return (held & rule.keep[v]) | rule.set[v];
}

// The rule's colours split into tables of 256 entries, one for each byte of a pixel in
// the order they are written, for the vector paths' look-ups.
inline void split_channels(const colour_rule& rule, uint8_t (&channel)[3][256]) {
    for (size_t v = 0; v < 256; ++v) {
        channel[0][v] = static_cast<uint8_t>(rule.set[v]);
        channel[1][v] = static_cast<uint8_t>(rule.set[v] >> 8);
        channel[2][v] = static_cast<uint8_t>(rule.set[v] >> 16);
    }
}

// The palette changes still to come as the rows go by: the rule holds the palette as it
// stands at the current row, the picture's palette with every change so far applied.
struct row_palette {
    std::span<const palette_change> changes;
    size_t next = 0;
};

// Applies the changes of row y to the rule, entry by entry; true when a colour a pixel
// can show now differs from the row before, so that tables built from the rule need
// rebuilding.
bool start_row(row_palette& rows, colour_rule& rule, int64_t y);

// Where a pixel's alpha level comes from, for the orders with alpha: none (opaque), a set
// bit of the mask plane, the 8 planes from `top` on, a value other than the transparent
// colour, or the alpha bytes of a true colour kind.
enum class alpha_from { opaque, mask_plane, alpha_planes, transparent, bytes };

struct alpha_source {
    alpha_from from = alpha_from::opaque;
    const uint8_t* mask = nullptr;  // mask_plane and bytes: the rows from first_row on
    size_t mask_row = 0;            // bytes a row of `mask`
    int64_t top = 0;                // alpha_planes: the first plane
    uint8_t transparent = 0;        // transparent: the value that shows through
};

// Where a picture's rows and planes lie in the unpacked data, and how its pixels are written.
struct picture_rows {
    const uint8_t* planar = nullptr;
    size_t plane_stride = 0;  // from a plane's row to the next plane's row
    size_t row_stride = 0;    // from a picture row to the next
    int64_t planes = 0;
    bool chunky = false;      // one byte per pixel, no planes
    bool rgb = false;         // true colour: red, green and blue bytes a pixel
    bool direct = false;      // 9 to 23 planes without a colour map: values shown directly
    int64_t gun_bits = 8;     // true colour planes: planes a gun, red first
    int64_t groups = 0;       // groups of eight pixels in a row
    int64_t last_count = 0;   // pixels in the last group
    int64_t width = 0;
    const colour_rule* rule = nullptr;
    int64_t first_row = 0;    // the picture row the unpacked data starts with
    bool red_first = false;   // the order of the colour bytes written
    bool four = false;        // an alpha byte follows each pixel's colour bytes
    alpha_source alpha{};

    // Where picture row y starts in the unpacked data.
    size_t row(int64_t y) const { return static_cast<size_t>(y - first_row) * row_stride; }
    // Where row y of the mask plane or the alpha bytes starts.
    const uint8_t* mask_row(int64_t y) const {
        return alpha.mask + static_cast<size_t>(y - first_row) * alpha.mask_row;
    }
    // Bytes a written pixel.
    size_t pixel_bytes() const { return four ? 4 : 3; }
};

// The first of the 8 planes that hold the top bits of true colour gun g (0 red, 1 green,
// 2 blue).
inline int64_t top_plane(const picture_rows& pic, int64_t g) { return (g + 1) * pic.gun_bits - 8; }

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
inline constexpr std::array<uint64_t, 256> spread = make_spread();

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

// Where the rows and planes of the picture `header` describes lie in its unpacked data,
// which holds its rows from `first_row` on (a band of them, or all).
picture_rows layout(const bitmap_header& header, std::span<const uint8_t> planar,
                    const colour_rule* rule, int64_t first_row = 0);

// Where the alpha levels of the picture `header` describes come from, `mask` being what its
// unpacking kept of its transparency (see drawn_picture).
alpha_source alpha_of(const bitmap_header& header, std::span<const uint8_t> mask);
// The alpha levels of the `count` pixels of group c of row y, byte p pixel 8c + p.
uint64_t alpha_group(const picture_rows& pic, int64_t y, int64_t c, int64_t count);

// Converts groups [first, groups) of row y in portable code, the colour before the first
// being `held`.
void convert_groups(const picture_rows& pic, int64_t y, uint8_t* out, int64_t first, uint32_t held);

// Eight pixels as four-byte stores: each one's fourth byte is overwritten by the
// next pixel, and the eighth's by the next group, so this is only for groups
// that are not the last of their row.
inline void store_group(uint8_t* dst, const uint32_t (&colours)[8]) {
    for (size_t p = 0; p < 8; ++p) std::memcpy(dst + 3 * p, &colours[p], 4);
}

inline void store_tail(uint8_t* dst, const uint32_t (&colours)[8], int64_t count) {
    for (int64_t p = 0; p < count; ++p) {
        dst[3 * p] = static_cast<uint8_t>(colours[p]);
        dst[3 * p + 1] = static_cast<uint8_t>(colours[p] >> 8);
        dst[3 * p + 2] = static_cast<uint8_t>(colours[p] >> 16);
    }
}

// `count` pixels as four bytes each, the colour's three and the alpha level, byte p of
// `alpha` for pixel p. The colours' top bytes are zero.
inline void store_alpha(uint8_t* dst, const uint32_t (&colours)[8], uint64_t alpha, int64_t count) {
    for (int64_t p = 0; p < count; ++p) {
        const uint32_t pixel = colours[p] | static_cast<uint32_t>(alpha >> (8 * p)) << 24;
        std::memcpy(dst + 4 * p, &pixel, 4);
    }
}

// Hold And Modify over groups of eight values, the value of pixel 8g + p being byte p of
// words[g], stored from dst; returns the colour of the last pixel. Each pixel depends on
// the one before it. Four bytes a pixel where `alpha` gives the groups' alpha levels,
// else three, the last group stored exactly, as it may end the row.
inline uint32_t hold_and_modify(uint8_t* dst, const uint64_t* words, size_t groups,
                                const colour_rule& rule, uint32_t held, const uint64_t* alpha) {
    for (size_t g = 0; g < groups; ++g) {
        uint32_t colours[8];
        for (size_t p = 0; p < 8; ++p) {
            held = next_colour(rule, held, (words[g] >> (8 * p)) & 0xFF);
            colours[p] = held;
        }
        if (alpha != nullptr) {
            store_alpha(dst + 32 * g, colours, alpha[g], 8);
        } else if (g + 1 < groups) {
            store_group(dst + 24 * g, colours);
        } else {
            store_tail(dst + 24 * g, colours, 8);
        }
    }
    return held;
}

// The first row past `y` whose palette may differ: the row of the next change.
inline int64_t span_end(const row_palette& rows, int64_t y, int64_t height) {
    int64_t end = rows.next < rows.changes.size() ? rows.changes[rows.next].row : height;
    return end <= y ? y + 1 : end > height ? height : end;
}

// The x86 vector paths, for palette pictures of up to 8 planes, Hold And Modify, true
// colour planes, red-green-blue bytes and chunky pictures: rows [first, last) into the sink.
// Red-green-blue bytes take one byte shuffle (or a copy) in both, draw_rgb_rows.
void draw_rgb_rows(const picture_rows& pic, const row_sink& sink, int64_t first, int64_t last);
void draw_avx2(const picture_rows& pic, row_palette& rows, colour_rule& rule, const row_sink& sink,
               int64_t first, int64_t last);
void draw_avx512(const picture_rows& pic, row_palette& rows, colour_rule& rule, const row_sink& sink,
                 int64_t first, int64_t last);

}  // namespace rastelle
