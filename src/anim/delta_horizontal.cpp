// Methods 2 and 3: long and short horizontal deltas, groups of elements along each plane.
#include "anim/delta.h"

#include <algorithm>

namespace rastelle {

namespace {

// One plane seen as a run of elements of `size` bytes, row after row; on rows of an odd
// number of words, each row's last long is half, and only its high word is in the row.
struct element_plane {
    const plane_frame& frame;
    int64_t plane;
    int64_t size;
    int64_t per_row;  // elements in a row

    int64_t count() const { return per_row * frame.height; }
    void write(int64_t element, uint32_t value) const {
        const int64_t first = element % per_row * size;
        const int64_t visible = std::min(size, frame.row_bytes() - first);
        uint8_t* to = frame.plane_row(plane, element / per_row) + first;
        for (int64_t k = 0; k < visible; ++k) to[k] = static_cast<uint8_t>(value >> (8 * (size - 1 - k)));
    }
};

// The groups of one plane up to their end mark. The cursor stays on the last element
// written: an offset of 0 or more moves it and writes there, a negative offset moves it
// by -(offset + 2) and writes the group's elements after it.
bool apply_plane(delta_reader& in, const element_plane& plane) {
    const int64_t count = plane.count();
    int64_t cursor = 0;
    for (;;) {
        const int32_t offset = in.s16();
        if (!in.ok()) return false;
        if (offset == -1) return true;
        if (offset >= 0) {
            cursor += offset;
            const uint32_t value = in.value(plane.size);
            if (!in.ok() || cursor >= count) return false;
            plane.write(cursor, value);
        } else {
            cursor += -(offset + 2);
            const int64_t n = in.u16();
            if (!in.ok() || n > count - 1 - cursor || n > in.left() / plane.size) return false;
            for (int64_t k = 0; k < n; ++k) plane.write(++cursor, in.value(plane.size));
        }
    }
}

}  // namespace

bool apply_horizontal(const delta_frame& delta, const plane_frame& frame) {
    const int64_t size = delta.method == 2 ? 4 : 2;
    const int64_t pointers = pointer_count(8, frame.planes);
    const int64_t per_row = (frame.row_bytes() + size - 1) / size;
    delta_reader table(delta.data);
    bool whole = true;
    for (int64_t p = 0; p < frame.planes && p < pointers; ++p) {
        const int64_t at = table.u32();
        if (!table.ok()) return false;
        if (at == 0) continue;
        delta_reader in(delta.data, at);
        whole = in.ok() && apply_plane(in, {frame, p, size, per_row}) && whole;
    }
    return whole;
}

}  // namespace rastelle
