// FORM DEEP and TVPP, TVPaint's true colour pictures: pixels of the elements DPEL lists,
// stored plain, in runs of whole pixels, or as nibble deltas per row and element.
#include <algorithm>
#include <array>
#include <string>

#include "iff/ilbm.h"

namespace rastelle {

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

// Nothing past the DBOD, nor past the bytes the file holds.
std::span<const uint8_t> held_data(std::span<const uint8_t> body, int64_t body_size) {
    return body.first(static_cast<size_t>(std::clamp<int64_t>(body_size, 0, std::ssize(body))));
}

// Where a band's pixels go: `total` of them, red, green and blue into `rgb` and, when
// `mask` is given, alpha into it (opaque without an alpha element).
struct band_writer {
    std::span<uint8_t> rgb;
    std::span<uint8_t> mask;
    const pixel_layout* layout = nullptr;
    int64_t total = 0;
    int64_t done = 0;

    // Places n copies of the pixel whose bytes start at `from` (all of them inside).
    void put(const uint8_t* from, int64_t n) {
        n = std::min(n, total - done);
        const std::array<int64_t, 4>& offset = layout->offset;
        for (int64_t k = 0; k < n; ++k) {
            for (size_t t = 0; t < 3; ++t) rgb[static_cast<size_t>(3 * (done + k)) + t] = from[offset[t]];
        }
        if (!mask.empty()) {
            const uint8_t alpha = layout->source[3] >= 0 ? from[offset[3]] : uint8_t{255};
            std::fill_n(mask.begin() + done, n, alpha);
        }
        done += n;
    }
    // Where the data has run out, the pixels are black and opaque.
    void finish() {
        std::fill(rgb.begin() + 3 * done, rgb.begin() + 3 * total, uint8_t{0});
        if (!mask.empty()) std::fill(mask.begin() + done, mask.begin() + total, uint8_t{255});
        done = total;
    }
};

// Compression 0: pixels one after another, so a row starts at its first pixel's bytes.
int64_t index_plain(std::span<const uint8_t> data, const bitmap_header& header, int64_t size,
                    std::vector<resume_point>& rows) {
    const int64_t given = std::min(header.width * header.height, std::ssize(data) / size);
    // Only rows that start inside the data, so the offset stays below its size.
    for (int64_t y = 0; y * header.width < given; ++y) {
        rows[static_cast<size_t>(y)] = {.at = y * header.width * size};
    }
    return given;
}

void unpack_plain(std::span<const uint8_t> data, resume_point start, band_writer& out) {
    const int64_t size = out.layout->bytes;
    for (int64_t i = start.at; i >= 0 && i + size <= std::ssize(data) && out.done < out.total; i += size) {
        out.put(data.data() + i, 1);
    }
}

// Compression 1: a signed byte n, then n + 1 literal pixels (n >= 0) or one pixel
// repeated 1 - n times (n < 0); -128 does nothing. Runs go on across rows, so a row
// starts at the run that gives its first pixel. Calls given(run, done, count) for each run:
// the offset of its control byte, the pixels before it, and the pixels it gives (the last
// run cut short by the end of the data); returns the pixels of all runs, no more than `pixels`.
template <class Given>
int64_t walk_runs(std::span<const uint8_t> data, int64_t size, int64_t pixels, Given&& given) {
    const int64_t end = std::ssize(data);
    int64_t i = 0;
    int64_t done = 0;
    while (i < end && done < pixels) {
        const int64_t run = i;
        const auto n = static_cast<int8_t>(data[static_cast<size_t>(i++)]);
        if (n == -128) continue;
        int64_t count = 0;
        if (n >= 0) {
            count = std::min(int64_t{n} + 1, (end - i) / size);
            i += count * size;
        } else if (i + size <= end) {
            count = 1 - int64_t{n};
            i += size;
        }
        count = std::min(count, pixels - done);
        given(run, done, count);
        done += count;
        // Not a whole pixel left: no later run gives one.
        if (i + size > end) break;
    }
    return done;
}

int64_t index_runs(std::span<const uint8_t> data, const bitmap_header& header, int64_t size,
                   std::vector<resume_point>& rows) {
    const int64_t width = header.width;
    int64_t y = 0;  // the first row whose start no run has given yet
    return walk_runs(data, size, width * header.height, [&](int64_t run, int64_t done, int64_t count) {
        for (; y * width < done + count; ++y) rows[static_cast<size_t>(y)] = {.at = run, .skip = y * width - done};
    });
}

void unpack_runs(std::span<const uint8_t> data, resume_point start, band_writer& out) {
    const int64_t size = out.layout->bytes;
    const int64_t end = std::ssize(data);
    int64_t i = start.at;
    int64_t skip = start.skip;  // pixels of the first run that belong to earlier rows
    while (i >= 0 && i < end && out.done < out.total) {
        const auto n = static_cast<int8_t>(data[static_cast<size_t>(i++)]);
        if (n == -128) continue;
        if (n >= 0) {
            const int64_t from = std::clamp<int64_t>(skip, 0, int64_t{n} + 1);
            i += from * size;
            for (int64_t k = from; k <= n && i + size <= end && out.done < out.total; ++k, i += size) {
                out.put(data.data() + i, 1);
            }
        } else {
            if (i + size > end) break;
            out.put(data.data() + i, 1 - int64_t{n} - std::clamp<int64_t>(skip, 0, 1 - int64_t{n}));
            i += size;
        }
        skip = 0;
        if (i + size > end) break;
    }
}

// Compression 5: for each row and each element in turn, from value 0 on a byte boundary,
// nibbles high first. A nibble's delta d from the table: if d != 0 the value grows by d
// and one pixel takes it; if 0, the next nibble k repeats the value k + 1 times. A row
// starts where the one before it ends.
//
// One element's stretch of a row, starting at byte `i`: calls set(x, n, value) for the n
// pixels from x that each code gives, and returns where the next stretch starts.
template <class Set>
int64_t delta_stretch(std::span<const uint8_t> data, int64_t i, int64_t width, const deep_layout& deep, Set&& set) {
    const int64_t end = std::ssize(data);
    int64_t nibble = 0;  // nibbles read in this stretch
    auto next = [&]() -> int64_t {
        const int64_t at = i + nibble / 2;
        if (at >= end) return -1;
        const uint8_t b = data[static_cast<size_t>(at)];
        return nibble++ % 2 == 0 ? b >> 4 : b & 0xF;
    };
    uint8_t value = 0;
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
            repeat = std::min(k + 1, width - x);
        }
        set(x, repeat, value);
        x += repeat;
    }
    return i + (nibble + 1) / 2;
}

