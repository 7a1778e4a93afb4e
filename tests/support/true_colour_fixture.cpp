// Builders of RGBN, RGB8 and DEEP pictures, with their run and delta encoders.
#include "true_colour_fixture.h"

#include <algorithm>
#include <span>

namespace {

// The leading zero marks the word form, which works because a one-byte count is never zero here:
// callers pass runs of 1 to 65535. A run of 200 becomes the single byte 200, and 300 becomes 0, 1,
// 44.
void put_count(bytes& out, size_t n) {
    if (n <= 255) {
        out.push_back(static_cast<uint8_t>(n));
    } else {
        out.insert(out.end(), {0, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
    }
}

}  // namespace

bytes rgb_runs(const std::vector<uint32_t>& pixels, bool eight) {
    bytes out;
    // The count shares its byte with the genlock bit, leaving 7 bits in RGB8 and 3 bits in RGBN.
    const size_t inline_most = eight ? 127 : 7;
    for (size_t i = 0; i < pixels.size();) {
        size_t n = 1;
        while (i + n < pixels.size() && n < 65535 && pixels[i + n] == pixels[i]) ++n;
        // Runs compare the whole value, so a change in the genlock bit alone also starts a new
        // entry.
        const uint32_t v = pixels[i];
        const bool genlock = v >> 24 & 1;
        // Zero in the count field says that a separate count follows the entry.
        const size_t inline_count = n <= inline_most ? n : 0;
        if (eight) {
            out.insert(out.end(), {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v),
                                   static_cast<uint8_t>((genlock ? 0x80 : 0) | inline_count)});
        } else {
            // Only the high nibble of each gun is kept: 0x1FF8040 in a run of 3 gives 0xF84B.
            const uint32_t word = (v >> 20 & 0xF) << 12 | (v >> 12 & 0xF) << 8 | (v >> 4 & 0xF) << 4 |
                                  (genlock ? 8u : 0u) | static_cast<uint32_t>(inline_count);
            out.insert(out.end(), {static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)});
        }
        if (inline_count == 0) put_count(out, n);
        i += n;
    }
    return out;
}

// The pixel count is not checked against width times height, so the caller must pass matching
// values.
bytes make_rgbn(int width, int height, const std::vector<uint32_t>& pixels, bool eight) {
    bytes header = bmhd(width, height, eight ? 25 : 13, 4);
    return group("FORM", eight ? "RGB8" : "RGBN",
                 {header, cmap(fixture_colours(4)), chunk("BODY", rgb_runs(pixels, eight))});
}

// A delta's position is the nibble that stands for it, so the order matters and 16 entries is the
// limit.
std::vector<int> deep_deltas() { return {0, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89, -1, -2, -3, -5, -8}; }

