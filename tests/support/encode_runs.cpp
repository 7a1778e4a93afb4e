// Test encoders of methods 2, 3 and 108: horizontal groups and word lists.
#include <algorithm>
#include <cstddef>

#include "anim/delta.h"
#include "anim_encoder.h"

using namespace rastelle;

namespace {

// The value of `size` bytes at `first` in plane row (y, plane) of a frame; bytes past the
// row's end (a half long) are taken from `filler`.
uint32_t element_at(const bytes& frame, const frame_shape& shape, int64_t y, int64_t plane, int64_t first,
                    int64_t size, uint32_t filler) {
    // The filler's byte k sits at bits 8k and up. With 6 bytes a row, a long at byte 4 takes its
    // last two bytes from filler bits 16 to 23 and 24 to 31.
    const int64_t row_bytes = needed(shape.width);
    const int64_t base = (y * shape.planes + plane) * row_bytes + first;
    uint32_t v = 0;
    for (int64_t k = 0; k < size; ++k) {
        const uint32_t b = first + k < row_bytes ? frame[static_cast<size_t>(base + k)] : (filler >> (8 * k)) & 0xFF;
        v = v << 8 | b;
    }
    return v;
}

}  // namespace

// Treats a plane as one sequence of elements running on from row to row, and writes it as lone
// elements and groups. Every offset is relative to cursor, the element last written, so each write
// has to leave cursor there.
encoded_delta encode_horizontal(int method, const bytes& from, const bytes& to, const frame_shape& shape,
                                uint32_t seed) {
    chooser choose(seed);
    const int64_t size = method == 2 ? 4 : 2;
    const int64_t row_bytes = needed(shape.width);
    const int64_t per_row = (row_bytes + size - 1) / size;
    const int64_t count = per_row * shape.height;
    const int64_t pointers = pointer_count(8, shape.planes);
    encoded_delta out;
    out.data.assign(static_cast<size_t>(pointers * 4), 0);
    for (int64_t p = 0; p < shape.planes; ++p) {
        std::vector<uint32_t> want;
        std::vector<bool> changed;
        bool any = false;
        for (int64_t e = 0; e < count; ++e) {
            const int64_t y = e / per_row;
            const int64_t first = e % per_row * size;
            // One filler serves both frames, so the half of a long outside the row never counts as
            // a change.
            const uint32_t filler = choose.next();
            want.push_back(element_at(to, shape, y, p, first, size, filler));
            changed.push_back(element_at(from, shape, y, p, first, size, filler) != want.back());
            any = any || changed.back();
        }
        if (!any && !choose.one_in(4)) continue;
        // Set before the plane's first write, while the size of the data is still the place where
        // its operations begin, in bytes.
        set_pointer(out.data, p, std::ssize(out.data));
        const auto at = [](int64_t i) { return static_cast<size_t>(i); };
        int64_t cursor = 0;
        // Writes element `e` alone, hopping on with lone elements while it is further
        // than an offset reaches.
        const auto write_one = [&](int64_t e) {
            // The elements hopped on get their wanted value, so these extra writes do no harm.
            // From cursor 0 to element 40000 the offsets are 32767 and 7233.
            while (e - cursor > 0x7FFF) {
                cursor += 0x7FFF;
                put(out.data, 0x7FFF, 2);
                put(out.data, want[at(cursor)], size);
            }
            put(out.data, static_cast<uint32_t>(e - cursor), 2);
            put(out.data, want[at(e)], size);
            cursor = e;
        };
        int64_t i = 0;
        while (i < count) {
            if (!changed[at(i)]) {
                ++i;
                continue;
            }
            int64_t n = 1;
            // The group's length must fit in a word, hence the limit.
            while (i + n < count && n < 0xFFFF && !choose.one_in(12)) {
                // Unchanged elements between changed ones are sometimes written again.
                if (changed[at(i + n)] || (i + n + 1 < count && changed[at(i + n + 1)] && choose.one_in(2))) {
                    ++n;
                } else {
                    break;
                }
            }
            // The cursor starts on element 0, which a group can reach only by an offset.
            if (i == cursor || (n == 1 && !choose.one_in(3))) {
                // A lone element is written even if n is larger; the rest is looked at again from
                // i + 1. For i == cursor == 0 a group's offset word would come out as 0xFFFF, the
                // end mark.
                write_one(i);
                ++i;
                continue;
            }
            while (i - 1 - cursor > 0x7FFE) write_one(cursor + 0x7FFF);
            // A group's offset leads to the element before it, stored as -offset - 2. From cursor
            // 0 to a group at 5 the offset is 4 and the word 0xFFFA. The hops above keep the
            // offset at 0x7FFE or less, so the word stays within 0x8000 to 0xFFFE, apart from lone
            // offsets and the end mark.
            put(out.data, static_cast<uint32_t>(-(i - 1 - cursor) - 2) & 0xFFFF, 2);
            put(out.data, static_cast<uint32_t>(n), 2);
            for (int64_t k = 0; k < n; ++k) put(out.data, want[at(i + k)], size);
            // The cursor stays on the group's last element, so a group right after it has offset
            // 0.
            cursor = i + n - 1;
            i += n;
        }
        put(out.data, 0xFFFF, 2);
    }
    return out;
}

