// The AVX2 conversion path: 32 pixels at a time.
#include <immintrin.h>

#include "convert/cpu_x86.h"
#include "convert/rows.h"

namespace rastelle {

namespace {

#define RASTELLE_AVX2 RASTELLE_TARGET("avx2")

// The values of pixels 8 c0 .. 8 c0 + 31 in planes [first, first + count), count <= 8:
// byte p of the result is pixel 8 c0 + p. Each plane's four bytes are spread so that
// byte p holds the plane byte of pixel p, then compared with that pixel's bit.
RASTELLE_AVX2 inline __m256i gather32(const picture_rows& pic, size_t column, int64_t first,
                                      int64_t count) {
    const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1,
                                            2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
    const __m256i bit = _mm256_set1_epi64x(0x0102040810204080);  // byte k: 0x80 >> k
    __m256i values = _mm256_setzero_si256();
    for (int64_t l = 0; l < count; ++l) {
        int32_t word = 0;
        std::memcpy(&word, pic.planar + column + static_cast<size_t>(first + l) * pic.plane_stride, 4);
        __m256i bytes = _mm256_shuffle_epi8(_mm256_set1_epi32(word), spread);
        __m256i set = _mm256_cmpeq_epi8(_mm256_and_si256(bytes, bit), bit);
        values = _mm256_or_si256(values,
                                 _mm256_and_si256(set, _mm256_set1_epi8(static_cast<char>(1 << l))));
    }
    return values;
}

// Stores 32 packed colours (blue | green << 8 | red << 16) as 96 bytes. Each 128-bit half
// of `quads` is four pixels, squeezed to 12 bytes; the pixels run through the low halves
// of the four registers, then through the high halves. Every store but the last writes
// four bytes more, which the next store overwrites, so nothing lands past the 96 bytes.
RASTELLE_AVX2 inline void store96(uint8_t* dst, const __m256i (&quads)[4]) {
    const __m128i squeeze = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    __m128i parts[8];
    for (size_t k = 0; k < 4; ++k) {
        parts[k] = _mm_shuffle_epi8(_mm256_castsi256_si128(quads[k]), squeeze);
        parts[4 + k] = _mm_shuffle_epi8(_mm256_extracti128_si256(quads[k], 1), squeeze);
    }
    for (size_t k = 0; k < 7; ++k) _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 12 * k), parts[k]);
    alignas(16) uint8_t last[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(last), parts[7]);
    std::memcpy(dst + 84, last, 12);
}

// 32 pixels through the palette: pixel 8g + p is byte p of values[g]. Taking the bytes
// from words in registers, not from a vector just stored, avoids a stalled load.
inline void store_palette(uint8_t* dst, const uint64_t (&values)[4], const colour_rule& rule) {
    for (size_t g = 0; g < 4; ++g) {
        uint32_t colours[8];
        for (size_t p = 0; p < 8; ++p) colours[p] = rule.set[(values[g] >> (8 * p)) & 0xFF];
        // The block's last group may end the row.
        if (g < 3) {
            store_group(dst + 24 * g, colours);
        } else {
            store_tail(dst + 24 * g, colours, 8);
        }
    }
}

RASTELLE_AVX2 inline void split(__m256i v, uint64_t (&words)[4]) {
    words[0] = static_cast<uint64_t>(_mm256_extract_epi64(v, 0));
    words[1] = static_cast<uint64_t>(_mm256_extract_epi64(v, 1));
    words[2] = static_cast<uint64_t>(_mm256_extract_epi64(v, 2));
    words[3] = static_cast<uint64_t>(_mm256_extract_epi64(v, 3));
}

// Stores 32 pixels given as levels, byte p of each register being pixel p's channel.
RASTELLE_AVX2 inline void store_channels(uint8_t* dst, __m256i red, __m256i green, __m256i blue) {
    const __m256i zero = _mm256_setzero_si256();
    // Within each 128-bit half: pixels 0-7 in the low unpacks, 8-15 in the high ones.
    const __m256i bg_low = _mm256_unpacklo_epi8(blue, green), bg_high = _mm256_unpackhi_epi8(blue, green);
    const __m256i r_low = _mm256_unpacklo_epi8(red, zero), r_high = _mm256_unpackhi_epi8(red, zero);
    // Halves: pixels 0-3 | 16-19, 4-7 | 20-23, 8-11 | 24-27, 12-15 | 28-31.
    const __m256i quads[4] = {_mm256_unpacklo_epi16(bg_low, r_low), _mm256_unpackhi_epi16(bg_low, r_low),
                              _mm256_unpacklo_epi16(bg_high, r_high),
                              _mm256_unpackhi_epi16(bg_high, r_high)};
    store96(dst, quads);
}

// True colour: red, green and blue planes gathered as three sets of 32 levels.
RASTELLE_AVX2 inline void store_true_colour(uint8_t* dst, const picture_rows& pic, size_t column) {
    store_channels(dst, gather32(pic, column, top_plane(pic, 0), 8), gather32(pic, column, top_plane(pic, 1), 8),
                   gather32(pic, column, top_plane(pic, 2), 8));
}

// Up to 64 colours: each channel's table fits four registers of 16 entries, and byte
// shuffles look up 32 pixels at once; bits 4 and 5 of a value pick the register.
struct small_palette {
    __m256i blue[4], green[4], red[4];
    int tables = 1;  // registers in use: 1, 2 or 4 for up to 16, 32 or 64 colours
};

RASTELLE_AVX2 inline __m256i both_halves(const uint8_t* table) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table)));
}

