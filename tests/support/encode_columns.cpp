// Test encoders of methods 5, 7 and 8: op lists down columns.
#include <algorithm>
#include <cstddef>

#include "anim/delta.h"
#include "anim_encoder.h"

using namespace rastelle;

namespace {

// Encodes the change between two planar frames as lists of skip, repeat and unique-value ops down
// each column of each plane. read_column gathers a column's target values and marks the rows that
// differ, column_ops turns them into ops within a method's limits, and the two encoders write
// those ops in the byte layouts of methods 5, 7 and 8. Each delta starts with a table of plane
// pointers, where zero stands for a plane left alone. All choices come from one chooser per delta,
// so the order of its draws decides the output.
enum class op_kind { skip, same, uniq };
struct column_op {
    op_kind kind = op_kind::skip;
    // At least 1 in every op built here. A skip of 0 would be written as the zero that introduces
    // a run of one value.
    int64_t rows = 0;
    std::vector<uint32_t> values;  // one for a run of one value, `rows` for unique values
};
// The largest skip, unique run, run of one value and op count an op list can say.
struct op_limits {
    int64_t skip = 0;
    int64_t uniq = 0;
    int64_t same = 0;
    // Past this count column_ops drops its list and builds a plain one.
    int64_t ops = 0;
};

// Ops turning a column into `want` (the value each row must end with, or must be XORed
// with); rows not `changed` may be skipped or written again.
std::vector<column_op> column_ops(const std::vector<uint32_t>& want, const std::vector<bool>& changed,
                                  const op_limits& limits, chooser& choose) {
    const auto height = std::ssize(want);
    const auto at = [](int64_t i) { return static_cast<size_t>(i); };
    std::vector<column_op> ops;
    int64_t i = 0;
    while (i < height) {
        // Four times in five an unchanged row starts a skip; otherwise it is written again with
        // the value it already has, which changes nothing.
        if (!changed[at(i)] && !choose.one_in(5)) {
            int64_t n = 1;
            while (i + n < height && n < limits.skip && !changed[at(i + n)]) ++n;
            // A skip to the bottom says nothing; write it now and then all the same.
            if (i + n < height || choose.one_in(3)) ops.push_back({op_kind::skip, n, {}});
            // Also right when the skip was left out: that happens only when it reaches the bottom,
            // so the loop ends here.
            i += n;
            continue;
        }
        // Looks at values alone, so a run may pass over unchanged rows: their wanted value is
        // harmless to write.
        int64_t equal = 1;
        while (i + equal < height && equal < limits.same && want[at(i + equal)] == want[at(i)]) ++equal;
        if (equal >= 2 && !choose.one_in(4)) {
            // Cuts the run to a random length from 1 to `equal`; the rows left over are encoded by
            // the next rounds.
            if (choose.one_in(4)) equal = 1 + static_cast<int64_t>(choose.next() % static_cast<uint32_t>(equal));
            ops.push_back({op_kind::same, equal, {want[at(i)]}});
            i += equal;
            continue;
        }
        // Now and then a single row is written as a run of one, a form the branch above rarely
        // gives.
        if (choose.one_in(8)) {
            ops.push_back({op_kind::same, 1, {want[at(i)]}});
            ++i;
            continue;
        }
        int64_t n = 1;
        // The draws happen only when the tests before them pass, so reordering these conditions
        // changes every later choice for a seed.
        while (i + n < height && n < limits.uniq && (changed[at(i + n)] || choose.one_in(3)) && !choose.one_in(10)) {
            ++n;
        }
        ops.push_back({op_kind::uniq, n, std::vector<uint32_t>(want.begin() + i, want.begin() + i + n)});
        i += n;
    }
    if (std::ssize(ops) > limits.ops) {
        // Too many ops for the count: every row as unique values.
        ops.clear();
        // With 127 rows an op and 255 ops, this covers columns of up to 32385 rows.
        for (i = 0; i < height; i += limits.uniq) {
            const int64_t n = std::min(limits.uniq, height - i);
            ops.push_back({op_kind::uniq, n, std::vector<uint32_t>(want.begin() + i, want.begin() + i + n)});
        }
    }
    return ops;
}

// A column of `size`-byte elements in one plane, as values and whether they change; a
// column cut short by the end of the row holds its bytes in the value's top, and the
// dropped low bytes hold `filler`.
struct column {
    // Under XOR data this is the difference of the two frames, so an unchanged row holds 0.
    std::vector<uint32_t> want;
    // Judged on the bytes inside the row only, never on filler.
    std::vector<bool> changed;
    bool any = false;
};
// `first` must lie inside the row, so at least one byte is visible and the mask's shift stays
// below 32. With rows of 6 bytes, a 4-byte column at 4 has two visible bytes: 0x12 0x34 with
// filler 0xAABBCCDD becomes 0x1234DDCC.
column read_column(const bytes& from, const bytes& to, const frame_shape& shape, int64_t plane, int64_t first,
                   int64_t size, bool xor_data, uint32_t filler) {
    const int64_t row_bytes = needed(shape.width);
    const int64_t visible = std::min(size, row_bytes - first);
    column c;
    for (int64_t y = 0; y < shape.height; ++y) {
        const int64_t base = (y * shape.planes + plane) * row_bytes + first;
        uint32_t a = 0;
        uint32_t b = 0;
        // Restarted on every row, so rows with equal visible bytes get equal values and can still
        // form runs.
        uint32_t low = filler;
        for (int64_t k = 0; k < size; ++k) {
            const int shift = static_cast<int>(8 * (size - 1 - k));
            if (k < visible) {
                a |= static_cast<uint32_t>(from[static_cast<size_t>(base + k)]) << shift;
                b |= static_cast<uint32_t>(to[static_cast<size_t>(base + k)]) << shift;
            } else {
                b |= (low & 0xFFu) << shift;
                low >>= 8;
            }
        }
        const uint32_t low_mask = visible == size ? 0 : (1u << (8 * (size - visible))) - 1;
        // Without the mask, the filler would make nearly every row of a cut column count as
        // changed.
        const bool differs = ((a ^ b) & ~low_mask) != 0;
        c.want.push_back(xor_data ? a ^ b : b);
        c.changed.push_back(differs);
        c.any = c.any || differs;
    }
    return c;
}

}  // namespace

