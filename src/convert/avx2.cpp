// The AVX2 conversion path: 32 pixels at a time.
#include <immintrin.h>

#include "convert/cpu_x86.h"
#include "convert/rows.h"

namespace rastelle {

namespace {

#define RASTELLE_AVX2 RASTELLE_TARGET("avx2")

// The bits of four plane bytes as 32 bytes: byte p is 0xFF where pixel p's bit is set.
// Each byte is spread to its eight pixels, then compared with each pixel's bit.
RASTELLE_AVX2 inline __m256i bits32(const uint8_t* plane) {
    const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1,
                                            2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
    const __m256i bit = _mm256_set1_epi64x(0x0102040810204080);  // byte k: 0x80 >> k
    int32_t word = 0;
    std::memcpy(&word, plane, 4);
    const __m256i bytes = _mm256_shuffle_epi8(_mm256_set1_epi32(word), spread);
    return _mm256_cmpeq_epi8(_mm256_and_si256(bytes, bit), bit);
}

// The values of pixels 8 c0 .. 8 c0 + 31 in planes [first, first + count), count <= 8:
// byte p of the result is pixel 8 c0 + p.
RASTELLE_AVX2 inline __m256i gather32(const picture_rows& pic, size_t column, int64_t first,
                                      int64_t count) {
    __m256i values = _mm256_setzero_si256();
    for (int64_t l = 0; l < count; ++l) {
        const __m256i set = bits32(pic.planar + column + static_cast<size_t>(first + l) * pic.plane_stride);
        values = _mm256_or_si256(values,
                                 _mm256_and_si256(set, _mm256_set1_epi8(static_cast<char>(1 << l))));
    }
    return values;
}

// The alpha levels of the 32 pixels from byte column `column` of row y, whose values are
// `values` where the picture has a transparent colour.
RASTELLE_AVX2 inline __m256i alpha32(const picture_rows& pic, int64_t y, size_t column, __m256i values) {
    switch (pic.alpha.from) {
        case alpha_from::mask_plane:
            return bits32(pic.mask_row(y) + column);
        case alpha_from::alpha_planes:
            return gather32(pic, pic.row(y) + column, pic.alpha.top, 8);
        case alpha_from::transparent:
            return _mm256_andnot_si256(
                _mm256_cmpeq_epi8(values, _mm256_set1_epi8(static_cast<char>(pic.alpha.transparent))),
                _mm256_set1_epi8(-1));
        case alpha_from::bytes:
            return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pic.mask_row(y) + 8 * column));
        case alpha_from::opaque:
            break;
    }
    return _mm256_set1_epi8(-1);
}

// The alpha levels where pixels take four bytes; nothing to compute where they take three.
template <bool four>
RASTELLE_AVX2 inline __m256i alpha_if(const picture_rows& pic, int64_t y, size_t column, __m256i values) {
    if constexpr (four) return alpha32(pic, y, column, values);
    return _mm256_setzero_si256();
}

// Stores 32 packed colours as 96 bytes. Each 128-bit half of `quads` is four pixels,
// squeezed to 12 bytes; the pixels run through the low halves of the four registers, then
// through the high halves. Every store but the last writes four bytes more, which the next
// store overwrites, so nothing lands past the 96 bytes.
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

// Stores 32 pixels given as their bytes in the order written, byte p of each register
// being pixel p's: 96 bytes, or 128 with the alpha level after each pixel's three.
template <bool four>
RASTELLE_AVX2 inline void store_channels(uint8_t* dst, __m256i first, __m256i second, __m256i third,
                                         __m256i alpha) {
    const __m256i fourth = four ? alpha : _mm256_setzero_si256();
    // Within each 128-bit half: pixels 0-7 in the low unpacks, 8-15 in the high ones.
    const __m256i low = _mm256_unpacklo_epi8(first, second), high = _mm256_unpackhi_epi8(first, second);
    const __m256i low_end = _mm256_unpacklo_epi8(third, fourth), high_end = _mm256_unpackhi_epi8(third, fourth);
    // Halves: pixels 0-3 | 16-19, 4-7 | 20-23, 8-11 | 24-27, 12-15 | 28-31.
    const __m256i quads[4] = {_mm256_unpacklo_epi16(low, low_end), _mm256_unpackhi_epi16(low, low_end),
                              _mm256_unpacklo_epi16(high, high_end), _mm256_unpackhi_epi16(high, high_end)};
    if constexpr (four) {
        // The permute's selector must be a constant: low halves first, then high ones.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_permute2x128_si256(quads[0], quads[1], 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 32), _mm256_permute2x128_si256(quads[2], quads[3], 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 64), _mm256_permute2x128_si256(quads[0], quads[1], 0x31));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 96), _mm256_permute2x128_si256(quads[2], quads[3], 0x31));
    } else {
        store96(dst, quads);
    }
}

