// FORM DEEP and TVPP, TVPaint's true colour pictures: pixels of the elements DPEL lists,
// stored plain, in runs of whole pixels, or as nibble deltas per row and element.
#include <algorithm>
#include <array>
#include <string>

#include "iff/ilbm.h"

namespace {

// Where a pixel's elements go. Only the elements that give red, green, blue (0, 1, 2) or
// alpha (3) are kept, the last of each kind, as a later one would overwrite an earlier one:
// a pixel may list any number of elements, and memory must follow the picture, not them.
struct pixel_layout {
    std::array<int64_t, 4> source{-1, -1, -1, -1};  // per target: its element, or -1
    std::array<int64_t, 4> offset{};                 // per target: its first byte within the pixel
    std::vector<int64_t> target;                     // per element: where it goes, or -1
    int64_t bytes = 0;                               // of a whole pixel
};

// The layout, or a refusal's reason: elements are 8 or 16 bits (16 give their high
// byte), and red, green and blue must all be there.
std::string lay_out(const deep_layout& deep, pixel_layout& out) {
    out.target.reserve(deep.elements.size());
    for (const deep_element& e : deep.elements) {
        if (e.bits != 8 && e.bits != 16) {
            return "DEEP elements of " + std::to_string(e.bits) + " bits are not supported";
        }
        int64_t target = -1;
        if (e.type >= 1 && e.type <= 3) target = e.type - 1;
        if (e.type == 4 || e.type == 17) target = 3;
        if (target >= 0) {
            const auto t = static_cast<size_t>(target);
            // An earlier element of the same kind gives nothing any more.
            if (out.source[t] >= 0) out.target[static_cast<size_t>(out.source[t])] = -1;
            out.source[t] = std::ssize(out.target);
            out.offset[t] = out.bytes;
        }
        out.target.push_back(target);
        out.bytes += e.bits / 8;
    }
    if (out.source[0] < 0 || out.source[1] < 0 || out.source[2] < 0) {
        return "a DEEP pixel without red, green and blue elements";
    }
    return {};
}

struct pixel_writer {
    std::span<uint8_t> rgb;
    std::span<uint8_t> mask;
    const pixel_layout* layout = nullptr;
    int64_t pixels = 0;  // in the picture
    int64_t done = 0;