encoded_delta encode_byte_vertical(uint32_t bits, const bytes& from, const bytes& to, const frame_shape& shape,
                                   uint32_t seed) {
    chooser choose(seed);
    const bool xor_data = (bits & 2) != 0;
    const int64_t pointers = pointer_count(16, shape.planes);
    const int64_t columns = needed(shape.width);
    // Skips and unique runs share one byte whose top bit tells them apart, which leaves 7 bits for
    // the count. A run's length and the op count each have a whole byte.
    const op_limits limits{.skip = 127, .uniq = 127, .same = 255, .ops = 255};
    encoded_delta out;
    out.data.assign(static_cast<size_t>(pointers * 4), 0);
    for (int64_t p = 0; p < shape.planes; ++p) {
        std::vector<column> plane;
        bool any = false;
        for (int64_t c = 0; c < columns; ++c) {
            plane.push_back(read_column(from, to, shape, p, c, 1, xor_data, 0));
            any = any || plane.back().any;
        }
        // An unchanged plane usually keeps its zero pointer, but one time in four it is written
        // out anyway.
        if (!any && !choose.one_in(4)) continue;
        // Must come before the plane's bytes are appended, as the current size is the offset where
        // they start.
        set_pointer(out.data, p, std::ssize(out.data));
        for (const column& c : plane) {
            const std::vector<column_op> ops =
                c.any || choose.one_in(3) ? column_ops(c.want, c.changed, limits, choose) : std::vector<column_op>{};
            // Every column of a written plane needs its count, even 0, because columns follow one
            // another with nothing else to separate them.
            out.data.push_back(static_cast<uint8_t>(ops.size()));
            for (const column_op& op : ops) {
                switch (op.kind) {
                    case op_kind::skip: out.data.push_back(static_cast<uint8_t>(op.rows)); break;
                    case op_kind::same:
                        out.data.insert(out.data.end(), {0, static_cast<uint8_t>(op.rows),
                                                         static_cast<uint8_t>(op.values[0])});
                        break;
                    case op_kind::uniq:
                        // Five unique rows give 0x85 and then five values; 127 rows give 0xFF.
                        out.data.push_back(static_cast<uint8_t>(0x80 | op.rows));
                        for (uint32_t v : op.values) out.data.push_back(static_cast<uint8_t>(v));
                        break;
                }
            }
        }
    }
    return out;
}