RASTELLE_AVX2 inline void split(__m256i v, uint64_t (&words)[4]) {
    words[0] = static_cast<uint64_t>(_mm256_extract_epi64(v, 0));
    words[1] = static_cast<uint64_t>(_mm256_extract_epi64(v, 1));
    words[2] = static_cast<uint64_t>(_mm256_extract_epi64(v, 2));
    words[3] = static_cast<uint64_t>(_mm256_extract_epi64(v, 3));
}

// 32 pixels through the palette: pixel 8g + p is byte p of values[g], and with four bytes a
// pixel byte p of alpha[g] its alpha level. Taking the bytes from words in registers, not
// from a vector just stored, avoids a stalled load.
template <bool four>
RASTELLE_AVX2 inline void store_palette(uint8_t* dst, const uint64_t (&values)[4], __m256i alpha,
                                        const colour_rule& rule) {
    uint64_t levels[4] = {};
    if constexpr (four) split(alpha, levels);
    for (size_t g = 0; g < 4; ++g) {
        uint32_t colours[8];
        for (size_t p = 0; p < 8; ++p) colours[p] = rule.set[(values[g] >> (8 * p)) & 0xFF];
        // The block's last group may end the row.
        if constexpr (four) {
            store_alpha(dst + 32 * g, colours, levels[g], 8);
        } else if (g < 3) {
            store_group(dst + 24 * g, colours);
        } else {
            store_tail(dst + 24 * g, colours, 8);
        }
    }
}

// True colour: the three guns gathered as three sets of 32 levels, in the order written.
template <bool four>
RASTELLE_AVX2 inline void store_true_colour(uint8_t* dst, const picture_rows& pic, size_t column, __m256i alpha) {
    const int64_t first_gun = pic.red_first ? 0 : 2;
    store_channels<four>(dst, gather32(pic, column, top_plane(pic, first_gun), 8),
                         gather32(pic, column, top_plane(pic, 1), 8),
                         gather32(pic, column, top_plane(pic, 2 - first_gun), 8), alpha);
}

// Up to 64 colours: each byte of a pixel has a table that fits four registers of 16
// entries, and byte shuffles look up 32 pixels at once; bits 4 and 5 of a value pick the
// register.
struct small_palette {
    __m256i channel[3][4];  // in the order the bytes are written
    int tables = 1;         // registers in use: 1, 2 or 4 for up to 16, 32 or 64 colours
};

RASTELLE_AVX2 inline __m256i both_halves(const uint8_t* table) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table)));
}

RASTELLE_AVX2 inline void make_small_palette(small_palette& t, const colour_rule& rule,
                                             int64_t planes) {
    uint8_t channel[3][256];
    split_channels(rule, channel);
    t.tables = planes <= 4 ? 1 : planes == 5 ? 2 : 4;
    for (size_t c = 0; c < 3; ++c) {
        for (size_t k = 0; k < 4; ++k) t.channel[c][k] = both_halves(channel[c] + 16 * k);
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

template <bool four>
RASTELLE_AVX2 inline void store_small_palette(uint8_t* dst, __m256i values, const small_palette& t,
                                              __m256i alpha) {
    // A blend takes the top bit of each byte: bits 4 and 5 of the values, moved there.
    const __m256i bit4 = _mm256_slli_epi16(values, 3), bit5 = _mm256_slli_epi16(values, 2);
    store_channels<four>(dst, look_up(t.channel[0], t.tables, values, bit4, bit5),
                         look_up(t.channel[1], t.tables, values, bit4, bit5),
                         look_up(t.channel[2], t.tables, values, bit4, bit5), alpha);
}

// Rows [first, last) of a chunky picture, which share one palette.
template <bool four>
RASTELLE_AVX2 void draw_chunky_span(const picture_rows& pic, const row_sink& sink, int64_t first, int64_t last) {
    const int64_t blocks = pic.width / 32;
    for (int64_t y = first; y < last; ++y) {
        const uint8_t* row = pic.planar + pic.row(y);
        uint8_t* out = sink.at(y);
        for (int64_t b = 0; b < blocks; ++b) {
            const uint8_t* at = row + static_cast<size_t>(b) * 32;
            uint64_t values[4];
            std::memcpy(values, at, 32);
            const __m256i alpha = alpha_if<four>(pic, y, static_cast<size_t>(b) * 4,
                                                 _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)));
            store_palette<four>(out + static_cast<size_t>(b) * 32 * pic.pixel_bytes(), values, alpha, *pic.rule);
        }
        convert_groups(pic, y, out, blocks * 4, 0);
    }
}

