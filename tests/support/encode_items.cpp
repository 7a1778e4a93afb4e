// Test encoders of methods 74, 100 and 101: walls and piles, and offset lists.
#include <algorithm>

#include "anim_encoder.h"

namespace {

// A frame's byte of plane `p` in row `y`, column `c`.
size_t at(const frame_shape& shape, int y, int p, int c) {
    // Plane rows are interleaved: row y holds its row of plane 0, then of plane 1 and so on, so
    // with 4 planes, plane 2 of row 3 is plane row 3 * 4 + 2 = 14.
    const auto e = static_cast<size_t>(needed(shape.width));
    return (static_cast<size_t>(y) * static_cast<size_t>(shape.planes) + static_cast<size_t>(p)) * e +
           static_cast<size_t>(c);
}

// One J item being built: groups of the same shape, kind and flag.
struct j_item {
    // Type 0 stands for no item yet. It matches neither 1 nor 2, so the first block starts a new
    // item.
    int type = 0;
    bool xor_bytes = false;
    int rows = 0;
    int span = 0;
    int groups = 0;
    bytes body;
};

// Writes the head of the item and then its collected groups. The head holds the group count, which
// is known once the item is finished, so the groups wait in body until then. The reset makes a
// second call write nothing.
void flush(bytes& out, j_item& item) {
    if (item.groups == 0) return;
    put16(out, item.type);
    put16(out, item.xor_bytes ? 1 : 0);
    put16(out, item.rows);
    // A wall is one byte wide, so the width word is there for piles alone.
    if (item.type == 2) put16(out, item.span);
    put16(out, item.groups);
    out.insert(out.end(), item.body.begin(), item.body.end());
    item = {};
}

}  // namespace

// Scans the frame row by row and covers each differing byte with a block that reaches down and
// right from it. cur tracks the picture as the blocks change it, so bytes an earlier block has
// covered are skipped.
encoded_delta encode_walls_and_piles(uint32_t, const bytes& from, const bytes& to, const frame_shape& shape,
                                     uint32_t seed) {
    chooser choose(seed);
    const int visible = (shape.width + 7) / 8;
    // Offsets count in rows of at least 40 bytes, with a narrower picture centred in them. Width
    // 256 gives a shift of (320 - 256) / 16 = 4, so row 1, column 0 has offset 40 + 4 = 44.
    const int row_length = shape.width < 320 ? 40 : visible;
    const int shift = shape.width < 320 ? (320 - shape.width) / 16 : 0;
    bytes cur = from;
    bytes out;
    j_item item;
    auto same = [&](int y, int c) {
        for (int p = 0; p < shape.planes; ++p) {
            if (cur[at(shape, y, p, c)] != to[at(shape, y, p, c)]) return false;
        }
        return true;
    };
    for (int y = 0; y < shape.height; ++y) {
        for (int c = 0; c < visible; ++c) {
            if (same(y, c)) continue;
            // Shapes from a small set, so that neighbouring blocks share an item.
            const bool pile = choose.below(2) == 0;
            // Rows and span are cut at the frame's edges, so no block reaches past the last row or
            // the last visible byte.
            const int rows = std::min(1 + choose.below(3), shape.height - y);
            const int span = pile ? std::min(1 + choose.below(3), visible - c) : 1;
            const bool xor_bytes = choose.below(2) == 0;
            const int type = pile ? 2 : 1;
            if (item.type != type || item.xor_bytes != xor_bytes || item.rows != rows || item.span != span) {
                flush(out, item);
                item = {type, xor_bytes, rows, span, 0, {}};
            }
            ++item.groups;
            put16(item.body, y * row_length + c + shift);
            for (int r = 0; r < rows; ++r) {
                for (int p = 0; p < shape.planes; ++p) {
                    for (int b = 0; b < span; ++b) {
                        const size_t i = at(shape, y + r, p, c + b);
                        // The XOR is taken against cur, not from: where blocks overlap, a byte
                        // already brought to its target must get 0, or the second block would undo
                        // it.
                        item.body.push_back(xor_bytes ? static_cast<uint8_t>(cur[i] ^ to[i]) : to[i]);
                        cur[i] = to[i];
                    }
                }
            }
            // Keeps every group an even length: 1 row of 5 planes and 1 byte is 5 bytes and gets a
            // pad.
            if (rows * shape.planes * span % 2 == 1) item.body.push_back(0);
        }
    }
    flush(out, item);
    // The end item is optional: the data may simply stop.
    if (choose.below(4) != 0) put16(out, 0);
    return {.data = out};
}

