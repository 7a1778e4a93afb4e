// FORM RGBN and RGB8, the true colour pictures of Impulse's renderers: one stream of run
// entries, a colour and a count each, filling the picture left to right, top to bottom.
#include <algorithm>
#include <cstring>

#include "iff/ilbm.h"

int64_t unpack_rgbn(std::span<const uint8_t> body, int64_t body_size, const bitmap_header& header,
                    std::span<uint8_t> rgb, std::span<uint8_t> mask) {
    // Nothing past the BODY, nor past the bytes the file holds: missing pixels are black.
    const int64_t limit = std::min(std::ssize(body), body_size);
    const int64_t pixels = header.width * header.height;
    const bool eight = header.kind == picture_kind::rgb8;
    const int64_t entry_bytes = eight ? 4 : 2;
    if (!mask.empty()) std::fill(mask.begin(), mask.end(), uint8_t{255});
    int64_t i = 0;
    int64_t done = 0;
    auto byte = [&](int64_t k) { return body[static_cast<size_t>(k)]; };
    while (done < pixels && i + entry_bytes <= limit) {
        uint8_t red = 0, green = 0, blue = 0;
        bool genlock = false;
        int64_t count = 0;
        if (eight) {
            red = byte(i);
            green = byte(i + 1);
            blue = byte(i + 2);
            genlock = byte(i + 3) & 0x80;
            count = byte(i + 3) & 0x7F;
        } else {
            // RRRR GGGG BBBB g ccc; 4-bit guns widen by repeating them (0xF gives 255).
            const int64_t word = byte_swap(byte(i), byte(i + 1));
            red = static_cast<uint8_t>((word >> 12 & 0xF) * 17);
            green = static_cast<uint8_t>((word >> 8 & 0xF) * 17);
            blue = static_cast<uint8_t>((word >> 4 & 0xF) * 17);
            genlock = word & 0x8;
            count = word & 0x7;
        }
        i += entry_bytes;
        // A count of 0: the next byte holds it, and if that is 0 too, the next word.
        if (count == 0 && i < limit) count = byte(i++);
        if (count == 0 && i + 2 <= limit) {
            count = byte_swap(byte(i), byte(i + 1));
            i += 2;
        }
        // Run pixels past the picture are dropped.
        count = std::min(count, pixels - done);
        for (int64_t k = 0; k < count; ++k) {
            uint8_t* dst = rgb.data() + 3 * (done + k);
            dst[0] = red;
            dst[1] = green;
            dst[2] = blue;
        }
        if (!mask.empty() && genlock) std::fill_n(mask.begin() + done, count, uint8_t{0});
        done += count;
    }
    return 3 * done;
}
