// Method 5: byte vertical deltas, op lists down each byte column of each plane.
#include "anim/delta.h"

namespace rastelle {

namespace {

// Applies one plane's op lists, read from [src, end), to the byte columns of the plane
// whose row 0 starts at `plane`; rows are `stride` bytes apart. False at the first op
// that runs past the bottom of its column or the end of the data.
template <bool xor_data>
bool apply_plane(const uint8_t* src, const uint8_t* const end, uint8_t* const plane, int64_t columns,
                 int64_t height, int64_t stride) {
    for (int64_t c = 0; c < columns; ++c) {
        if (src == end) return false;
        unsigned ops = *src++;
        int64_t row = 0;
        int64_t at = c;  // offset of (row, c) from `plane`
        for (; ops > 0; --ops) {
            if (src == end) return false;
            const unsigned op = *src++;
            if (op == 0) {
                // A run of one value.
                if (end - src < 2) return false;
                const int64_t n = src[0];
                const uint8_t v = src[1];
                src += 2;
                if (n > height - row) return false;
                for (int64_t i = 0; i < n; ++i, at += stride) {
                    if constexpr (xor_data) plane[at] ^= v;
                    else plane[at] = v;
                }
                row += n;
            } else if (op & 0x80) {
                // Bytes of their own, one a row.
                const int64_t n = op & 0x7F;
                if (n > height - row || n > end - src) return false;
                for (int64_t i = 0; i < n; ++i, at += stride) {
                    if constexpr (xor_data) plane[at] ^= src[i];
                    else plane[at] = src[i];
                }
                src += n;
                row += n;
            } else {
                // Rows left as they are; ending just below the last row is fine.
                row += op;
                if (row > height) return false;
                at += static_cast<int64_t>(op) * stride;
            }
        }
    }
    return true;
}

}  // namespace

bool apply_byte_vertical(const delta_frame& delta, const plane_frame& frame) {
    const std::span<const uint8_t> data = delta.data;
    const int64_t size = std::ssize(data);
    const int64_t pointers = pointer_count(16, frame.planes);
    const bool xor_data = (delta.bits & 2) != 0;
    delta_reader table(data);
    bool whole = true;
    // Planes past the frame's own have nothing to change; the table may stop before them.
    for (int64_t p = 0; p < frame.planes && p < pointers; ++p) {
        const int64_t pointer = table.u32();
        if (!table.ok()) return false;
        if (pointer == 0) continue;
        if (pointer >= size) {
            whole = false;
            continue;
        }
        const uint8_t* src = data.data() + pointer;
        const uint8_t* end = data.data() + size;
        uint8_t* plane = frame.plane_row(p, 0);
        const bool done = xor_data
            ? apply_plane<true>(src, end, plane, frame.row_bytes(), frame.height, frame.stride())
            : apply_plane<false>(src, end, plane, frame.row_bytes(), frame.height, frame.stride());
        whole = whole && done;
    }
    return whole;
}

}  // namespace rastelle