RASTELLE_AVX2 inline void make_small_palette(small_palette& t, const colour_rule& rule,
                                             int64_t planes) {
    uint8_t channel[3][256];
    split_channels(rule, channel);
    t.tables = planes <= 4 ? 1 : planes == 5 ? 2 : 4;
    for (size_t k = 0; k < 4; ++k) {
        t.blue[k] = both_halves(channel[0] + 16 * k);
        t.green[k] = both_halves(channel[1] + 16 * k);
        t.red[k] = both_halves(channel[2] + 16 * k);
    }
}

RASTELLE_AVX2 inline __m256i look_up(const __m256i (&table)[4], int tables, __m256i values,
                                     __m256i bit4, __m256i bit5) {
    __m256i low = _mm256_shuffle_epi8(table[0], values);
    if (tables == 1) return low;
    low = _mm256_blendv_epi8(low, _mm256_shuffle_epi8(table[1], values), bit4);
    if (tables == 2) return low;
    __m256i high = _mm256_blendv_epi8(_mm256_shuffle_epi8(table[2], values),
                                      _mm256_shuffle_epi8(table[3], values), bit4);
    return _mm256_blendv_epi8(low, high, bit5);
}

RASTELLE_AVX2 inline void store_small_palette(uint8_t* dst, __m256i values, const small_palette& t) {
    // A blend takes the top bit of each byte: bits 4 and 5 of the values, moved there.
    const __m256i bit4 = _mm256_slli_epi16(values, 3), bit5 = _mm256_slli_epi16(values, 2);
    store_channels(dst, look_up(t.red, t.tables, values, bit4, bit5),
                   look_up(t.green, t.tables, values, bit4, bit5),
                   look_up(t.blue, t.tables, values, bit4, bit5));
}

// Rows [first, last) of a chunky picture, which share one palette.
void draw_chunky_span(const picture_rows& pic, const row_sink& sink, int64_t first, int64_t last) {
    const int64_t blocks = pic.width / 32;
    for (int64_t y = first; y < last; ++y) {
        const size_t row = pic.row(y);
        uint8_t* out = sink.at(y);
        for (int64_t b = 0; b < blocks; ++b) {
            uint64_t values[4];
            std::memcpy(values, pic.planar + row + static_cast<size_t>(b) * 32, 32);
            store_palette(out + static_cast<size_t>(b) * 96, values, *pic.rule);
        }
        convert_groups(pic, row, out, blocks * 4, 0);
    }
}

// Rows [first, last) of a plane picture, which share one palette.
RASTELLE_AVX2 void draw_span(const picture_rows& pic, const row_sink& sink, int64_t first, int64_t last) {
    const colour_rule& rule = *pic.rule;
    const int64_t blocks = pic.width / 32;  // whole blocks of 32 pixels in a row
    const bool true_colour = pic.planes >= 24;
    const bool holds = !true_colour && rule.holds;
    const bool few_colours = !true_colour && !holds && pic.planes <= 6;
    small_palette small;
    if (few_colours) make_small_palette(small, rule, pic.planes);
    for (int64_t y = first; y < last; ++y) {
        const size_t row = pic.row(y);
        uint8_t* out = sink.at(y);
        uint32_t held = 0;  // every row starts from black, not from palette entry 0
        for (int64_t b = 0; b < blocks; ++b) {
            const size_t column = row + static_cast<size_t>(b) * 4;
            uint8_t* dst = out + static_cast<size_t>(b) * 96;
            if (true_colour) {
                store_true_colour(dst, pic, column);
            } else if (few_colours) {
                store_small_palette(dst, gather32(pic, column, 0, pic.planes), small);
            } else if (!holds) {
                uint64_t values[4];
                split(gather32(pic, column, 0, pic.planes), values);
                store_palette(dst, values, rule);
            } else {
                uint64_t values[4];
                split(gather32(pic, column, 0, pic.planes), values);
                held = hold_and_modify(dst, values, 4, rule, held);
            }
        }
        convert_groups(pic, row, out, blocks * 4, held);
    }
}

}  // namespace

RASTELLE_AVX2 void draw_rgb_rows(const picture_rows& pic, const row_sink& sink, int64_t first, int64_t last) {
    // Red, green and blue to blue, green and red: four pixels (12 bytes) a shuffle. Each
    // load and store takes 16 bytes, so the loop stops where they would pass the row.
    const __m128i swap = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, -1, -1, -1, -1);
    for (int64_t y = first; y < last; ++y) {
        const uint8_t* src = pic.planar + pic.row(y);
        uint8_t* out = sink.at(y);
        int64_t x = 0;
        for (; x + 6 <= pic.width; x += 4) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * x));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * x), _mm_shuffle_epi8(v, swap));
        }
        for (; x < pic.width; ++x) {
            out[3 * x] = src[3 * x + 2];
            out[3 * x + 1] = src[3 * x + 1];
            out[3 * x + 2] = src[3 * x];
        }
    }
}

void draw_avx2(const picture_rows& pic, row_palette& rows, colour_rule& rule, const row_sink& sink,
               int64_t first, int64_t last) {
    if (pic.rgb) {
        draw_rgb_rows(pic, sink, first, last);
        return;
    }
    int64_t y = first;
    while (y < last) {
        start_row(rows, rule, y);
        // The palette holds until the row of the next change.
        const int64_t end = span_end(rows, y, last);
        if (pic.chunky) {
            draw_chunky_span(pic, sink, y, end);
        } else {
            draw_span(pic, sink, y, end);
        }
        y = end;
    }
}

}  // namespace rastelle
