// Methods 7 and 8: short and long vertical deltas, ops and data apart (7) or together (8).
#include "anim/delta.h"

#include <algorithm>

namespace rastelle {

namespace {

// The top `visible` bytes of a `size`-byte value, written from `to` on; a column cut
// short by the end of the row keeps only the high part of each value.
inline void put(uint8_t* to, uint32_t value, int64_t size, int64_t visible) {
    for (int64_t k = 0; k < visible; ++k) to[k] = static_cast<uint8_t>(value >> (8 * (size - 1 - k)));
}

// Where a column of one plane is written, and how far down it has come.
struct column_cursor {
    column_cursor(const plane_frame& frame, int64_t plane, int64_t first, int64_t inside)
        : to(frame.plane_row(plane, 0) + first), stride(frame.stride()), height(frame.height), visible(inside) {}

    uint8_t* to;      // the column's byte in row `row`
    int64_t stride;   // bytes from a row to the next
    int64_t height;
    int64_t visible;  // the column's bytes inside the plane row
    int64_t row = 0;

    uint8_t* at() const { return to; }
    void down() {
        ++row;
        to += stride;
    }
    // Moves down `n` rows; false when that goes below the bottom.
    bool skip(int64_t n) {
        if (n > height - row) return false;
        row += n;
        to += n * stride;
        return true;
    }
};

// A big-endian value of `size` bytes (2 or 4) at `from`; its top `visible` bytes to `to`.
inline void copy_value(uint8_t* to, const uint8_t* from, int64_t visible) {
    for (int64_t k = 0; k < visible; ++k) to[k] = from[k];
}

// Method 7: the op lists are bytes, as in method 5, and the values they write come in
// order from the plane's data list. Read from raw pointers, each op checked once against
// the rows and the values left, as this is the method of long 24-plane animations.
bool apply_plane_apart(delta_reader& ops, delta_reader& values, bool has_values, const plane_frame& frame,
                       int64_t plane, int64_t size) {
    const int64_t row_bytes = frame.row_bytes();
    const int64_t columns = (row_bytes + size - 1) / size;
    const uint8_t* op_at = ops.here();
    const uint8_t* const op_end = op_at + ops.left();
    const uint8_t* value_at = values.here();
    const uint8_t* const value_end = value_at + (has_values ? values.left() : 0);
    for (int64_t c = 0; c < columns; ++c) {
        column_cursor column(frame, plane, c * size, std::min(size, row_bytes - c * size));
        if (op_at == op_end) return false;
        for (uint32_t count = *op_at++; count > 0; --count) {
            if (op_at == op_end) return false;
            const uint32_t op = *op_at++;
            if (op == 0) {
                if (op_at == op_end || value_end - value_at < size) return false;
                const int64_t n = *op_at++;
                if (n > column.height - column.row) return false;
                for (int64_t k = 0; k < n; ++k, column.down()) copy_value(column.at(), value_at, column.visible);
                value_at += size;
            } else if (op & 0x80) {
                const int64_t n = op & 0x7F;
                if (n > column.height - column.row || n * size > value_end - value_at) return false;
                for (int64_t k = 0; k < n; ++k, column.down(), value_at += size) {
                    copy_value(column.at(), value_at, column.visible);
                }
            } else if (!column.skip(op)) {
                return false;
            }
        }
    }
    return true;
}

// Method 8: counts, ops and values all of one element size; a half long column at the
// end of a row of an odd number of words is read in words throughout.
bool apply_plane_together(delta_reader& in, const plane_frame& frame, int64_t plane, int64_t size) {
    const int64_t row_bytes = frame.row_bytes();
    const int64_t columns = (row_bytes + size - 1) / size;
    for (int64_t c = 0; c < columns; ++c) {
        const int64_t element = std::min(size, row_bytes - c * size);
        const uint32_t uniq = element == 4 ? 0x80000000u : 0x8000u;
        column_cursor column(frame, plane, c * size, element);
        const int64_t count = in.value(element);
        // Every op takes at least one element.
        if (!in.ok() || count > in.left() / element) return false;
        for (int64_t i = 0; i < count; ++i) {
            const uint32_t op = in.value(element);
            if (!in.ok()) return false;
            if (op == 0) {
                const int64_t n = in.value(element);
                const uint32_t v = in.value(element);
                if (!in.ok() || n > frame.height - column.row) return false;
                for (int64_t k = 0; k < n; ++k, column.down()) put(column.at(), v, element, element);
            } else if (op & uniq) {
                const int64_t n = op & ~uniq;
                if (n > frame.height - column.row || n > in.left() / element) return false;
                for (int64_t k = 0; k < n; ++k, column.down()) put(column.at(), in.value(element), element, element);
            } else if (!column.skip(op)) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

bool apply_vertical(const delta_frame& delta, const plane_frame& frame) {
    const int64_t size = (delta.bits & 1) ? 4 : 2;
    const bool apart = delta.method == 7;
    const int64_t pointers = pointer_count(apart ? 8 : 16, frame.planes);
    delta_reader table(delta.data);
    bool whole = true;
    for (int64_t p = 0; p < frame.planes && p < pointers; ++p) {
        table.seek(p * 4);
        const int64_t ops_at = table.u32();
        if (!table.ok()) return false;
        if (ops_at == 0) continue;
        delta_reader ops(delta.data, ops_at);
        if (apart) {
            // A plane of skips alone may have no data list (pointer 0).
            table.seek((pointers + p) * 4);
            const int64_t values_at = table.u32();
            if (!table.ok()) return false;
            delta_reader values(delta.data, values_at);
            whole = ops.ok() && values.ok() && apply_plane_apart(ops, values, values_at != 0, frame, p, size) && whole;
        } else {
            whole = ops.ok() && apply_plane_together(ops, frame, p, size) && whole;
        }
    }
    return whole;
}

}  // namespace rastelle
