// Test encoders of methods 1 and 4: XOR rectangles and general deltas.
#include <algorithm>
#include <functional>

#include "anim_encoder.h"

namespace {

// A plane of a frame seen as rows of elements of `size` bytes; the last element of a row
// may be half a long, whose lower word is not in the frame.
struct element_grid {
    const frame_shape& shape;
    int size;
    int row_bytes;
    int per_row;
    int count;

    element_grid(const frame_shape& s, int element_size)
        : shape(s), size(element_size), row_bytes(static_cast<int>(needed(s.width))),
          per_row((row_bytes + size - 1) / size), count(per_row * s.height) {}

    uint32_t value(const bytes& frame, int plane, int index) const {
        const size_t row = static_cast<size_t>((index / per_row * shape.planes + plane) * row_bytes);
        const int start = index % per_row * size;
        uint32_t v = 0;
        for (int b = 0; b < size; ++b) {
            v = v << 8 | (start + b < row_bytes ? frame[row + static_cast<size_t>(start + b)] : 0u);
        }
        return v;
    }
    bool half(int index) const { return index % per_row * size + size > row_bytes; }
};

// A run of elements that one list entry writes: `n` of them from sequence position `at`.
struct run {
    size_t at = 0;
    int n = 0;
    bool repeat = false;
};

// Cuts sequences of element indices (each run stays in one) into runs over the changed
// elements, sometimes taking unchanged ones along; a run whose data is all one value
// becomes a repeat now and then when `runs` allows.
std::vector<std::pair<size_t, run>> runs_over(const std::vector<std::vector<int>>& sequences,
                                             const std::function<bool(int)>& changed,
                                             const std::function<bool(int, int)>& equal, bool runs,
                                             chooser& choose) {
    std::vector<std::pair<size_t, run>> out;
    for (size_t s = 0; s < sequences.size(); ++s) {
        const std::vector<int>& seq = sequences[s];
        for (size_t i = 0; i < seq.size();) {
            if (!changed(seq[i])) {
                ++i;
                continue;
            }
            int n = 1;
            const int most = 1 + choose.below(8);
            while (n < most && i + static_cast<size_t>(n) < seq.size() &&
                   (changed(seq[i + static_cast<size_t>(n)]) || choose.below(3) == 0)) {
                ++n;
            }
            bool same = true;
            for (int k = 1; k < n; ++k) same = same && equal(seq[i], seq[i + static_cast<size_t>(k)]);
            out.push_back({s, {i, n, runs && same && choose.below(3) != 0}});
            i += static_cast<size_t>(n);
        }
    }
    return out;
}

}  // namespace

encoded_delta encode_xor_ilbm(const bytes& from, const bytes& to, const frame_shape& shape, uint32_t seed) {
    chooser choose(seed);
    const auto e = static_cast<size_t>(needed(shape.width));
    // The mask reaches planes 0 to 7 only.
    const int planes = std::min(shape.planes, 8);
    auto bit = [&](const bytes& f, int p, int x, int y) {
        const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(shape.planes) + static_cast<size_t>(p)) * e +
                         static_cast<size_t>(x / 8);
        return (f[i] >> (7 - x % 8) & 1) != 0;
    };
    auto differs = [&](int p, int x, int y) { return bit(from, p, x, y) != bit(to, p, x, y); };
    // The changed pixels' bounding box, and the planes that change in it.
    int x0 = shape.width, y0 = shape.height, x1 = 0, y1 = 0;
    int mask = 0;
    for (int y = 0; y < shape.height; ++y) {
        for (int x = 0; x < shape.width; ++x) {
            for (int p = 0; p < planes; ++p) {
                if (!differs(p, x, y)) continue;
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x + 1);
                y1 = std::max(y1, y + 1);
                mask |= 1 << p;
            }
        }
    }
    if (mask == 0) return {};
    // Now and then a margin of unchanged pixels, and planes that do not change.
    x0 = std::max(0, x0 - choose.below(3));
    y0 = std::max(0, y0 - choose.below(3));
    x1 = std::min(shape.width, x1 + choose.below(3));
    y1 = std::min(shape.height, y1 + choose.below(3));
    for (int p = 0; p < planes; ++p) {
        if (choose.below(4) == 0) mask |= 1 << p;
    }
    const int w = x1 - x0;
    const auto row_bytes = static_cast<size_t>(needed(w));
    bytes raw;
    for (int y = y0; y < y1; ++y) {
        for (int p = 0; p < planes; ++p) {
            if (!(mask >> p & 1)) continue;
            bytes row(row_bytes, 0);
            for (int i = 0; i < w; ++i) {
                if (differs(p, x0 + i, y)) row[static_cast<size_t>(i / 8)] |= static_cast<uint8_t>(0x80 >> (i % 8));
            }
            // Bits past the rectangle's width are not pixels: fill them with noise.
            for (size_t i = static_cast<size_t>(w); i < row_bytes * 8; ++i) {
                if (choose.below(2)) row[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
            }
            raw.insert(raw.end(), row.begin(), row.end());
        }
    }
    return {.data = shape.compression == 1 ? byterun1(raw, row_bytes) : raw,
            .mask = mask, .x = x0, .y = y0, .w = w, .h = y1 - y0};
}