bytes make_deep(const deep_picture& p) {
    size_t pixel_bytes = 0;
    // Element sizes must be whole bytes, as the division drops any remaining bits.
    for (auto [type, bits] : p.elements) pixel_bytes += static_cast<size_t>(bits / 8);
    bytes body;
    const size_t count = static_cast<size_t>(p.width) * static_cast<size_t>(p.height);
    auto pixel = [&](size_t k) {
        return std::span<const uint8_t>(p.pixels.data() + k * pixel_bytes, pixel_bytes);
    };
    auto same = [&](size_t a, size_t b) {
        // The spans are temporaries, but their iterators point into p.pixels and so outlive them.
        return std::equal(pixel(a).begin(), pixel(a).end(), pixel(b).begin(), pixel(b).end());
    };
    auto put_pixel = [&](size_t k) { body.insert(body.end(), pixel(k).begin(), pixel(k).end()); };
    if (p.compression == 0) body = p.pixels;
    if (p.compression == 1) {
        // Repeats of 2 or more, literals up to 128 pixels between them.
        for (size_t i = 0; i < count;) {
            size_t n = 1;
            while (i + n < count && n < 128 && same(i + n, i)) ++n;
            if (n >= 2) {
                // Repeats give a negative control byte: 2 pixels give 0xFF and 128 give 0x81.
                body.push_back(static_cast<uint8_t>(1 - static_cast<int>(n)));
                put_pixel(i);
                i += n;
                continue;
            }
            size_t lit = 1;
            // With width 4 and i at 5, the literal must end by pixel 8. Repeats are not held to
            // this limit.
            const size_t row_end = p.rows_apart ? (i / static_cast<size_t>(p.width) + 1) * static_cast<size_t>(p.width) : count;
            while (i + lit < row_end && lit < 128 && (i + lit + 1 >= count || !same(i + lit, i + lit + 1))) ++lit;
            // Literals use 0 to 127, so the sign of the control byte tells them from repeats.
            body.push_back(static_cast<uint8_t>(lit - 1));
            for (size_t k = 0; k < lit; ++k) put_pixel(i + k);
            i += lit;
        }
    }
    if (p.compression == 5) {
        // Each element's values must step by a delta of the table or repeat.
        const std::vector<int> deltas = deep_deltas();
        // Unlike the other two forms, which keep pixels whole, this one stores each row as one
        // stretch per element.
        for (size_t y = 0; y < static_cast<size_t>(p.height); ++y) {
            // The offset must advance before e does, since it adds the size of the element just
            // finished.
            for (size_t e = 0, offset = 0; e < p.elements.size(); offset += static_cast<size_t>(p.elements[e].second / 8), ++e) {
                std::vector<uint8_t> nibbles;
                int value = 0;
                for (size_t x = 0; x < static_cast<size_t>(p.width);) {
                    const int want = p.pixels[((y * static_cast<size_t>(p.width)) + x) * pixel_bytes + offset];
                    // The first pixel of a row is always coded as a step from 0, so a row whose
                    // element starts at 0 ends in the empty return below.
                    if (want == value && x > 0) {
                        size_t n = 1;
                        while (x + n < static_cast<size_t>(p.width) && n < 16 &&
                               p.pixels[((y * static_cast<size_t>(p.width)) + x + n) * pixel_bytes + offset] == want) {
                            ++n;
                        }
                        nibbles.push_back(0);
                        // The second nibble holds the length less one, so 5 repeated values give
                        // 0, 4 and 16 is the most.
                        nibbles.push_back(static_cast<uint8_t>(n - 1));
                        x += n;
                        continue;
                    }
                    // Steps wrap modulo 256: from 253 to 2 is a step of 5, nibble 4.
                    const int step = static_cast<int8_t>(static_cast<uint8_t>(want - value));
                    const auto at = std::find(deltas.begin() + 1, deltas.end(), step);
                    // The caller gets empty bytes for the whole picture, not a partial file.
                    if (at == deltas.end()) return {};  // not encodable with this table
                    nibbles.push_back(static_cast<uint8_t>(at - deltas.begin()));
                    value = want;
                    ++x;
                }
                // Padding makes each element's row start on a whole byte.
                if (nibbles.size() % 2 == 1) nibbles.push_back(0);
                for (size_t k = 0; k < nibbles.size(); k += 2) body.push_back(static_cast<uint8_t>(nibbles[k] << 4 | nibbles[k + 1]));
            }
        }
    }
    // Only the DGBL size is halved; the body above still covers the full width and height.
    const int w = p.dloc ? p.width / 2 : p.width, h = p.dloc ? p.height / 2 : p.height;
    std::vector<bytes> chunks = {chunk("DGBL", be16(static_cast<uint32_t>(w)) + be16(static_cast<uint32_t>(h)) +
                                                   be16(static_cast<uint32_t>(p.compression)) + bytes{1, 1})};
    bytes elements = be32(static_cast<uint32_t>(p.elements.size()));
    for (auto [type, bits] : p.elements) elements = elements + be16(static_cast<uint32_t>(type)) + be16(static_cast<uint32_t>(bits));
    chunks.push_back(chunk("DPEL", elements));
    if (p.dloc) {
        chunks.push_back(chunk("DLOC", be16(static_cast<uint32_t>(p.width)) + be16(static_cast<uint32_t>(p.height)) +
                                           be16(0) + be16(0)));
    }
    if (p.compression == 5) {
        bytes table;
        // Negative deltas go out as 16-bit two's complement, so -8 becomes 0xFFF8.
        for (int d : deep_deltas()) table = table + be16(static_cast<uint16_t>(d));
        chunks.push_back(chunk("TVDC", table));
    }
    chunks.push_back(chunk("DBOD", body));
    return group("FORM", p.type, chunks);
}
