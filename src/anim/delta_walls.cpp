// Method 74 ('J'): walls and piles of bytes, stored or XORed.
#include "anim/delta.h"

namespace rastelle {

namespace {

// Where an item's offset points: offsets count bytes in one plane whose rows are the
// picture's visible bytes, except that a picture narrower than 320 pixels sits centred
// on a 320-pixel screen, whose rows are 40 bytes.
struct item_place {
    int64_t row_length = 0;  // bytes a row in offsets
    int64_t shift = 0;       // screen bytes left of the picture
};

item_place place_of(const plane_frame& frame) {
    constexpr int64_t screen_width = 320;
    if (frame.width < screen_width) return {screen_width / 8, (screen_width - frame.width) / 16};
    return {(frame.width + 7) / 8, 0};
}

// One group: `rows` rows from the offset's row, in each `span` bytes a plane from its
// column, the data ordered row, plane, byte. Bytes left or right of the plane row are
// dropped (a centred picture's items may reach over the screen's margin); rows below the
// picture are damage, found before anything of the group is written.
bool put_group(delta_reader& in, const plane_frame& frame, const item_place& at, bool xor_bytes,
               int64_t rows, int64_t span) {
    const int64_t offset = in.u16();
    // rows, planes and span are below 2^16 each: below 2^48.
    const int64_t count = rows * frame.planes * span;
    if (!in.ok() || in.left() < count) return false;
    const int64_t row = offset / at.row_length;
    const int64_t column = offset % at.row_length - at.shift;
    if (row + rows > frame.height) return false;
    for (int64_t r = 0; r < rows; ++r) {
        for (int64_t p = 0; p < frame.planes; ++p) {
            uint8_t* out = frame.plane_row(p, row + r);
            for (int64_t b = 0; b < span; ++b) {
                // Held: count bytes are left.
                const auto v = static_cast<uint8_t>(in.u8());
                const int64_t c = column + b;
                if (c < 0 || c >= frame.row_bytes()) continue;
                out[c] = xor_bytes ? static_cast<uint8_t>(out[c] ^ v) : v;
            }
        }
    }
    // Groups keep the items word-aligned.
    if (count % 2 == 1) in.seek(in.pos() + 1);
    return in.ok();
}

}  // namespace

bool apply_walls_and_piles(const delta_frame& delta, const plane_frame& frame) {
    if (frame.width <= 0 || frame.planes <= 0) return false;
    const item_place at = place_of(frame);
    delta_reader in(delta.data);
    // The data may end without an end item: what it held is the whole change.
    while (in.left() > 0) {
        const uint32_t type = in.u16();
        if (type == 0) return in.ok();
        if (type != 1 && type != 2) return false;
        const bool xor_bytes = in.u16() != 0;
        const int64_t rows = in.u16();
        // A wall is a pile one byte wide.
        const int64_t span = type == 2 ? in.u16() : 1;
        const int64_t groups = in.u16();
        if (!in.ok()) return false;
        for (int64_t g = 0; g < groups; ++g) {
            if (!put_group(in, frame, at, xor_bytes, rows, span)) return false;
        }
    }
    return true;
}

}  // namespace rastelle