encoded_delta encode_general(uint32_t bits, const bytes& from, const bytes& to, const frame_shape& shape,
                             uint32_t seed) {
    chooser choose(seed);
    const element_grid grid(shape, bits & 0x01 ? 4 : 2);
    const bool xor_data = bits & 0x02;
    const bool one_list = bits & 0x04;
    const bool runs = bits & 0x08;
    const bool vertical = bits & 0x10;
    const int entry = bits & 0x20 ? 4 : 2;
    // The element sequences runs follow: the whole plane across, or each column down.
    std::vector<std::vector<int>> sequences;
    if (vertical) {
        for (int c = 0; c < grid.per_row; ++c) {
            sequences.emplace_back();
            for (int y = 0; y < shape.height; ++y) sequences.back().push_back(y * grid.per_row + c);
        }
    } else {
        sequences.emplace_back();
        for (int i = 0; i < grid.count; ++i) sequences.back().push_back(i);
    }
    auto differs = [&](int p, int i) { return grid.value(from, p, i) != grid.value(to, p, i); };
    // The data a plane's element takes; half a long carries a filler word that is dropped.
    auto datum = [&](int p, int i) {
        const uint32_t v = xor_data ? grid.value(from, p, i) ^ grid.value(to, p, i) : grid.value(to, p, i);
        return grid.half(i) ? v | 0x5A5A : v;
    };
    std::vector<bool> changes(static_cast<size_t>(shape.planes), false);
    for (int p = 0; p < shape.planes; ++p) {
        for (int i = 0; i < grid.count && !changes[static_cast<size_t>(p)]; ++i) {
            changes[static_cast<size_t>(p)] = differs(p, i);
        }
    }
    // Eight pointers a list, or one a plane past eight planes.
    const auto count = static_cast<size_t>(std::max(8, shape.planes));
    bytes out(count * 8, 0);
    auto put_value = [](bytes& b, int size, int64_t v) { size == 4 ? put32(b, v) : put16(b, v); };
    auto put_list = [&](const std::vector<std::pair<size_t, run>>& list) {
        for (const auto& [s, r] : list) {
            put_value(out, entry, sequences[s][r.at]);
            put_value(out, entry, r.repeat ? -r.n : r.n);
        }
        put_value(out, entry, entry == 4 ? 0xFFFFFFFF : 0xFFFF);
    };
    auto put_data = [&](int p, const std::vector<std::pair<size_t, run>>& list) {
        for (const auto& [s, r] : list) {
            for (int k = 0; k < (r.repeat ? 1 : r.n); ++k) {
                put_value(out, grid.size, datum(p, sequences[s][r.at + static_cast<size_t>(k)]));
            }
        }
    };
    // Pointers count words; every block has an even length.
    auto here = [&] { return static_cast<int64_t>(out.size() / 2); };
    if (one_list) {
        const auto list = runs_over(
            sequences,
            [&](int i) {
                for (int p = 0; p < shape.planes; ++p) {
                    if (differs(p, i)) return true;
                }
                return false;
            },
            [&](int a, int b) {
                for (int p = 0; p < shape.planes; ++p) {
                    if (changes[static_cast<size_t>(p)] && datum(p, a) != datum(p, b)) return false;
                }
                return true;
            },
            runs, choose);
        // The shared list in the first slot, or repeated in every slot.
        const int64_t list_pointer = here();
        const size_t slots = choose.below(2) ? count : 1;
        for (size_t s = 0; s < slots; ++s) put_at(out, (count + s) * 4, list_pointer);
        put_list(list);
        for (int p = 0; p < shape.planes; ++p) {
            if (!changes[static_cast<size_t>(p)]) continue;
            put_at(out, static_cast<size_t>(p) * 4, here());
            put_data(p, list);
        }
        return {.data = out};
    }
    for (int p = 0; p < shape.planes; ++p) {
        const auto list = runs_over(
            sequences, [&](int i) { return differs(p, i); },
            [&](int a, int b) { return datum(p, a) == datum(p, b); }, runs, choose);
        // An unchanged plane has no pointers, or now and then an empty list.
        if (list.empty() && choose.below(3) != 0) continue;
        put_at(out, (count + static_cast<size_t>(p)) * 4, here());
        put_list(list);
        put_at(out, static_cast<size_t>(p) * 4, here());
        put_data(p, list);
    }
    return {.data = out};
}
