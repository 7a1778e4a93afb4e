// The AVX-512 conversion path (VBMI and GFNI): 64 pixels at a time.
#include <immintrin.h>

#include "convert/cpu_x86.h"
#include "convert/rows.h"

namespace rastelle {

namespace {

// Eight plane bytes per byte column are put side by side with one byte permute, and one
// affine transform over GF(2) transposes each column's 8 x 8 bit matrix into eight pixel
// values. Palette look-ups are byte permutes over the table of each byte written.
#define RASTELLE_AVX512 RASTELLE_TARGET("avx512f,avx512bw,avx512vbmi,gfni")

struct avx512_tables {
    __m512i channel[3][4];                 // palette, in the order written, 64 entries a register
    __m512i transpose;                     // byte permute: planes x columns to columns x planes
    __m512i pair_index[3], third_index[3];  // interleaving of three bytes a pixel into 192 bytes
    __mmask64 third_mask[3];
};

RASTELLE_AVX512 void load_colours(avx512_tables& t, const colour_rule& rule) {
    alignas(64) uint8_t channel[3][256];
    split_channels(rule, channel);
    for (size_t c = 0; c < 3; ++c) {
        for (size_t k = 0; k < 4; ++k) t.channel[c][k] = _mm512_load_si512(channel[c] + 64 * k);
    }
}

RASTELLE_AVX512 void make_tables(avx512_tables& t, const colour_rule& rule) {
    load_colours(t, rule);
    // Source byte 8l + k is plane l, column k. Column k's qword gets plane 7 - m in
    // byte m, the order the bit transpose below wants.
    alignas(64) uint8_t index[64];
    for (size_t k = 0; k < 8; ++k) {
        for (size_t m = 0; m < 8; ++m) index[8 * k + m] = static_cast<uint8_t>(8 * (7 - m) + k);
    }
    t.transpose = _mm512_load_si512(index);
    for (size_t o = 0; o < 3; ++o) {
        alignas(64) uint8_t pair[64], third[64];
        uint64_t mask = 0;
        for (size_t q = 0; q < 64; ++q) {
            size_t g = 64 * o + q;
            size_t pixel = g / 3, channel_of = g % 3;
            pair[q] = static_cast<uint8_t>(channel_of == 0 ? pixel : 64 + pixel);
            third[q] = static_cast<uint8_t>(pixel);
            if (channel_of == 2) mask |= uint64_t{1} << q;
        }
        t.pair_index[o] = _mm512_load_si512(pair);
        t.third_index[o] = _mm512_load_si512(third);
        t.third_mask[o] = mask;
    }
}

// The values of pixels 8 c0 .. 8 c0 + 63 in planes [first, first + count), count <= 8, of
// planes `stride` bytes apart: byte p of the result is pixel 8 c0 + p.
RASTELLE_AVX512 inline __m512i gather64(const uint8_t* planar, size_t stride, size_t column, int64_t first,
                                        int64_t count, const avx512_tables& t) {
    uint64_t q[8] = {};
    for (int64_t l = 0; l < count; ++l) {
        std::memcpy(&q[l], planar + column + static_cast<size_t>(first + l) * stride, 8);
    }
    __m512i planes = _mm512_set_epi64(static_cast<long long>(q[7]), static_cast<long long>(q[6]),
                                      static_cast<long long>(q[5]), static_cast<long long>(q[4]),
                                      static_cast<long long>(q[3]), static_cast<long long>(q[2]),
                                      static_cast<long long>(q[1]), static_cast<long long>(q[0]));
    __m512i columns = _mm512_maskz_permutexvar_epi8(~__mmask64{0}, t.transpose, planes);
    // Result byte i, bit k = parity(matrix byte 7 - k AND selector byte i): with the
    // selector 0x80 >> i, bit k of pixel i is bit 7 - i of plane k's byte.
    const __m512i selector = _mm512_set1_epi64(0x0102040810204080);
    return _mm512_gf2p8affine_epi64_epi8(selector, columns, 0);
}

RASTELLE_AVX512 inline __m512i gather64(const picture_rows& pic, size_t column, int64_t first, int64_t count,
                                        const avx512_tables& t) {
    return gather64(pic.planar, pic.plane_stride, column, first, count, t);
}

// The alpha levels of the 64 pixels from byte column `column` of row y, whose values are
// `values` where the picture has a transparent colour.
RASTELLE_AVX512 inline __m512i alpha64(const picture_rows& pic, int64_t y, size_t column, __m512i values,
                                       const avx512_tables& t) {
    switch (pic.alpha.from) {
        case alpha_from::mask_plane: {
            const __m512i bits = gather64(pic.mask_row(y), 0, column, 0, 1, t);
            return _mm512_movm_epi8(_mm512_test_epi8_mask(bits, bits));
        }
        case alpha_from::alpha_planes:
            return gather64(pic, pic.row(y) + column, pic.alpha.top, 8, t);
        case alpha_from::transparent:
            return _mm512_movm_epi8(
                _mm512_cmpneq_epi8_mask(values, _mm512_set1_epi8(static_cast<char>(pic.alpha.transparent))));
        case alpha_from::bytes:
            return _mm512_loadu_si512(pic.mask_row(y) + 8 * column);
        case alpha_from::opaque:
            break;
    }
    return _mm512_set1_epi8(-1);
}

// Stores 64 pixels given as their bytes in the order written, byte p of each register
// being pixel p's: 192 bytes, or 256 with the alpha level after each pixel's three.
template <bool four>
RASTELLE_AVX512 inline void store_pixels(uint8_t* dst, __m512i first, __m512i second, __m512i third,
                                         const picture_rows& pic, int64_t y, size_t column, __m512i values,
                                         const avx512_tables& t) {
    if constexpr (!four) {
        for (size_t o = 0; o < 3; ++o) {
            __m512i pair = _mm512_permutex2var_epi8(first, t.pair_index[o], second);
            __m512i three = _mm512_mask_permutexvar_epi8(pair, t.third_mask[o], t.third_index[o], third);
            _mm512_storeu_si512(dst + 64 * o, three);
        }
    } else {
        const __m512i alpha = alpha64(pic, y, column, values, t);
        // Within each 128-bit lane k: pixels 16k to 16k + 7 in the low unpacks, the next
        // eight in the high ones; then lane k of quads[j] holds pixels 16k + 4j to 16k + 4j + 3.
        const __m512i low = _mm512_unpacklo_epi8(first, second), high = _mm512_unpackhi_epi8(first, second);
        const __m512i low_end = _mm512_unpacklo_epi8(third, alpha), high_end = _mm512_unpackhi_epi8(third, alpha);
        const __m512i quads[4] = {_mm512_unpacklo_epi16(low, low_end), _mm512_unpackhi_epi16(low, low_end),
                                  _mm512_unpacklo_epi16(high, high_end), _mm512_unpackhi_epi16(high, high_end)};
        // Output register k takes lane k of each: a 4 x 4 transpose of the lanes. (The
        // masked form, all lanes kept, spares the compiler an undefined register it warns of.)
        const __m512i low01 = _mm512_maskz_shuffle_i64x2(0xFF, quads[0], quads[1], 0x44);
        const __m512i low23 = _mm512_maskz_shuffle_i64x2(0xFF, quads[2], quads[3], 0x44);
        const __m512i high01 = _mm512_maskz_shuffle_i64x2(0xFF, quads[0], quads[1], 0xEE);
        const __m512i high23 = _mm512_maskz_shuffle_i64x2(0xFF, quads[2], quads[3], 0xEE);
        _mm512_storeu_si512(dst, _mm512_maskz_shuffle_i64x2(0xFF, low01, low23, 0x88));
        _mm512_storeu_si512(dst + 64, _mm512_maskz_shuffle_i64x2(0xFF, low01, low23, 0xDD));
        _mm512_storeu_si512(dst + 128, _mm512_maskz_shuffle_i64x2(0xFF, high01, high23, 0x88));
        _mm512_storeu_si512(dst + 192, _mm512_maskz_shuffle_i64x2(0xFF, high01, high23, 0xDD));
    }
}

RASTELLE_AVX512 inline __m512i look_up(const __m512i (&table)[4], __m512i values) {
    __m512i low = _mm512_permutex2var_epi8(table[0], values, table[1]);
    __m512i high = _mm512_permutex2var_epi8(table[2], values, table[3]);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(values), low, high);
}

template <bool four>
RASTELLE_AVX512 inline void store_palette(uint8_t* dst, __m512i values, const picture_rows& pic, int64_t y,
                                          size_t column, const avx512_tables& t) {
    store_pixels<four>(dst, look_up(t.channel[0], values), look_up(t.channel[1], values),
                       look_up(t.channel[2], values), pic, y, column, values, t);
}

// Rows [first, last) of a chunky picture: 64 palette indexes at a time.
template <bool four>
RASTELLE_AVX512 void draw_chunky_span(const picture_rows& pic, const avx512_tables t, const row_sink& sink,
                                      int64_t first, int64_t last) {
    const int64_t blocks = pic.width / 64;
    for (int64_t y = first; y < last; ++y) {
        const uint8_t* row = pic.planar + pic.row(y);
        uint8_t* out = sink.at(y);
        for (int64_t b = 0; b < blocks; ++b) {
            store_palette<four>(out + static_cast<size_t>(b) * 64 * pic.pixel_bytes(),
                                _mm512_loadu_si512(row + static_cast<size_t>(b) * 64), pic, y,
                                static_cast<size_t>(b) * 8, t);
        }
        convert_groups(pic, y, out, blocks * 8, 0);
    }
}

// Rows [first, last) of a plane picture, which share one palette: the tables are a
// constant copy here, so that they can stay in registers.
template <bool four>
RASTELLE_AVX512 void draw_span(const picture_rows& pic, const avx512_tables t, const row_sink& sink,
                               int64_t first, int64_t last) {
    const colour_rule& rule = *pic.rule;
    const int64_t blocks = pic.width / 64;  // whole blocks of 64 pixels in a row
    const bool true_colour = pic.planes >= 24;
    const bool holds = !true_colour && rule.holds;
    const int64_t first_gun = pic.red_first ? 0 : 2;
    for (int64_t y = first; y < last; ++y) {
        const size_t row = pic.row(y);
        uint8_t* out = sink.at(y);
        uint32_t held = 0;  // every row starts from black, not from palette entry 0
        for (int64_t b = 0; b < blocks; ++b) {
            uint8_t* dst = out + static_cast<size_t>(b) * 64 * pic.pixel_bytes();
            const size_t offset = static_cast<size_t>(b) * 8;  // the block's byte column in the row
            const size_t column = row + offset;
            if (true_colour) {
                store_pixels<four>(dst, gather64(pic, column, top_plane(pic, first_gun), 8, t),
                                   gather64(pic, column, top_plane(pic, 1), 8, t),
                                   gather64(pic, column, top_plane(pic, 2 - first_gun), 8, t), pic, y, offset,
                                   _mm512_setzero_si512(), t);
            } else if (!holds) {
                store_palette<four>(dst, gather64(pic, column, 0, pic.planes, t), pic, y, offset, t);
            } else {
                const __m512i values = gather64(pic, column, 0, pic.planes, t);
                alignas(64) uint64_t words[8];
                _mm512_store_si512(words, values);
                alignas(64) uint64_t levels[8];
                if constexpr (four) _mm512_store_si512(levels, alpha64(pic, y, offset, values, t));
                held = hold_and_modify(dst, words, 8, rule, held, four ? levels : nullptr);
            }
        }
        convert_groups(pic, y, out, blocks * 8, held);
    }
}

}  // namespace

RASTELLE_AVX512 void draw_avx512(const picture_rows& pic, row_palette& rows, colour_rule& rule,
                                 const row_sink& sink, int64_t first, int64_t last) {
    if (pic.rgb) {
        draw_rgb_rows(pic, sink, first, last);
        return;
    }
    avx512_tables t;
    make_tables(t, rule);
    int64_t y = first;
    while (y < last) {
        if (start_row(rows, rule, y)) load_colours(t, rule);
        // The palette holds until the row of the next change.
        const int64_t end = span_end(rows, y, last);
        if (pic.chunky) {
            pic.four ? draw_chunky_span<true>(pic, t, sink, y, end) : draw_chunky_span<false>(pic, t, sink, y, end);
        } else {
            pic.four ? draw_span<true>(pic, t, sink, y, end) : draw_span<false>(pic, t, sink, y, end);
        }
        y = end;
    }
}

}  // namespace rastelle
