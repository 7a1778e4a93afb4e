// Method 1: an ILBM body of a rectangle, XORed onto the frame.
#include <algorithm>
#include <cstring>
#include <vector>

#include "anim/delta.h"

namespace rastelle {

namespace {

// The rectangle's body read a row at a time: plain bytes, or ByteRun1 runs, which may
// cross from one row into the next as in any BODY.
struct body_rows {
    std::span<const uint8_t> data;
    bool packed = false;
    int64_t pos = 0;
    int64_t literal = 0;  // bytes of a literal run still to copy
    int64_t repeat = 0;   // copies of `value` still to give
    uint8_t value = 0;

    int64_t left() const { return std::ssize(data) - pos; }
};

// Fills `row` with the body's next bytes; false when the body ends first.
bool next_row(body_rows& in, std::span<uint8_t> row) {
    const int64_t n = std::ssize(row);
    if (!in.packed) {
        if (in.left() < n) return false;
        std::memcpy(row.data(), in.data.data() + in.pos, static_cast<size_t>(n));
        in.pos += n;
        return true;
    }
    int64_t i = 0;
    while (i < n) {
        if (in.literal > 0) {
            const int64_t k = std::min({in.literal, n - i, in.left()});
            if (k == 0) return false;
            std::memcpy(row.data() + i, in.data.data() + in.pos, static_cast<size_t>(k));
            in.pos += k;
            in.literal -= k;
            i += k;
        } else if (in.repeat > 0) {
            const int64_t k = std::min(in.repeat, n - i);
            std::memset(row.data() + i, in.value, static_cast<size_t>(k));
            in.repeat -= k;
            i += k;
        } else {
            if (in.left() < 1) return false;
            const uint8_t c = in.data[static_cast<size_t>(in.pos++)];
            if (c < 128) {
                in.literal = c + 1;
            } else if (c > 128) {
                if (in.left() < 1) return false;
                in.value = in.data[static_cast<size_t>(in.pos++)];
                in.repeat = 257 - c;
            }
            // 128 is no run at all.
        }
    }
    return true;
}

}  // namespace

bool apply_xor_ilbm(const delta_frame& delta, const plane_frame& frame) {
    if (delta.compression != 0 && delta.compression != 1) return false;
    if (delta.w < 0 || delta.h < 0) return false;
    // The mask is a byte: planes 0 to 7, lowest first in each row of the body.
    std::vector<int64_t> planes;
    for (int64_t p = 0; p < 8; ++p) {
        if (delta.mask >> p & 1) planes.push_back(p);
    }
    if (delta.w == 0 || delta.h == 0 || planes.empty()) return true;
    // Pixels outside the picture are dropped, the rest applied; the delta is damaged.
    bool sound = delta.x >= 0 && delta.y >= 0 && delta.x + delta.w <= frame.width &&
                 delta.y + delta.h <= frame.height && planes.back() < frame.planes;
    const int64_t row_bytes = needed(delta.w);
    // w < 2^16: a row is below 2^16 bytes a plane, 2^19 in all.
    std::vector<uint8_t> row(static_cast<size_t>(row_bytes) * planes.size());
    body_rows in{.data = delta.data, .packed = delta.compression == 1};
    // The rectangle's columns that fall inside the picture.
    const int64_t first = std::max<int64_t>(0, -delta.x);
    const int64_t last = std::min(delta.w, frame.width - delta.x);
    for (int64_t r = 0; r < delta.h; ++r) {
        const int64_t y = delta.y + r;
        if (y >= frame.height) break;
        if (!next_row(in, row)) return false;
        if (y < 0) continue;
        for (size_t k = 0; k < planes.size(); ++k) {
            if (planes[k] >= frame.planes) continue;
            const uint8_t* from = row.data() + k * static_cast<size_t>(row_bytes);
            uint8_t* to = frame.plane_row(planes[k], y);
            for (int64_t i = first; i < last; ++i) {
                if (!(from[i / 8] & 0x80 >> (i % 8))) continue;
                const int64_t x = delta.x + i;
                to[x / 8] = static_cast<uint8_t>(to[x / 8] ^ 0x80 >> (x % 8));
            }
        }
    }
    return sound;
}

}  // namespace rastelle