// Builds for each plane a list of runs down value columns, as long values for method 100 and words
// otherwise. Each entry is a signed count, a long offset and the values.
encoded_delta encode_offset_lists(int method, const bytes& from, const bytes& to, const frame_shape& shape,
                                  uint32_t seed) {
    chooser choose(seed);
    const int size = method == 100 ? 4 : 2;
    const int row_length = (shape.width + 7) / 8;
    const int e = static_cast<int>(needed(shape.width));
    // Value columns across the visible bytes; the last moves left to end inside the row.
    std::vector<int> starts;
    // With e = 6, size 4 and 5 visible bytes the columns start at 0 and 2, so bytes 2 and 3 lie in
    // both. A row shorter than one value gives no columns.
    for (int s = 0; s < row_length && e >= size; s += size) starts.push_back(std::min(s, e - size));
    bytes cur = from;
    auto changed = [&](int y, int p, int c) {
        for (int b = 0; b < size; ++b) {
            if (cur[at(shape, y, p, c + b)] != to[at(shape, y, p, c + b)]) return true;
        }
        return false;
    };
    auto value = [&](int y, int p, int c) {
        uint32_t v = 0;
        for (int b = 0; b < size; ++b) v = v << 8 | to[at(shape, y, p, c + b)];
        return v;
    };
    auto put_value = [&](bytes& out, uint32_t v) { size == 4 ? put32(out, v) : put16(out, v); };
    // One long per plane comes first; a plane without a list keeps 0 there.
    bytes out(static_cast<size_t>(shape.planes) * 4, 0);
    for (int p = 0; p < shape.planes; ++p) {
        bytes list;
        int64_t count = 0;
        for (int c : starts) {
            for (int y = 0; y < shape.height;) {
                if (!changed(y, p, c)) {
                    ++y;
                    continue;
                }
                // A run down the column, sometimes taking unchanged rows along.
                int n = 1;
                const int most = 1 + choose.below(6);
                while (n < most && y + n < shape.height && (changed(y + n, p, c) || choose.below(3) == 0)) ++n;
                // A run of one row counts as equal too, so a single value may go out in either
                // form.
                bool equal = true;
                for (int r = 1; r < n; ++r) equal = equal && value(y + r, p, c) == value(y, p, c);
                const bool repeat = equal && choose.below(3) != 0;
                // A positive count repeats one value down n rows; a negative one is followed by n
                // separate values.
                size == 4 ? put32(list, repeat ? n : -n) : put16(list, repeat ? n : -n);
                put32(list, y * row_length + c);
                for (int r = 0; r < (repeat ? 1 : n); ++r) put_value(list, value(y + r, p, c));
                // Marks the run as written, so that an overlapping last column does not find the
                // same bytes changed again.
                for (int r = 0; r < n; ++r) {
                    for (int b = 0; b < size; ++b) cur[at(shape, y + r, p, c + b)] = to[at(shape, y + r, p, c + b)];
                }
                ++count;
                y += n;
            }
        }
        // An unchanged plane has no list, or now and then an empty one.
        if (count == 0 && choose.below(3) != 0) continue;
        bytes pointer;
        // The pointer is the list's byte offset from the start of the data, taken before the list
        // is added: with 4 planes the first is 16.
        put32(pointer, static_cast<int64_t>(out.size()));
        std::copy(pointer.begin(), pointer.end(), out.begin() + p * 4);
        size == 4 ? put32(out, count) : put16(out, count);
        out.insert(out.end(), list.begin(), list.end());
    }
    return {.data = out};
}