int64_t index_deltas(std::span<const uint8_t> data, const deep_layout& deep, const bitmap_header& header,
                     std::vector<resume_point>& rows) {
    // Rows without pixels hold nothing to find.
    if (header.width <= 0) return 0;
    const int64_t end = std::ssize(data);
    int64_t i = 0;
    int64_t y = 0;
    for (; y < header.height && i < end; ++y) {
        rows[static_cast<size_t>(y)] = {.at = i};
        for (size_t e = 0; e < deep.elements.size(); ++e) {
            i = delta_stretch(data, i, header.width, deep, [](int64_t, int64_t, uint8_t) {});
        }
    }
    // A row the data reaches gives all its pixels, those it runs out before as 0.
    return y * header.width;
}

// The band's rows each from its own start; the elements that give nothing are decoded to
// keep the stream's place, and dropped.
void unpack_deltas(std::span<const uint8_t> data, const deep_layout& deep, const bitmap_header& header,
                   std::span<const resume_point> starts, band_writer& out) {
    const int64_t width = header.width;
    const bool alpha = out.layout->source[3] >= 0 && !out.mask.empty();
    for (const resume_point start : starts) {
        // Rows start further on, so once one lies past the data's end so do the rest.
        if (start.at < 0 || start.at >= std::ssize(data)) break;
        const int64_t x0 = out.done;
        uint8_t* rgb = out.rgb.data() + 3 * x0;
        std::fill_n(rgb, 3 * width, uint8_t{0});
        if (!out.mask.empty()) std::fill_n(out.mask.begin() + x0, width, alpha ? uint8_t{0} : uint8_t{255});
        int64_t i = start.at;
        for (size_t e = 0; e < deep.elements.size(); ++e) {
            const int64_t target = out.layout->target[e];
            if (target < 0) {
                i = delta_stretch(data, i, width, deep, [](int64_t, int64_t, uint8_t) {});
            } else if (target < 3) {
                i = delta_stretch(data, i, width, deep, [&](int64_t x, int64_t n, uint8_t value) {
                    for (int64_t k = x; k < x + n; ++k) rgb[3 * k + target] = value;
                });
            } else {
                i = delta_stretch(data, i, width, deep, [&](int64_t x, int64_t n, uint8_t value) {
                    if (alpha) std::fill_n(out.mask.begin() + x0 + x, n, value);
                });
            }
        }
        out.done = x0 + width;
    }
}