    // Places n copies of the pixel whose bytes start at `from` (all of them inside), each
    // target's byte at layout->offset from it.
    void put(const uint8_t* from, int64_t n) { put(from, n, layout->offset); }
    void put(const uint8_t* from, int64_t n, const std::array<int64_t, 4>& offset) {
        n = std::min(n, pixels - done);
        const bool alpha = layout->source[3] >= 0 && !mask.empty();
        for (int64_t k = 0; k < n; ++k, ++done) {
            for (size_t t = 0; t < 3; ++t) rgb[static_cast<size_t>(3 * done) + t] = from[offset[t]];
            if (alpha) mask[static_cast<size_t>(done)] = from[offset[3]];
        }
    }
};

// Compression 0: pixels one after another.
void unpack_plain(std::span<const uint8_t> data, pixel_writer& out) {
    const int64_t size = out.layout->bytes;
    for (int64_t i = 0; i + size <= std::ssize(data) && out.done < out.pixels; i += size) {
        out.put(data.data() + i, 1);
    }
}

// Compression 1: a signed byte n, then n + 1 literal pixels (n >= 0) or one pixel
// repeated 1 - n times (n < 0); -128 does nothing. Runs go on across rows.
void unpack_runs(std::span<const uint8_t> data, pixel_writer& out) {
    const int64_t size = out.layout->bytes;
    const int64_t end = std::ssize(data);
    int64_t i = 0;
    while (i < end && out.done < out.pixels) {
        const auto n = static_cast<int8_t>(data[static_cast<size_t>(i++)]);
        if (n == -128) continue;
        if (n >= 0) {
            for (int64_t k = 0; k <= n && i + size <= end; ++k, i += size) out.put(data.data() + i, 1);
            if (i + size > end) break;
        } else {
            if (i + size > end) break;
            out.put(data.data() + i, 1 - int64_t{n});
            i += size;
        }
    }
}

// Compression 5: for each row and each element in turn, from value 0 on a byte boundary,
// nibbles high first. A nibble's delta d from the table: if d != 0 the value grows by d
// and one pixel takes it; if 0, the next nibble k repeats the value k + 1 times.
void unpack_deltas(std::span<const uint8_t> data, const deep_layout& deep, const bitmap_header& header,
                   pixel_writer& out) {
    const int64_t end = std::ssize(data);
    const int64_t width = header.width;
    // Red, green, blue and alpha a pixel: the elements that give nothing are decoded to
    // keep the stream's place, and dropped.
    constexpr std::array<int64_t, 4> slots{0, 1, 2, 3};
    std::vector<uint8_t> row(static_cast<size_t>(width * 4));
    int64_t i = 0;
    for (int64_t y = 0; y < header.height && i < end; ++y) {
        std::fill(row.begin(), row.end(), uint8_t{0});
        for (size_t e = 0; e < deep.elements.size(); ++e) {
            int64_t nibble = 0;  // nibbles read in this element's stretch
            auto next = [&]() -> int64_t {
                const int64_t at = i + nibble / 2;
                if (at >= end) return -1;
                const uint8_t b = data[static_cast<size_t>(at)];
                return nibble++ % 2 == 0 ? b >> 4 : b & 0xF;
            };
            uint8_t value = 0;
            const int64_t target = out.layout->target[e];
            for (int64_t x = 0; x < width;) {
                const int64_t code = next();
                if (code < 0) break;
                const int64_t d = deep.deltas[static_cast<size_t>(code)];
                int64_t repeat = 1;
                if (d != 0) {
                    value = static_cast<uint8_t>(value + d);
                } else {
                    const int64_t k = next();
                    if (k < 0) break;
                    repeat = k + 1;
                }
                for (int64_t r = 0; r < repeat && x < width; ++r, ++x) {
                    if (target >= 0) row[static_cast<size_t>(x * 4 + target)] = value;
                }
            }
            i += (nibble + 1) / 2;
        }
        for (int64_t x = 0; x < width; ++x) out.put(row.data() + x * 4, 1, slots);
    }
}

}  // namespace

std::optional<int64_t> unpack_deep(std::span<const uint8_t> body, int64_t body_size,
                                   const bitmap_header& header, const deep_layout& deep,
                                   std::span<uint8_t> rgb, std::span<uint8_t> mask, report& said) {
    const int64_t c = header.compression;
    if (c != 0 && c != 1 && c != 5) {
        fail(said, RASTELLE_E_COMPRESSION,
             "DEEP compression " + std::to_string(c) + (c == 2 || c == 3 ? " (Huffman)" : c == 4 ? " (JPEG)" : "") +
                 " is not supported");
        return std::nullopt;
    }
    pixel_layout layout;
    const std::string refused = lay_out(deep, layout);
    if (!refused.empty()) {
        fail(said, RASTELLE_E_UNSUPPORTED, refused);
        return std::nullopt;
    }
    if (!mask.empty()) std::fill(mask.begin(), mask.end(), uint8_t{255});
    pixel_writer out{.rgb = rgb, .mask = mask, .layout = &layout, .pixels = header.width * header.height};
    // Nothing past the DBOD, nor past the bytes the file holds: missing pixels are black.
    const auto data = body.first(static_cast<size_t>(std::min(std::ssize(body), body_size)));
    note(said, c == 0 ? RASTELLE_EVENT_NOT_COMPRESSED : RASTELLE_EVENT_DECOMPRESSING);
    if (c == 0) unpack_plain(data, out);
    if (c == 1) unpack_runs(data, out);
    if (c == 5) unpack_deltas(data, deep, header, out);
    return 3 * out.done;
}
