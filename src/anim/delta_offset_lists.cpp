// Methods 100 and 101 ('d', 'e'): runs of longs or words down each plane from byte offsets.
#include "anim/delta.h"

namespace rastelle {

namespace {

// One plane's list: a count, then entries of an opcode and a byte offset. An opcode n >= 0
// writes one value n times going down; n < 0 writes -n values going down. False at the
// first damaged entry, after the entries before it are applied.
bool put_plane(delta_reader& in, const plane_frame& frame, int64_t plane, int64_t size, repeat_budget& budget) {
    // Offsets count bytes in rows of the picture's visible bytes.
    const int64_t row_length = (frame.width + 7) / 8;
    const int64_t count = in.value(size);
    for (int64_t e = 0; e < count; ++e) {
        const int64_t opcode = size == 4 ? in.s32() : in.s16();
        const int64_t offset = in.u32();
        if (!in.ok()) return false;
        const int64_t row = offset / row_length;
        const int64_t column = offset % row_length;
        const bool repeat = opcode >= 0;
        const int64_t n = repeat ? opcode : -opcode;
        if (column + size > frame.row_bytes() || row + n > frame.height) return false;
        if (!repeat && in.left() < n * size) return false;
        uint32_t value = repeat ? in.value(size) : 0;
        if (!in.ok() || (repeat && !budget.take(n * size))) return false;
        for (int64_t r = 0; r < n; ++r) {
            if (!repeat) value = in.value(size);
            uint8_t* out = frame.plane_row(plane, row + r) + column;
            for (int64_t b = 0; b < size; ++b) out[b] = static_cast<uint8_t>(value >> (8 * (size - 1 - b)));
        }
    }
    return true;
}

}  // namespace

bool apply_offset_lists(const delta_frame& delta, const plane_frame& frame) {
    if (frame.width <= 0) return false;
    const int64_t size = delta.method == 100 ? 4 : 2;
    bool sound = true;
    repeat_budget budget(frame);
    for (int64_t p = 0; p < frame.planes; ++p) {
        delta_reader table(delta.data, p * 4);
        const int64_t pointer = table.u32();
        if (!table.ok()) return false;
        if (pointer == 0) continue;
        delta_reader in(delta.data);
        // A damaged plane leaves the others to their own lists.
        if (!in.seek(pointer) || !put_plane(in, frame, p, size, budget)) sound = false;
    }
    return sound;
}

}  // namespace rastelle