// Refuses what cannot be shown, with its message; else the layout of its pixels.
std::optional<pixel_layout> check_deep(const bitmap_header& header, const deep_layout& deep, report& said) {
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
    return layout;
}

}  // namespace

std::optional<int64_t> index_deep(std::span<const uint8_t> body, int64_t body_size, const bitmap_header& header,
                                  const deep_layout& deep, std::vector<resume_point>& rows, report& said) {
    const std::optional<pixel_layout> layout = check_deep(header, deep, said);
    if (!layout) return std::nullopt;
    const int64_t c = header.compression;
    note(said, c == 0 ? RASTELLE_EVENT_NOT_COMPRESSED : RASTELLE_EVENT_DECOMPRESSING);
    const auto data = held_data(body, body_size);
    // Rows the data never reaches start past its end.
    rows.assign(static_cast<size_t>(std::max<int64_t>(header.height, 0)), resume_point{.at = std::ssize(data)});
    int64_t pixels = 0;
    if (c == 0) pixels = index_plain(data, header, layout->bytes, rows);
    if (c == 1) pixels = index_runs(data, header, layout->bytes, rows);
    if (c == 5) pixels = index_deltas(data, deep, header, rows);
    return 3 * pixels;
}

void unpack_deep_rows(std::span<const uint8_t> body, int64_t body_size, const bitmap_header& header,
                      const deep_layout& deep, std::span<const resume_point> rows, int64_t first, int64_t count,
                      std::span<uint8_t> rgb, std::span<uint8_t> mask) {
    const int64_t n = true_colour_band_rows(header, rows, first, count, rgb, mask);
    if (n * header.width <= 0) return;
    const auto data = held_data(body, body_size);
    const std::span<const resume_point> band = rows.subspan(static_cast<size_t>(first), static_cast<size_t>(n));
    band_writer out{.rgb = rgb, .mask = mask, .total = n * header.width};
    pixel_layout layout;
    // Laying out a pixel takes a step per element: a band the data never reaches skips it.
    const bool reached = band.front().at >= 0 && band.front().at < std::ssize(data);
    if (reached && lay_out(deep, layout).empty()) {
        out.layout = &layout;
        if (header.compression == 0) unpack_plain(data, band.front(), out);
        if (header.compression == 1) unpack_runs(data, band.front(), out);
        if (header.compression == 5) unpack_deltas(data, deep, header, band, out);
    }
    out.finish();
}

std::optional<int64_t> unpack_deep(std::span<const uint8_t> body, int64_t body_size,
                                   const bitmap_header& header, const deep_layout& deep,
                                   std::span<uint8_t> rgb, std::span<uint8_t> mask, report& said) {
    std::vector<resume_point> rows;
    const std::optional<int64_t> written = index_deep(body, body_size, header, deep, rows, said);
    if (written) unpack_deep_rows(body, body_size, header, deep, rows, 0, header.height, rgb, mask);
    return written;
}

}  // namespace rastelle