encoded_delta encode_vertical(int method, uint32_t bits, const bytes& from, const bytes& to,
                              const frame_shape& shape, uint32_t seed) {
    chooser choose(seed);
    const int64_t size = (bits & 1) ? 4 : 2;
    const int64_t row_bytes = needed(shape.width);
    // Rounds up, so rows of 6 bytes with 4-byte elements make two columns, the second half outside
    // the row.
    const int64_t columns = (row_bytes + size - 1) / size;
    const int64_t pointers = pointer_count(method == 7 ? 8 : 16, shape.planes);
    encoded_delta out;
    // Method 7 has two pointers a plane: all the op list pointers first, then all the data list
    // pointers.
    out.data.assign(static_cast<size_t>(pointers * (method == 7 ? 8 : 4)), 0);
    for (int64_t p = 0; p < shape.planes; ++p) {
        std::vector<column> plane;
        bool any = false;
        for (int64_t c = 0; c < columns; ++c) {
            // Method 8 reads a half long column as words; method 7 drops the low word.
            const int64_t element = method == 8 && c * size + size > row_bytes ? 2 : size;
            // The filler is drawn for every column, including those that fit and ignore it, so the
            // draws do not depend on which columns are cut.
            plane.push_back(read_column(from, to, shape, p, c * size, element, false, choose.next()));
            any = any || plane.back().any;
        }
        if (!any && !choose.one_in(4)) continue;
        bytes ops_list;
        // Stays empty for method 8, which puts its values in among the ops.
        bytes data_list;
        for (int64_t c = 0; c < columns; ++c) {
            const column& col = plane[static_cast<size_t>(c)];
            if (method == 7) {
                const op_limits limits{.skip = 127, .uniq = 127, .same = 255, .ops = 255};
                const std::vector<column_op> ops = col.any || choose.one_in(3)
                    ? column_ops(col.want, col.changed, limits, choose) : std::vector<column_op>{};
                ops_list.push_back(static_cast<uint8_t>(ops.size()));
                for (const column_op& op : ops) {
                    switch (op.kind) {
                        case op_kind::skip: ops_list.push_back(static_cast<uint8_t>(op.rows)); break;
                        case op_kind::same:
                            ops_list.insert(ops_list.end(), {0, static_cast<uint8_t>(op.rows)});
                            // A run stores its value once, at full element size even in a cut
                            // column.
                            put(data_list, op.values[0], size);
                            break;
                        case op_kind::uniq:
                            ops_list.push_back(static_cast<uint8_t>(0x80 | op.rows));
                            for (uint32_t v : op.values) put(data_list, v, size);
                            break;
                    }
                }
            } else {
                // Must give the same width as the one the column was read with above, or its
                // values would be written at the wrong size.
                const int64_t element = c * size + size > row_bytes ? 2 : size;
                const uint32_t top = element == 4 ? 0x80000000u : 0x8000u;
                // With 2-byte elements, skips and unique runs go up to 32767 rows, and runs of one
                // value and op counts up to 65535.
                const op_limits limits{.skip = top - 1, .uniq = top - 1, .same = 2 * int64_t{top} - 1,
                                       .ops = 2 * int64_t{top} - 1};
                const std::vector<column_op> ops = col.any || choose.one_in(3)
                    ? column_ops(col.want, col.changed, limits, choose) : std::vector<column_op>{};
                put(ops_list, static_cast<uint32_t>(ops.size()), element);
                for (const column_op& op : ops) {
                    switch (op.kind) {
                        case op_kind::skip: put(ops_list, static_cast<uint32_t>(op.rows), element); break;
                        case op_kind::same:
                            put(ops_list, 0, element);
                            put(ops_list, static_cast<uint32_t>(op.rows), element);
                            put(ops_list, op.values[0], element);
                            break;
                        case op_kind::uniq:
                            put(ops_list, top | static_cast<uint32_t>(op.rows), element);
                            for (uint32_t v : op.values) put(ops_list, v, element);
                            break;
                    }
                }
            }
        }
        set_pointer(out.data, p, std::ssize(out.data));
        out.data.insert(out.data.end(), ops_list.begin(), ops_list.end());
        if (method == 7) {
            // Pads the op list so that the data list starts at an even offset; the pointer below
            // is taken after the padding.
            if (out.data.size() % 2 != 0) out.data.push_back(0);
            // A plane of skips alone needs no data list.
            if (!data_list.empty() || choose.one_in(2)) {
                // Data list pointers fill the second half of the table. For an empty list, the
                // pointer is either left at zero or set to the end of the data so far.
                set_pointer(out.data, pointers + p, std::ssize(out.data));
                out.data.insert(out.data.end(), data_list.begin(), data_list.end());
            }
        }
    }
    return out;
}
