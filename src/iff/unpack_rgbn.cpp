// FORM RGBN and RGB8, the true colour pictures of Impulse's renderers: one stream of run
// entries, a colour and a count each, filling the picture left to right, top to bottom.
#include <algorithm>

#include "iff/ilbm.h"

namespace rastelle {

namespace {

struct run_entry {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    bool genlock = false;
    int64_t count = 0;
    int64_t next = 0;  // where the entry after it starts
};

// The entry at `i`, when a whole one starts there before `limit`.
inline bool read_entry(std::span<const uint8_t> body, int64_t limit, int64_t i, bool eight, run_entry& e) {
    const int64_t entry_bytes = eight ? 4 : 2;
    if (i < 0 || i > limit - entry_bytes) return false;
    auto byte = [&](int64_t k) { return body[static_cast<size_t>(k)]; };
    if (eight) {
        e.red = byte(i);
        e.green = byte(i + 1);
        e.blue = byte(i + 2);
        e.genlock = byte(i + 3) & 0x80;
        e.count = byte(i + 3) & 0x7F;
    } else {
        // RRRR GGGG BBBB g ccc; 4-bit guns widen by repeating them (0xF gives 255).
        const int64_t word = be16(body, i);
        e.red = static_cast<uint8_t>((word >> 12 & 0xF) * 17);
        e.green = static_cast<uint8_t>((word >> 8 & 0xF) * 17);
        e.blue = static_cast<uint8_t>((word >> 4 & 0xF) * 17);
        e.genlock = word & 0x8;
        e.count = word & 0x7;
    }
    i += entry_bytes;
    // A count of 0: the next byte holds it, and if that is 0 too, the next word.
    if (e.count == 0 && i < limit) e.count = byte(i++);
    if (e.count == 0 && i + 2 <= limit) {
        e.count = be16(body, i);
        i += 2;
    }
    e.next = i;
    return true;
}

// Nothing past the BODY, nor past the bytes the file holds.
int64_t data_limit(std::span<const uint8_t> body, int64_t body_size) {
    return std::max<int64_t>(std::min(std::ssize(body), body_size), 0);
}

}  // namespace

int64_t index_rgbn(std::span<const uint8_t> body, int64_t body_size, const bitmap_header& header,
                   std::vector<resume_point>& rows) {
    const int64_t limit = data_limit(body, body_size);
    const int64_t width = header.width;
    const int64_t pixels = width * header.height;
    const bool eight = header.kind == picture_kind::rgb8;
    // Rows the data never reaches start where no entry fits.
    rows.assign(static_cast<size_t>(std::max<int64_t>(header.height, 0)), resume_point{.at = limit});
    int64_t i = 0;
    int64_t done = 0;
    int64_t y = 0;  // the first row whose start no entry has given yet
    run_entry e;
    while (done < pixels && read_entry(body, limit, i, eight, e)) {
        // Run pixels past the picture are dropped.
        const int64_t count = std::min(e.count, pixels - done);
        for (; y * width < done + count; ++y) rows[static_cast<size_t>(y)] = {.at = i, .skip = y * width - done};
        done += count;
        i = e.next;
    }
    return 3 * done;
}

void unpack_rgbn_rows(std::span<const uint8_t> body, int64_t body_size, const bitmap_header& header,
                      std::span<const resume_point> rows, int64_t first, int64_t count,
                      std::span<uint8_t> rgb, std::span<uint8_t> mask) {
    const int64_t total = true_colour_band_rows(header, rows, first, count, rgb, mask) * header.width;
    if (total <= 0) return;
    const int64_t limit = data_limit(body, body_size);
    const bool eight = header.kind == picture_kind::rgb8;
    const resume_point start = rows[static_cast<size_t>(first)];
    int64_t i = start.at;
    int64_t skip = start.skip;  // pixels of the first entry that belong to earlier rows
    // Opaque unless a run's genlock bit says otherwise, as where the data has run out.
    if (!mask.empty()) std::fill_n(mask.begin(), total, uint8_t{255});
    int64_t done = 0;
    run_entry e;
    while (done < total && read_entry(body, limit, i, eight, e)) {
        const int64_t n = std::min(e.count - std::clamp<int64_t>(skip, 0, e.count), total - done);
        skip = 0;
        uint8_t* dst = rgb.data() + 3 * done;
        for (int64_t k = 0; k < n; ++k, dst += 3) {
            dst[0] = e.red;
            dst[1] = e.green;
            dst[2] = e.blue;
        }
        if (!mask.empty() && e.genlock) std::fill_n(mask.begin() + done, n, uint8_t{0});
        done += n;
        i = e.next;
    }
    // Where the data has run out, the pixels are black.
    std::fill(rgb.begin() + 3 * done, rgb.begin() + 3 * total, uint8_t{0});
}

int64_t unpack_rgbn(std::span<const uint8_t> body, int64_t body_size, const bitmap_header& header,
                    std::span<uint8_t> rgb, std::span<uint8_t> mask) {
    std::vector<resume_point> rows;
    const int64_t written = index_rgbn(body, body_size, header, rows);
    unpack_rgbn_rows(body, body_size, header, rows, 0, header.height, rgb, mask);
    return written;
}

// How many rows of [first, first + count) to write: those in the picture and in `rows`, no more
// than the buffers hold. None when the band starts outside the picture.
int64_t true_colour_band_rows(const bitmap_header& header, std::span<const resume_point> rows, int64_t first,
                              int64_t count, std::span<uint8_t> rgb, std::span<uint8_t> mask) {
    const int64_t height = std::min(header.height, std::ssize(rows));
    if (first < 0 || first >= height || count <= 0) return 0;
    int64_t n = std::min(count, height - first);
    if (header.width > 0) {
        n = std::min(n, std::ssize(rgb) / (3 * header.width));
        if (!mask.empty()) n = std::min(n, std::ssize(mask) / header.width);
    }
    return n;
}

}  // namespace rastelle