// Writes runs down each word column, with the values apart from the entries that place them. The
// data opens with two pointer tables, the first for values and the second for entries.
encoded_delta encode_word_lists(const bytes& from, const bytes& to, const frame_shape& shape, uint32_t seed) {
    chooser choose(seed);
    const int64_t words = needed(shape.width) / 2;
    const int64_t pointers = pointer_count(8, shape.planes);
    encoded_delta out;
    out.data.assign(static_cast<size_t>(pointers * 8), 0);
    for (int64_t p = 0; p < shape.planes; ++p) {
        bytes values;
        bytes entries;
        for (int64_t x = 0; x < words; ++x) {
            std::vector<uint32_t> want;
            std::vector<bool> changed;
            for (int64_t y = 0; y < shape.height; ++y) {
                want.push_back(element_at(to, shape, y, p, x * 2, 2, 0));
                changed.push_back(element_at(from, shape, y, p, x * 2, 2, 0) != want.back());
            }
            const auto at = [](int64_t i) { return static_cast<size_t>(i); };
            int64_t y = 0;
            while (y < shape.height) {
                // An unchanged row starts a run now and then; writing its target value changes
                // nothing.
                if (!changed[at(y)] && !choose.one_in(6)) {
                    ++y;
                    continue;
                }
                int64_t n = 1;
                while (y + n < shape.height && n < 0x7FFF && changed[at(y + n)] && !choose.one_in(10)) ++n;
                // Counts equal values at the head of the run only. For A A B the entry covers two
                // rows, and B is scanned again as the start of another run.
                int64_t equal = 1;
                while (equal < n && want[at(y + equal)] == want[at(y)]) ++equal;
                // The position counts words through the plane: with 20 words a row, row 3 of
                // column 2 is 62.
                put(entries, static_cast<uint32_t>(y * words + x), 2);
                if (equal >= 2 || choose.one_in(4)) {
                    // One value down several rows.
                    put(entries, static_cast<uint32_t>(-equal) & 0xFFFF, 2);
                    // The negative count takes one value for all its rows: three rows are stored
                    // as 0xFFFD.
                    put(values, want[at(y)], 2);
                    y += equal;
                } else {
                    put(entries, static_cast<uint32_t>(n), 2);
                    for (int64_t k = 0; k < n; ++k) put(values, want[at(y + k)], 2);
                    y += n;
                }
                if (choose.one_in(10)) {
                    // An entry of no rows: nothing written, no value taken.
                    put(entries, static_cast<uint32_t>(y * words + x), 2);
                    put(entries, 0, 2);
                }
            }
        }
        // A plane without entries has both pointers left at 0, or now and then a list with just
        // the end mark.
        if (entries.empty() && !choose.one_in(4)) continue;
        put(entries, 0xFFFF, 2);
        // Pointers count words.
        if (!values.empty() || choose.one_in(2)) {
            set_pointer(out.data, p, std::ssize(out.data) / 2);
            out.data.insert(out.data.end(), values.begin(), values.end());
        }
        // The entry pointer goes in the second table, which begins after the first one's slots.
        set_pointer(out.data, pointers + p, std::ssize(out.data) / 2);
        out.data.insert(out.data.end(), entries.begin(), entries.end());
    }
    return out;
}
