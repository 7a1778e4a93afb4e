// Method 108 ('l'): word runs down each plane from lists of word indexes.
#include "anim/delta.h"

namespace rastelle {

namespace {

// One plane's list of (word index, count) entries up to its end mark: a negative count
// writes one value that many rows down from the word, a positive one that many values.
bool apply_plane(delta_reader& entries, delta_reader& values, bool has_values, const plane_frame& frame,
                 int64_t plane, repeat_budget& budget) {
    const int64_t words = frame.row_bytes() / 2;
    for (;;) {
        const int64_t index = entries.u16();
        if (index == 0xFFFF) return entries.ok();
        const int32_t count = entries.s16();
        if (!entries.ok()) return false;
        if (count == 0) continue;
        const int64_t n = count < 0 ? -int64_t{count} : count;
        const int64_t first = index / words;
        const int64_t column = index % words * 2;
        if (!has_values || first >= frame.height || n > frame.height - first) return false;
        if (count < 0) {
            const uint32_t v = values.u16();
            if (!values.ok() || !budget.take(2 * n)) return false;
            for (int64_t y = first; y < first + n; ++y) {
                uint8_t* to = frame.plane_row(plane, y) + column;
                to[0] = static_cast<uint8_t>(v >> 8);
                to[1] = static_cast<uint8_t>(v);
            }
        } else {
            if (n > values.left() / 2) return false;
            for (int64_t y = first; y < first + n; ++y) {
                const uint32_t v = values.u16();
                uint8_t* to = frame.plane_row(plane, y) + column;
                to[0] = static_cast<uint8_t>(v >> 8);
                to[1] = static_cast<uint8_t>(v);
            }
        }
    }
}

}  // namespace

bool apply_word_lists(const delta_frame& delta, const plane_frame& frame) {
    const int64_t pointers = pointer_count(8, frame.planes);
    delta_reader table(delta.data);
    bool whole = true;
    repeat_budget budget(frame);
    for (int64_t p = 0; p < frame.planes && p < pointers; ++p) {
        // Both pointers count words from the start of the data.
        table.seek(p * 4);
        const int64_t values_at = int64_t{table.u32()} * 2;
        table.seek((pointers + p) * 4);
        const int64_t entries_at = int64_t{table.u32()} * 2;
        if (!table.ok()) return false;
        if (entries_at == 0) continue;
        // A plane whose entries take no value may have no value list (pointer 0).
        delta_reader entries(delta.data, entries_at);
        delta_reader values(delta.data, values_at);
        whole = entries.ok() && values.ok() && apply_plane(entries, values, values_at != 0, frame, p, budget) && whole;
    }
    return whole;
}

}  // namespace rastelle
