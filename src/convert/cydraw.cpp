#include <immintrin.h>

#include <array>
#include <cstring>

#include "convert/convert.h"

namespace {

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
constexpr std::array<uint64_t, 256> spread = make_spread();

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

// A pixel's colour is (held & keep[v]) | set[v], held being the colour of the pixel
// before it in the row, packed as blue | green << 8 | red << 16. Palette pixels
// keep nothing; Hold And Modify pixels keep two channels and set the third.
struct colour_rule {
    std::array<uint32_t, 256> keep{};
    std::array<uint32_t, 256> set{};
    bool holds = false;  // Hold And Modify: some pixels keep part of the one before
};

inline uint32_t next_colour(const colour_rule& rule, uint32_t held, size_t v) {
    return (held & rule.keep[v]) | rule.set[v];
}

uint32_t packed(palette_entry colour) {
    return uint32_t{colour.blue} | uint32_t{colour.green} << 8 | uint32_t{colour.red} << 16;
}

colour_rule make_rule(int64_t planes) {
    colour_rule rule;
    for (unsigned v = 0; v < 256; ++v) rule.set[v] = packed(palette[v]);
    if (!ham_mode || (planes != 6 && planes != 8)) return rule;
    rule.holds = true;
    // HAM6 widens a 4-bit level by repeating it (0x0F gives 255); HAM8 shifts a
    // 6-bit level left two places (0x3F gives 252).
    unsigned control_shift = planes == 6 ? 4 : 6;
    unsigned level_mask = (1u << control_shift) - 1;
    unsigned values = 1u << planes;
    for (unsigned v = 0; v < values; ++v) {
        unsigned level = v & level_mask;
        uint32_t k = planes == 6 ? level * 17 : level << 2;
        switch (v >> control_shift) {
            case 1: rule.keep[v] = 0xFFFF00; rule.set[v] = k; break;        // blue
            case 2: rule.keep[v] = 0x00FFFF; rule.set[v] = k << 16; break;  // red
            case 3: rule.keep[v] = 0xFF00FF; rule.set[v] = k << 8; break;   // green
            default: break;                                                 // palette
        }
    }
    return rule;
}

inline void store(uint8_t* dst, uint32_t colour) {
    dst[0] = static_cast<uint8_t>(colour);
    dst[1] = static_cast<uint8_t>(colour >> 8);
    dst[2] = static_cast<uint8_t>(colour >> 16);
}

// Eight pixels as four-byte stores: each one's fourth byte is overwritten by the
// next pixel, and the eighth's by the next group, so this is only for groups
// that are not the last of their row.
inline void store_group(uint8_t* dst, const uint32_t (&colours)[8]) {
    for (size_t p = 0; p < 8; ++p) std::memcpy(dst + 3 * p, &colours[p], 4);
}

inline void store_tail(uint8_t* dst, const uint32_t (&colours)[8], int64_t count) {
    for (int64_t p = 0; p < count; ++p) store(dst + 3 * p, colours[p]);
}

// What every row of a picture shares.
struct picture_rows {
    const uint8_t* planar = nullptr;
    size_t e = 0;           // bytes per plane row
    size_t row_stride = 0;  // planar bytes per picture row
    int64_t planes = 0;
    int64_t groups = 0;      // byte columns holding pixels
    int64_t last_count = 0;  // pixels in the last column
    int64_t width = 0;
    const colour_rule* rule = nullptr;
};

// Byte columns [first, groups) of the row at planar offset `row`, in portable code.
void convert_columns(const picture_rows& pic, size_t row, uint8_t* out, int64_t first,
                     uint32_t held) {
    const size_t e = pic.e;
    const int64_t planes = pic.planes;
    const bool true_colour = planes >= 24;
    const int64_t low_planes = planes < 8 ? planes : 8;
    for (int64_t c = first; c < pic.groups; ++c) {
        const size_t column = row + static_cast<size_t>(c);
        uint32_t colours[8];
        if (true_colour) {
            uint64_t red = gather(pic.planar, column, e, 0, 8);
            uint64_t green = gather(pic.planar, column, e, 8, 8);
            uint64_t blue = gather(pic.planar, column, e, 16, 8);
            for (unsigned p = 0; p < 8; ++p) {
                colours[p] = static_cast<uint32_t>((blue >> (8 * p)) & 0xFF) |
                             static_cast<uint32_t>((green >> (8 * p)) & 0xFF) << 8 |
                             static_cast<uint32_t>((red >> (8 * p)) & 0xFF) << 16;
            }
        } else {
            uint64_t values = gather(pic.planar, column, e, 0, low_planes);
            // Values of 256 and more have no palette entry: they show black.
            uint64_t beyond = 0;
            for (int64_t l = 8; l < planes; ++l) {
                beyond |= spread[pic.planar[column + static_cast<size_t>(l) * e]];
            }
            for (unsigned p = 0; p < 8; ++p) {
                auto v = static_cast<size_t>((values >> (8 * p)) & 0xFF);
                held = next_colour(*pic.rule, held, v);
                colours[p] = ((beyond >> (8 * p)) & 0xFF) ? 0 : held;
            }
        }
        uint8_t* dst = out + static_cast<size_t>(c) * 24;
        if (c + 1 < pic.groups) {
            store_group(dst, colours);
        } else {
            store_tail(dst, colours, pic.last_count);
        }
    }
}

// AVX-512 with VBMI and GFNI: 64 pixels (eight byte columns) at a time. Eight plane
// bytes per column are put side by side with one byte permute, and one affine
// transform over GF(2) transposes each column's 8 x 8 bit matrix into eight pixel
// values. Palette look-ups are byte permutes over the table of each channel.
#define RASTELLE_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi,gfni")))

struct avx512_tables {
    __m512i blue[4], green[4], red[4];  // palette channels, 64 entries a register
    __m512i transpose;                  // byte permute: planes x columns to columns x planes
    __m512i bg_index[3], r_index[3];    // interleaving of blue, green, red into 192 bytes
    __mmask64 r_mask[3];
};

RASTELLE_AVX512 avx512_tables make_avx512_tables(const colour_rule& rule) {
    avx512_tables t;
    alignas(64) uint8_t channel[3][256];
    for (size_t v = 0; v < 256; ++v) {
        channel[0][v] = static_cast<uint8_t>(rule.set[v]);
        channel[1][v] = static_cast<uint8_t>(rule.set[v] >> 8);
        channel[2][v] = static_cast<uint8_t>(rule.set[v] >> 16);
    }
    for (size_t k = 0; k < 4; ++k) {
        t.blue[k] = _mm512_load_si512(channel[0] + 64 * k);
        t.green[k] = _mm512_load_si512(channel[1] + 64 * k);
        t.red[k] = _mm512_load_si512(channel[2] + 64 * k);
    }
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
    return t;
}

// The values of pixels 8 c0 .. 8 c0 + 63 in planes [first, first + count), count <= 8:
// byte p of the result is pixel 8 c0 + p.
RASTELLE_AVX512 inline __m512i gather64(const picture_rows& pic, size_t column, int64_t first,
                                        int64_t count, const avx512_tables& t) {
    uint64_t q[8] = {};
    for (int64_t l = 0; l < count; ++l) {
        std::memcpy(&q[l], pic.planar + column + static_cast<size_t>(first + l) * pic.e, 8);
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

RASTELLE_AVX512 void cydraw_avx512(const picture_rows& pic, uint8_t* bgr, size_t s,
                                   int64_t height) {
    const avx512_tables t = make_avx512_tables(*pic.rule);
    const int64_t blocks = pic.width / 64;  // whole blocks of 64 pixels in a row
    const bool true_colour = pic.planes >= 24;
    const bool holds = !true_colour && pic.rule->holds;
    for (int64_t y = 0; y < height; ++y) {
        const size_t row = static_cast<size_t>(y) * pic.row_stride;
        uint8_t* out = bgr + static_cast<size_t>(height - 1 - y) * s;
        uint32_t held = 0;  // every row starts from black, not from palette entry 0
        for (int64_t b = 0; b < blocks; ++b) {
            const size_t column = row + static_cast<size_t>(b) * 8;
            uint8_t* dst = out + static_cast<size_t>(b) * 192;
            if (true_colour) {
                store192(dst, gather64(pic, column, 16, 8, t), gather64(pic, column, 8, 8, t),
                         gather64(pic, column, 0, 8, t), t);
            } else if (!holds) {
                __m512i values = gather64(pic, column, 0, pic.planes, t);
                store192(dst, look_up(t.blue, values), look_up(t.green, values),
                         look_up(t.red, values), t);
            } else {
                // Hold And Modify: each pixel depends on the one before it.
                alignas(64) uint8_t values[64];
                _mm512_store_si512(values, gather64(pic, column, 0, pic.planes, t));
                for (size_t g = 0; g < 8; ++g) {
                    uint32_t colours[8];
                    for (size_t p = 0; p < 8; ++p) {
                        held = next_colour(*pic.rule, held, values[8 * g + p]);
                        colours[p] = held;
                    }
                    // The block's last group may end the row.
                    if (g < 7) {
                        store_group(dst + 24 * g, colours);
                    } else {
                        store_tail(dst + 24 * g, colours, 8);
                    }
                }
            }
        }
        convert_columns(pic, row, out, blocks * 8, held);
    }
}

bool avx512_usable() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("gfni");
}

}  // namespace

bool path_supported(convert_path path) {
    static const bool avx512 = avx512_usable();
    return path == convert_path::portable || avx512;
}

void cydraw_on(convert_path path, std::span<const uint8_t> planar, std::span<uint8_t> bgr,
               int64_t width, int64_t height, int64_t planes) {
    if (width <= 0) return;
    const colour_rule rule = make_rule(planes);
    picture_rows pic{.planar = planar.data(),
                     .e = static_cast<size_t>(needed(width)),
                     .row_stride = static_cast<size_t>(planes * needed(width)),
                     .planes = planes,
                     .groups = (width + 7) / 8,
                     .last_count = width - ((width + 7) / 8 - 1) * 8,
                     .width = width,
                     .rule = &rule};
    const auto s = static_cast<size_t>(byte_width(width));
    // Pictures of 9 to 23 planes, rare as they are, stay on the portable path.
    if (path == convert_path::avx512 && path_supported(path) && (planes <= 8 || planes >= 24)) {
        cydraw_avx512(pic, bgr.data(), s, height);
        return;
    }
    for (int64_t y = 0; y < height; ++y) {
        convert_columns(pic, static_cast<size_t>(y) * pic.row_stride,
                        bgr.data() + static_cast<size_t>(height - 1 - y) * s, 0, 0);
    }
}

void cydraw(std::span<const uint8_t> planar, std::span<uint8_t> bgr, int64_t width,
            int64_t height, int64_t planes) {
    static const convert_path best =
        path_supported(convert_path::avx512) ? convert_path::avx512 : convert_path::portable;
    cydraw_on(best, planar, bgr, width, height, planes);
}
