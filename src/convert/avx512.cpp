// The AVX-512 conversion path (VBMI and GFNI): 64 pixels at a time.
#include <immintrin.h>

#include "convert/cpu_x86.h"
#include "convert/rows.h"

namespace rastelle {

namespace {

// Eight plane bytes per byte column are put side by side with one byte permute, and one
// affine transform over GF(2) transposes each column's 8 x 8 bit matrix into eight pixel
// values. Palette look-ups are byte permutes over the table of each channel.
#define RASTELLE_AVX512 RASTELLE_TARGET("avx512f,avx512bw,avx512vbmi,gfni")

struct avx512_tables {
    __m512i blue[4], green[4], red[4];  // palette channels, 64 entries a register
    __m512i transpose;                  // byte permute: planes x columns to columns x planes
    __m512i bg_index[3], r_index[3];    // interleaving of blue, green, red into 192 bytes
    __mmask64 r_mask[3];
};

RASTELLE_AVX512 void load_colours(avx512_tables& t, const colour_rule& rule) {
    alignas(64) uint8_t channel[3][256];
    split_channels(rule, channel);
    for (size_t k = 0; k < 4; ++k) {
        t.blue[k] = _mm512_load_si512(channel[0] + 64 * k);
        t.green[k] = _mm512_load_si512(channel[1] + 64 * k);
        t.red[k] = _mm512_load_si512(channel[2] + 64 * k);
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
        alignas(64) uint8_t bg[64], r[64];
        uint64_t mask = 0;
        for (size_t q = 0; q < 64; ++q) {
            size_t g = 64 * o + q;
            size_t pixel = g / 3, channel_of = g % 3;
            bg[q] = static_cast<uint8_t>(channel_of == 0 ? pixel : 64 + pixel);
            r[q] = static_cast<uint8_t>(pixel);
            if (channel_of == 2) mask |= uint64_t{1} << q;
        }
        t.bg_index[o] = _mm512_load_si512(bg);
        t.r_index[o] = _mm512_load_si512(r);
        t.r_mask[o] = mask;
    }
}

// The values of pixels 8 c0 .. 8 c0 + 63 in planes [first, first + count), count <= 8:
// byte p of the result is pixel 8 c0 + p.
RASTELLE_AVX512 inline __m512i gather64(const picture_rows& pic, size_t column, int64_t first,
                                        int64_t count, const avx512_tables& t) {
    uint64_t q[8] = {};
    for (int64_t l = 0; l < count; ++l) {
        std::memcpy(&q[l], pic.planar + column + static_cast<size_t>(first + l) * pic.plane_stride,
                    8);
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

RASTELLE_AVX512 inline __m512i look_up(const __m512i (&table)[4], __m512i values) {
    __m512i low = _mm512_permutex2var_epi8(table[0], values, table[1]);
    __m512i high = _mm512_permutex2var_epi8(table[2], values, table[3]);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(values), low, high);
}

RASTELLE_AVX512 inline void store192(uint8_t* dst, __m512i blue, __m512i green, __m512i red,
                                     const avx512_tables& t) {
    for (size_t o = 0; o < 3; ++o) {
        __m512i bg = _mm512_permutex2var_epi8(blue, t.bg_index[o], green);
        __m512i bgr = _mm512_mask_permutexvar_epi8(bg, t.r_mask[o], t.r_index[o], red);
        _mm512_storeu_si512(dst + 64 * o, bgr);
    }
}

RASTELLE_AVX512 inline void store_palette(uint8_t* dst, __m512i values, const avx512_tables& t) {
    store192(dst, look_up(t.blue, values), look_up(t.green, values), look_up(t.red, values), t);
}

// Rows [first, last) of a chunky picture: 64 palette indexes at a time.
RASTELLE_AVX512 void draw_chunky_span(const picture_rows& pic, const avx512_tables t, const row_sink& sink,
                                      int64_t first, int64_t last) {
    const int64_t blocks = pic.width / 64;
    for (int64_t y = first; y < last; ++y) {
        const uint8_t* row = pic.planar + pic.row(y);
        uint8_t* out = sink.at(y);
        for (int64_t b = 0; b < blocks; ++b) {
            store_palette(out + static_cast<size_t>(b) * 192,
                          _mm512_loadu_si512(row + static_cast<size_t>(b) * 64), t);
        }
        convert_groups(pic, pic.row(y), out, blocks * 8, 0);
    }
}

// Rows [first, last) of a plane picture, which share one palette: the tables are a
// constant copy here, so that they can stay in registers.
RASTELLE_AVX512 void draw_span(const picture_rows& pic, const avx512_tables t, const row_sink& sink,
                               int64_t first, int64_t last) {
    const colour_rule& rule = *pic.rule;
    const int64_t blocks = pic.width / 64;  // whole blocks of 64 pixels in a row
    const bool true_colour = pic.planes >= 24;
    const bool holds = !true_colour && rule.holds;
    for (int64_t y = first; y < last; ++y) {
        const size_t row = pic.row(y);
        uint8_t* out = sink.at(y);
        uint32_t held = 0;  // every row starts from black, not from palette entry 0
        for (int64_t b = 0; b < blocks; ++b) {
            uint8_t* dst = out + static_cast<size_t>(b) * 192;
            const size_t column = row + static_cast<size_t>(b) * 8;
            if (true_colour) {
                store192(dst, gather64(pic, column, top_plane(pic, 2), 8, t),
                         gather64(pic, column, top_plane(pic, 1), 8, t),
                         gather64(pic, column, top_plane(pic, 0), 8, t), t);
            } else if (!holds) {
                store_palette(dst, gather64(pic, column, 0, pic.planes, t), t);
            } else {
                alignas(64) uint64_t values[8];
                _mm512_store_si512(values, gather64(pic, column, 0, pic.planes, t));
                held = hold_and_modify(dst, values, 8, rule, held);
            }
        }
        convert_groups(pic, row, out, blocks * 8, held);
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
            draw_chunky_span(pic, t, sink, y, end);
        } else {
            draw_span(pic, t, sink, y, end);
        }
        y = end;
    }
}

}  // namespace rastelle