// Rows [first, last) of a plane picture, which share one palette.
template <bool four>
RASTELLE_AVX2 void draw_span(const picture_rows& pic, const row_sink& sink, int64_t first, int64_t last) {
    const colour_rule& rule = *pic.rule;
    const int64_t blocks = pic.width / 32;  // whole blocks of 32 pixels in a row
    const bool true_colour = pic.planes >= 24;
    const bool holds = !true_colour && rule.holds;
    const bool few_colours = !true_colour && !holds && pic.planes <= 6;
    small_palette small;
    if (few_colours) make_small_palette(small, rule, pic.planes);
    const __m256i none = _mm256_setzero_si256();
    for (int64_t y = first; y < last; ++y) {
        const size_t row = pic.row(y);
        uint8_t* out = sink.at(y);
        uint32_t held = 0;  // every row starts from black, not from palette entry 0
        for (int64_t b = 0; b < blocks; ++b) {
            const size_t offset = static_cast<size_t>(b) * 4;  // the block's byte column in the row
            const size_t column = row + offset;
            uint8_t* dst = out + static_cast<size_t>(b) * 32 * pic.pixel_bytes();
            if (true_colour) {
                store_true_colour<four>(dst, pic, column, alpha_if<four>(pic, y, offset, none));
                continue;
            }
            const __m256i values = gather32(pic, column, 0, pic.planes);
            const __m256i alpha = alpha_if<four>(pic, y, offset, values);
            if (few_colours) {
                store_small_palette<four>(dst, values, small, alpha);
                continue;
            }
            uint64_t words[4];
            split(values, words);
            if (!holds) {
                store_palette<four>(dst, words, alpha, rule);
            } else {
                uint64_t levels[4] = {};
                if constexpr (four) split(alpha, levels);
                held = hold_and_modify(dst, words, 4, rule, held, four ? levels : nullptr);
            }
        }
        convert_groups(pic, y, out, blocks * 4, held);
    }
}

}  // namespace

RASTELLE_AVX2 void draw_rgb_rows(const picture_rows& pic, const row_sink& sink, int64_t first, int64_t last) {
    const auto width = static_cast<size_t>(pic.width);
    // Red, green and blue to blue, green and red: four pixels (12 bytes) a shuffle. Each
    // load and store takes 16 bytes, so the loop stops where they would pass the row.
    const __m128i swap = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, -1, -1, -1, -1);
    // To four bytes a pixel: eight pixels a step, four from each 16-byte load, the alpha
    // level's byte left zero for the levels to fill.
    const __m256i widen = pic.red_first
                              ? _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,
                                                 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1)
                              : _mm256_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1,
                                                 2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    const size_t red = pic.red_first ? 0 : 2;
    for (int64_t y = first; y < last; ++y) {
        const uint8_t* src = pic.planar + pic.row(y);
        uint8_t* out = sink.at(y);
        if (!pic.four && pic.red_first) {
            std::memcpy(out, src, 3 * width);
            continue;
        }
        size_t x = 0;
        if (!pic.four) {
            for (; x + 6 <= width; x += 4) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * x));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * x), _mm_shuffle_epi8(v, swap));
            }
            for (; x < width; ++x) {
                out[3 * x] = src[3 * x + 2];
                out[3 * x + 1] = src[3 * x + 1];
                out[3 * x + 2] = src[3 * x];
            }
            continue;
        }
        const uint8_t* alpha = pic.alpha.from == alpha_from::bytes ? pic.mask_row(y) : nullptr;
        // The second load of a step reads up to byte 3x + 28 of the row.
        for (; x + 10 <= width; x += 8) {
            const __m256i v = _mm256_inserti128_si256(
                _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * x))),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * x + 12)), 1);
            const __m256i levels =
                alpha != nullptr
                    ? _mm256_slli_epi32(
                          _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(alpha + x))), 24)
                    : _mm256_set1_epi32(static_cast<int>(0xFF000000u));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * x),
                                _mm256_or_si256(_mm256_shuffle_epi8(v, widen), levels));
        }
        for (; x < width; ++x) {
            out[4 * x] = src[3 * x + red];
            out[4 * x + 1] = src[3 * x + 1];
            out[4 * x + 2] = src[3 * x + 2 - red];
            out[4 * x + 3] = alpha != nullptr ? alpha[x] : 255;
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
            pic.four ? draw_chunky_span<true>(pic, sink, y, end) : draw_chunky_span<false>(pic, sink, y, end);
        } else {
            pic.four ? draw_span<true>(pic, sink, y, end) : draw_span<false>(pic, sink, y, end);
        }
        y = end;
    }
}

}  // namespace rastelle
