// FORM RGBN, RGB8, DEEP and TVPP: each count form and compression, cut data, runs past
// the picture, and the layouts that are refused, against pixels worked out from the rules.
#include <gtest/gtest.h>

#include "convert/convert.h"
#include "iff/ilbm.h"
#include "report_lines.h"
#include "true_colour_fixture.h"

using namespace rastelle;

namespace {

// What one decode leaves behind. If the chunks cannot be read, ok stays false and both pixel
// buffers stay empty, but the two texts are still filled.
struct decoded {
    bool ok = false;
    bytes rgb;    // red, green, blue a pixel, top row first
    bytes alpha;  // a byte a pixel
    std::string out, err;
};

// Runs the two steps in the order they need: read_chunks gives the header, and only then can the
// buffers be sized for unpack_body. One report goes through both, so the texts hold the lines of
// the whole run.
decoded decode(const bytes& file) {
    decoded d;
    // Recording must be on, because the texts are taken from the report at the end.
    report said{.record = true};
    std::optional<chunk_scan> scan = read_chunks(file, said);
    if (scan) {
        // Zeroed, so pixels the data does not reach read as black in the tests with cut data.
        d.rgb.assign(static_cast<size_t>(scan->header.pic_bytes), 0);
        d.alpha.assign(static_cast<size_t>(mask_bytes(scan->header)), 0);
        // The size the chunk declares is passed beside the bytes held, since the two differ when a
        // file ends inside its body. The deep layout is passed for every kind of picture, so
        // callers need not tell them apart.
        d.ok = unpack_body(scan->body, scan->body_size, scan->header, d.rgb, said, d.alpha, scan->deep);
    }
    d.out = report_lines(said);
    d.err = error_lines(said);
    return d;
}

// Expected bytes for colours written as 0xRRGGBB with the genlock flag in bit 24. The flag falls
// away by itself, as the cast keeps only the low 8 bits after each shift.
bytes rgb_of(const std::vector<uint32_t>& pixels, bool four_bit) {
    bytes out;
    for (uint32_t v : pixels) {
        for (int shift : {16, 8, 0}) {
            const auto gun = static_cast<uint8_t>(v >> shift);
            // RGBN keeps the high four bits of a gun, and 17 spreads them over the full range:
            // 0xA7 keeps 10, and 10 x 17 = 170, or 0xAA. 15 gives 255.
            out.push_back(four_bit ? static_cast<uint8_t>((gun >> 4) * 17) : gun);
        }
    }
    return out;
}

// Runs of 1 to 400 equal colours, some with the genlock bit: every count form.
std::vector<uint32_t> runs_of_colours(int count, uint32_t seed) {
    std::vector<uint32_t> out;
    uint32_t state = seed;
    // Lengths on both sides of each limit: 7 is the most an RGBN entry's own count holds, 127 the
    // most in RGB8, and 255 the most in a following byte. Beyond that the count needs a word.
    const int lengths[] = {1, 1, 3, 7, 8, 20, 127, 128, 255, 256, 400};
    while (std::ssize(out) < count) {
        // A fixed generator whose product wraps at 32 bits, which is defined for unsigned values,
        // so the same seed gives the same picture on every machine.
        state = state * 1664525u + 1013904223u;
        // 25 bits: the 24 of the colour and the genlock flag above them.
        const uint32_t colour = (state >> 8) & 0x1FFFFFF;
        // The top four bits give 0 to 15, so after the remainder the first five lengths turn up
        // twice as often as the others. The last run is cut at the count asked for.
        for (int k = 0; k < lengths[(state >> 28) % 11] && std::ssize(out) < count; ++k) out.push_back(colour);
    }
    return out;
}

}  // namespace

TEST(true_colour, rgbn_and_rgb8_runs) {
    for (bool eight : {false, true}) {
        // In the first two sizes the longer runs cover many rows. The third has rows of 300
        // pixels, so that long runs also fit inside one.
        for (auto [width, height] : {std::pair{7, 5}, std::pair{33, 40}, std::pair{300, 9}}) {
            SCOPED_TRACE(std::string(eight ? "RGB8 " : "RGBN ") + std::to_string(width));
            std::vector<uint32_t> pixels = runs_of_colours(width * height, static_cast<uint32_t>(width));
            decoded d = decode(make_rgbn(width, height, pixels, eight));
            ASSERT_TRUE(d.ok) << d.out;
            // The flag is turned round because RGBN is the four-bit format, while RGB8 must keep
            // each gun exactly.
            EXPECT_EQ(d.rgb, rgb_of(pixels, !eight));
            // The genlock bit shows through as alpha, and nowhere else.
            for (size_t i = 0; i < pixels.size(); ++i) {
                // Genlocked pixels are transparent, alpha 0, and the others 255. ASSERT stops at
                // the first wrong pixel instead of printing thousands.
                ASSERT_EQ(d.alpha[i], pixels[i] >> 24 ? 0 : 255) << i;
            }
            const int64_t bytes_of_pixels = 3 * width * height;
            // Both numbers must agree with 3 bytes a pixel, 105 for 7 x 5. An unpacker that
            // stopped early or counted past the picture would show here even if the pixels looked
            // right.
            EXPECT_TRUE(d.out.ends_with("Decompressing!\nUncompressed bytes  " + std::to_string(bytes_of_pixels) +
                                        "  should be near  " + std::to_string(bytes_of_pixels) + "\n"))
                << d.out;
            EXPECT_NE(d.out.find("--> Pic Bytes  :  " + std::to_string(bytes_of_pixels) + "\n"), std::string::npos);
            EXPECT_EQ(d.err, "");
        }
    }
}

TEST(true_colour, rgb_runs_that_end_early_stop_short_or_run_over) {
    struct run_case {
        const char* name;
        bytes body;
        bytes rgb;  // 2 x 2 pixels, RGBN
    };
    const bytes black(3, 0), r = {255, 0, 0}, b = {0, 0, 255};
    // An RGBN entry is 12 bits of colour, the genlock bit and 3 bits of count. In the first case
    // 0xF001 paints one red pixel; 0x0000 has count 0, and so have the byte and the word after it,
    // so it paints nothing; 0x00F3 then paints three blue ones. In the last case a single byte is
    // left, too little for an entry.
    const run_case cases[] = {
        // A count that stays 0 paints nothing; the next entry goes on.
        {"zero count", be16(0xF001) + be16(0x0000) + bytes{0} + be16(0) + be16(0x00F3), r + b + b + b},
        // Runs past the picture are dropped.
        {"past the end", be16(0xF007), r + r + r + r},
        // The data ends: the rest is black.
        {"short", be16(0xF002), r + r + black + black},
        {"half an entry", be16(0xF001) + bytes{0x00}, r + black + black + black},
    };
    for (const run_case& c : cases) {
        // The decode must succeed in all of these cases: odd or short runs change the pixels but
        // are no reason to refuse the file.
        decoded d = decode(group("FORM", "RGBN", {bmhd(2, 2, 13, 4), chunk("BODY", c.body)}));
        ASSERT_TRUE(d.ok) << c.name;
        EXPECT_EQ(d.rgb, c.rgb) << c.name;
    }
    // Only compression 4.
    decoded d = decode(group("FORM", "RGB8", {bmhd(2, 2, 25, 1), chunk("BODY", {1, 2, 3, 4})}));
    EXPECT_FALSE(d.ok);
    // A refusal is said twice: in the report's own words here, and as an error line with the
    // reason below.
    EXPECT_TRUE(d.out.ends_with("Unknown compression method so aborting!\n"));
    EXPECT_EQ(d.err, "rastelle: unknown compression 1\n");
}

namespace {

// Pixel bytes whose values step by the builder's deltas from 0 at each row's start, so
// that every compression can hold them, with runs of repeats.
bytes stepping_pixels(int width, int height, size_t pixel_bytes, uint32_t seed) {
    bytes out(static_cast<size_t>(width * height) * pixel_bytes);
    // Taken from the builder's own table, so the steps made here are ones it can encode.
    const std::vector<int> deltas = deep_deltas();
    uint32_t state = seed;
    // Each byte of the pixel is a sequence of its own along the row, so the loops go byte, row,
    // column, although the bytes are stored interleaved.
    for (size_t e = 0; e < pixel_bytes; ++e) {
        for (size_t y = 0; y < static_cast<size_t>(height); ++y) {
            // Starts again for each row, since a row's first delta must not depend on the row
            // above.
            int value = 0;
            for (size_t x = 0; x < static_cast<size_t>(width); ++x) {
                state = state * 1664525u + 1013904223u;
                // The first pixel of a row steps every time. After that the top two bits are zero
                // about one time in four, and the value then repeats, which makes the runs. The
                // mask keeps the sum in a byte: a step of -3 from 0 gives 253.
                if (x == 0 || state >> 30) value = (value + deltas[1 + (state >> 8) % 15]) & 0xFF;
                // Interleaved position: with 23 pixels of 4 bytes a row, byte 3 of pixel 2 in row
                // 1 lands at (23 + 2) x 4 + 3 = 103.
                out[(y * static_cast<size_t>(width) + x) * pixel_bytes + e] = static_cast<uint8_t>(value);
            }
        }
    }
    return out;
}

// The red, green, blue and alpha a DEEP picture shows, from its elements.
std::pair<bytes, bytes> shown(const deep_picture& p) {
    size_t pixel_bytes = 0;
    // Sizes are whole bytes, so a pixel of three 8-bit elements and one of 16 bits takes 5.
    for (auto [type, bits] : p.elements) pixel_bytes += static_cast<size_t>(bits / 8);
    bytes rgb, alpha;
    for (size_t k = 0; k < p.pixels.size() / pixel_bytes; ++k) {
        // Black and opaque until an element says otherwise, so a layout without alpha comes out at
        // 255.
        uint8_t channel[4] = {0, 0, 0, 255};
        size_t at = k * pixel_bytes;
        for (auto [type, bits] : p.elements) {
            // Only the element's first byte is taken. For a 16-bit element that is its high byte,
            // which is the level shown.
            if (type >= 1 && type <= 3) channel[type - 1] = p.pixels[at];
            if (type == 4 || type == 17) channel[3] = p.pixels[at];
            // Done for every element, also for one that shows nothing: without it a z-buffer would
            // shift the elements and pixels after it.
            at += static_cast<size_t>(bits / 8);
        }
        rgb.insert(rgb.end(), channel, channel + 3);
        alpha.push_back(channel[3]);
    }
    return {rgb, alpha};
}

}  // namespace

TEST(true_colour, deep_layouts_and_compressions) {
    struct layout_case {
        const char* name;
        std::vector<std::pair<int, int>> elements;
    };
    // The order of the elements varies, so a decoder that assumed red first would fail. The
    // z-buffer has to be stepped over, and the 16-bit layout shown by its high bytes.
    const layout_case layouts[] = {
        {"rgb", {{1, 8}, {2, 8}, {3, 8}}},
        {"rgba", {{1, 8}, {2, 8}, {3, 8}, {4, 8}}},
        {"argb", {{4, 8}, {1, 8}, {2, 8}, {3, 8}}},
        {"tvpaint", {{17, 8}, {1, 8}, {2, 8}, {3, 8}}},
        {"bgr and a z-buffer", {{3, 8}, {2, 8}, {1, 8}, {11, 16}}},
        {"sixteen bits", {{1, 16}, {2, 16}, {3, 16}}},
    };
    for (const layout_case& l : layouts) {
        size_t pixel_bytes = 0;
        for (auto [type, bits] : l.elements) pixel_bytes += static_cast<size_t>(bits / 8);
        for (int compression : {0, 1, 5}) {
            for (bool dloc : {false, true}) {
                // The stepping pixels serve all three compressions, because compression 5 can only
                // hold values that its deltas reach.
                deep_picture p{.width = 23, .height = 6, .elements = l.elements, .compression = compression,
                               .pixels = stepping_pixels(23, 6, pixel_bytes, 7), .type = dloc ? "TVPP" : "DEEP",
                               .dloc = dloc};
                SCOPED_TRACE(std::string(l.name) + " c" + std::to_string(compression) + (dloc ? " dloc" : ""));
                decoded d = decode(make_deep(p));
                ASSERT_TRUE(d.ok) << d.out << d.err;
                // Worked out from the picture's raw pixels and element list, not from the file, so
                // it is independent of the compression.
                auto [rgb, alpha] = shown(p);
                EXPECT_EQ(d.rgb, rgb);
                EXPECT_EQ(d.alpha, alpha);
                EXPECT_EQ(d.err, "");
            }
        }
    }
}

TEST(true_colour, deep_report_and_refusals) {
    // Eight equal pixels over two rows pack into a single run of 4 bytes, a count and one pixel,
    // which is why the report shows a DBOD of size 4.
    deep_picture p{.width = 4, .height = 2, .elements = {{1, 8}, {2, 8}, {3, 8}}, .compression = 1,
                   .pixels = bytes(24, 9)};
    decoded d = decode(make_deep(p));
    ASSERT_TRUE(d.ok);
    // The whole text is compared, so the order of the lines counts as well. The element chunk's 16
    // bytes are a 4-byte count and 3 elements of 4 bytes.
    EXPECT_EQ(d.out, lines({"Loading Deep Globals", "--> Size  :  8", "--> Dimensions  :  4  x  2",
                            "--> Compression  :  1", "--> Pic Bytes  :  24", "Loading Deep Pixel Elements",
                            "--> Size  :  16", "--> Elements  :  3", "--> Element  :  1  of  8  bits",
                            "--> Element  :  2  of  8  bits", "--> Element  :  3  of  8  bits", "Loading DBOD",
                            "--> Size  :  4", "Decompressing!", "Uncompressed bytes  24  should be near  24"}));
    // Runs cross rows, and data cut short leaves the rest black with a warning.
    bytes file = make_deep(p);
    // Leaves the run's count and one of its pixel's three bytes. No pixel is complete, so none may
    // be painted.
    file.resize(file.size() - 2);
    d = decode(file);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.rgb, bytes(24, 0));
    EXPECT_NE(d.err.find("warning: the file ends 2 bytes into a DBOD of 4 bytes"), std::string::npos) << d.err;

    struct refusal {
        const char* name;
        deep_picture p;
        std::string line, reason;
    };
    // The elements decide both refusals: a size that is not handled, and a missing colour that
    // leaves nothing to show as blue.
    const refusal refusals[] = {
        {"twelve bits", {.width = 1, .height = 1, .elements = {{1, 12}, {2, 8}, {3, 8}}, .pixels = bytes(4, 0)},
         "Unknown pixel elements so aborting!", "DEEP elements of 12 bits are not supported"},
        {"no blue", {.width = 1, .height = 1, .elements = {{1, 8}, {2, 8}, {4, 8}}, .pixels = bytes(3, 0)},
         "Unknown pixel elements so aborting!", "a DEEP pixel without red, green and blue elements"},
    };
    for (const refusal& r : refusals) {
        d = decode(make_deep(r.p));
        EXPECT_FALSE(d.ok) << r.name;
        EXPECT_TRUE(d.out.ends_with(r.line + "\n")) << r.name;
        EXPECT_EQ(d.err, "rastelle: " + r.reason + "\n") << r.name;
    }
    for (auto [method, reason] : {std::pair{2, "DEEP compression 2 (Huffman) is not supported"},
                                  std::pair{4, "DEEP compression 4 (JPEG) is not supported"}}) {
        bytes packed = make_deep(p);
        // 12 bytes of FORM header and 8 of chunk header come first. In DGBL the width and height
        // take bytes 0 to 3 and the compression bytes 4 and 5, so this sets its low byte, at 25 in
        // the file. The high byte is already 0.
        packed[12 + 8 + 5] = static_cast<uint8_t>(method);  // DGBL's compression word
        // The body still holds data packed by compression 1, which does not matter, as the method
        // is refused whatever the data says.
        d = decode(packed);
        EXPECT_FALSE(d.ok);
        EXPECT_EQ(d.err, std::string("rastelle: ") + reason + "\n");
    }
}

TEST(true_colour, converts_to_bottom_up_bgr) {
    // Every gun differs from its neighbours, so a swapped channel, row or column changes the
    // result. RGB8 is used because it keeps all eight bits.
    const std::vector<uint32_t> pixels = {0x102030, 0x405060, 0x708090, 0xA0B0C0, 0xD0E0F0, 0x010203};
    bytes file = make_rgbn(3, 2, pixels, true);
    report said;
    std::optional<chunk_scan> scan = read_chunks(file, said);
    ASSERT_TRUE(scan);
    bytes rgb(static_cast<size_t>(scan->header.pic_bytes));
    unpack_body(scan->body, scan->body_size, scan->header, rgb, said);
    // A row is 9 bytes of colour padded to 12, as BMP rows go in multiples of four. Zeroing the
    // buffer makes the padding predictable.
    bytes bgr(static_cast<size_t>(byte_width(3) * 2), 0);
    // Turns the picture upside down and each pixel round: the second row comes first, and its
    // 0xA0B0C0 is written as C0 B0 A0.
    cydraw(rgb, bgr, scan->header, scan->palette);
    EXPECT_EQ(bgr, (bytes{0xC0, 0xB0, 0xA0, 0xF0, 0xE0, 0xD0, 0x03, 0x02, 0x01, 0, 0, 0,
                          0x30, 0x20, 0x10, 0x60, 0x50, 0x40, 0x90, 0x80, 0x70, 0, 0, 0}));
}

namespace {

// A true colour picture's data as the unpackers see it: the bytes the file holds of the
// BODY or DBOD, which may be fewer than it declares.
struct band_case {
    std::string name;
    bitmap_header header;
    bytes body;
    // The size the chunk declares. It stays larger than the body when the file ends inside the
    // data, and the unpackers are given both.
    int64_t body_size = 0;
    deep_layout deep;
};

// The picture a file holds, its data cut to `held` bytes (the file ending inside it) or
// followed by `extra` bytes past the picture's pixels.
band_case case_of(std::string name, const bytes& file, int64_t held = -1, const bytes& extra = {}) {
    // A negative `held` means no cut. Otherwise it must not exceed the body's length, as the
    // resize below would then add zeros instead of cutting.
    report quiet;
    std::optional<chunk_scan> scan = read_chunks(file, quiet);
    // EXPECT and an explicit return, because ASSERT returns void and cannot be used in a function
    // that returns a value.
    EXPECT_TRUE(scan) << name;
    if (!scan) return {};
    // The body is copied, so a case can be kept or have its data replaced without regard to the
    // file it came from.
    band_case c{.name = std::move(name), .header = scan->header, .body = bytes(scan->body.begin(), scan->body.end()),
                .body_size = scan->body_size, .deep = scan->deep};
    c.body = c.body + extra;
    // Extra bytes count as part of the chunk, so the declared size grows with them. The cut below
    // leaves that size alone, and this is what makes it look like a file that ended early.
    c.body_size += std::ssize(extra);
    if (held >= 0) c.body.resize(static_cast<size_t>(held));
    return c;
}

// Takes the packed body as it is, for entries that make_rgbn would not write. The 13 and 25 planes
// are the colour bits and the genlock bit.
bytes rgbn_file(int width, int height, bool eight, const bytes& body) {
    return group("FORM", eight ? "RGB8" : "RGBN", {bmhd(width, height, eight ? 25 : 13, 4), chunk("BODY", body)});
}

// Pixel bytes in runs of equal pixels, many longer than a row.
bytes runs_of_pixels(int width, int height, size_t pixel_bytes, uint32_t seed) {
    bytes out;
    uint32_t state = seed;
    const size_t lengths[] = {1, 1, 1, 2, 9, 40, 130};
    while (out.size() < static_cast<size_t>(width * height) * pixel_bytes) {
        state = state * 1664525u + 1013904223u;
        for (size_t k = 0; k < lengths[(state >> 24) % 7]; ++k) {
            // The bytes of a pixel take three different bytes of the state in turn, so the fourth
            // equals the first. Equal pixels make the run, not equal bytes.
            for (size_t b = 0; b < pixel_bytes; ++b) out.push_back(static_cast<uint8_t>(state >> (b % 3 * 8)));
        }
    }
    // The last run may go past the picture, so what is over is cut off.
    out.resize(static_cast<size_t>(width * height) * pixel_bytes);
    return out;
}

// Builds each input once for the comparison of band and whole unpacking. The cases aim at what a
// restart at a row's beginning can get wrong: runs that cross rows, counts in several parts, data
// that stops in a row, and data left over.
std::vector<band_case> band_cases() {
    std::vector<band_case> cases;
    for (bool eight : {false, true}) {
        const std::string kind = eight ? "RGB8 " : "RGBN ";
        // Every count form, runs over many rows, the genlock bit.
        for (auto [width, height] : {std::pair{13, 9}, std::pair{33, 40}, std::pair{1, 23}}) {
            const bytes file = make_rgbn(width, height, runs_of_colours(width * height, 5), eight);
            cases.push_back(case_of(kind + std::to_string(width) + "x" + std::to_string(height), file));
        }
        // Counts of 0 that stay 0 or come from the next byte or word, mid-row; entries past
        // the picture.
        const bytes zero = eight ? bytes{1, 2, 3, 0x80} : be16(0x1238);
        // An entry with its own count of 2, put between the zero counts so that a count read with
        // the wrong length turns the next colour into something else.
        const bytes red = eight ? bytes{255, 0, 0, 2} : be16(0xF002);
        // The counts painted are 2, 0, 2, 9, 2, 300, 2 and 2, together 319 pixels. In 7 x 50 the
        // last 31 pixels are left without data.
        const bytes body = red + zero + bytes{0} + be16(0) + red + zero + bytes{9} + red + zero + bytes{0} + be16(300) +
                           red + red;
        const bytes file = rgbn_file(7, 50, eight, body);
        cases.push_back(case_of(kind + "zero counts", file));
        // The same entries in a picture of 14 pixels: 2 + 2 + 9 makes 13, so the next run of 2
        // crosses the end and the rest lies wholly outside.
        cases.push_back(case_of(kind + "past the picture", rgbn_file(7, 2, eight, body)));
        // The data ends inside a row: within a count word, and inside an entry.
        const int64_t entry = eight ? 4 : 2;
        // Six entries and 5 bytes of longer counts come before the word that holds 300, so one
        // byte more cuts that word in half.
        cases.push_back(case_of(kind + "cut in a count word", file, 6 * entry + 6));
        // Two bytes further the count word is whole, and only one byte of the next entry is there.
        cases.push_back(case_of(kind + "cut in an entry", file, 6 * entry + 8));
        cases.push_back(case_of(kind + "trailing data", make_rgbn(13, 9, runs_of_colours(117, 3), eight), -1,
                                red + red + red));
    }
    struct deep_kind {
        const char* name;
        std::vector<std::pair<int, int>> elements;
    };
    // The last layout has 7 bytes a pixel, with 16-bit elements among 8-bit ones, so an offset
    // worked out from a fixed element size would fail.
    const deep_kind kinds[] = {
        {"rgb", {{1, 8}, {2, 8}, {3, 8}}},
        {"argb", {{4, 8}, {1, 8}, {2, 8}, {3, 8}}},
        {"bgr, z-buffer, tvpaint alpha", {{3, 8}, {2, 8}, {1, 16}, {11, 16}, {17, 8}}},
    };
    for (const deep_kind& k : kinds) {
        size_t pixel_bytes = 0;
        for (auto [type, bits] : k.elements) pixel_bytes += static_cast<size_t>(bits / 8);
        for (int compression : {0, 1, 5}) {
            const std::string name = std::string(k.name) + " c" + std::to_string(compression);
            // Runs cross rows; compression 5 needs values its delta table reaches.
            deep_picture p{.width = 13, .height = 9, .elements = k.elements, .compression = compression,
                           .pixels = compression == 5 ? stepping_pixels(13, 9, pixel_bytes, 11)
                                                      : runs_of_pixels(13, 9, pixel_bytes, 11)};
            const bytes file = make_deep(p);
            cases.push_back(case_of(name, file));
            // Kept for its body size, from which the cuts below are measured.
            const band_case whole = case_of(name, file);
            // Cut inside a row (a pixel, a run, a row's nibbles), and trailing data.
            for (int64_t held : {int64_t{1}, whole.body_size * 4 / 9 + 1, whole.body_size - 1}) {
                // For plain RGB the middle cut is 351 x 4 / 9 + 1 = 157 bytes: four rows of 39 and
                // a single byte of the fifth.
                cases.push_back(case_of(name + " cut at " + std::to_string(held), file, held));
            }
            // Three more pixels' worth of bytes, counted in the chunk's size, that must not change
            // the picture.
            cases.push_back(case_of(name + " trailing", file, -1, bytes(3 * pixel_bytes, 0x11)));
            // With one pixel a row, every run longer than one crosses a row. The pixels have to be
            // made again, as their number must match the new size.
            p.width = 1;
            p.height = 30;
            p.pixels = compression == 5 ? stepping_pixels(1, 30, pixel_bytes, 12)
                                        : runs_of_pixels(1, 30, pixel_bytes, 12);
            cases.push_back(case_of(name + " one column", make_deep(p)));
        }
    }
    // Runs of -128 that do nothing, a literal run over two rows and a repeat over four.
    deep_picture p{.width = 2, .height = 5, .elements = {{1, 8}, {2, 8}, {3, 8}}, .compression = 1,
                   .pixels = bytes(30, 7)};
    band_case noop = case_of("c1 no-op runs", make_deep(p));
    // 0x80 does nothing, 0x02 copies three pixels, and 0xF9, or -7, repeats one pixel 8 times.
    // That is 11 pixels for the 10 places of a 2 x 5 picture, so the last one must be dropped.
    noop.body = bytes{0x80, 0x02, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x80, 0xF9, 10, 11, 12};
    // Has to follow the replaced body, or the case would look like a cut file.
    noop.body_size = std::ssize(noop.body);
    cases.push_back(noop);
    // No pixels: no rows, or rows of no width.
    for (picture_kind kind : {picture_kind::rgbn, picture_kind::deep}) {
        const bytes data = kind == picture_kind::deep ? bytes{0x12, 0x34, 0x56, 0x78} : be16(0xF007);
        for (auto [width, height] : {std::pair{0, 6}, std::pair{5, 0}}) {
            // A valid file supplies the starting point, and its header is then overwritten, which
            // gives sizes the file builders need not support.
            band_case c = case_of("no pixels", make_deep(p));
            c.header.kind = kind;
            c.header.width = width;
            c.header.height = height;
            c.header.compression = kind == picture_kind::deep ? 5 : 4;
            // There is data although there are no pixels, so the unpackers must stop because of
            // the size and not because the data is empty.
            c.body = data;
            c.body_size = std::ssize(data);
            cases.push_back(c);
        }
    }
    return cases;
}

}  // namespace

// Unpacking in bands takes two passes: the index pass walks the data once and notes a resume point
// for each row, then any band can start from its first row's point, even inside a run. The whole
// picture unpacked in one go is the standard for both.
TEST(true_colour, bands_of_rows_unpack_as_the_whole_picture) {
    for (const band_case& c : band_cases()) {
        SCOPED_TRACE(c.name);
        const bitmap_header& h = c.header;
        const bool deep = h.kind == picture_kind::deep;
        const auto pixels = static_cast<size_t>(h.width * h.height);
        // The whole picture, unpacked into zeroed buffers.
        bytes rgb(3 * pixels, 0), alpha(pixels, 0);
        report whole{.record = true};
        // A refused DEEP picture gives no value. It becomes -1 here, so the check below catches it
        // together with the report's errors.
        const int64_t written = deep ? unpack_deep(c.body, c.body_size, h, c.deep, rgb, alpha, whole).value_or(-1)
                                     : unpack_rgbn(c.body, c.body_size, h, rgb, alpha);
        ASSERT_GE(written, 0) << error_lines(whole);

        std::vector<resume_point> rows;
        report indexed{.record = true};
        // The fallback differs from the one above, so two failures could not pass as equal counts.
        const int64_t found = deep ? index_deep(c.body, c.body_size, h, c.deep, rows, indexed).value_or(-2)
                                   : index_rgbn(c.body, c.body_size, h, rows);
        EXPECT_EQ(found, written);
        // The index pass must say what the full unpacking says, so a caller using bands loses no
        // message.
        EXPECT_EQ(report_lines(indexed), report_lines(whole));
        // One point a row, also for rows of no width or rows the data never reaches. ASSERT,
        // because the band calls below rely on these points.
        ASSERT_EQ(std::ssize(rows), h.height);

        // Single rows, bands that seldom divide the height evenly, and one band that is larger
        // than the picture.
        for (int64_t band : {int64_t{1}, int64_t{7}, h.height + 5}) {
            for (bool with_mask : {true, false}) {
                SCOPED_TRACE("bands of " + std::to_string(band) + (with_mask ? " with alpha" : ""));
                bytes got_rgb, got_alpha;
                for (int64_t first = 0; first < h.height; first += band) {
                    // A reused band buffer: the last band reaches past the picture, whose
                    // rows must be left alone.
                    const auto row_pixels = static_cast<size_t>(h.width);
                    // Filled with 0xAA instead of zeros, so the band unpacker has to clear what
                    // the data does not reach. A pixel left alone inside the picture would differ
                    // from the zeroed whole.
                    bytes band_rgb(3 * row_pixels * static_cast<size_t>(band), 0xAA);
                    // An empty alpha buffer means that no alpha is wanted, and the colours must
                    // come out the same without it.
                    bytes band_alpha(with_mask ? row_pixels * static_cast<size_t>(band) : 0, 0xAA);
                    if (deep) {
                        unpack_deep_rows(c.body, c.body_size, h, c.deep, rows, first, band, band_rgb, band_alpha);
                    } else {
                        unpack_rgbn_rows(c.body, c.body_size, h, rows, first, band, band_rgb, band_alpha);
                    }
                    // The last band may hold fewer rows: at height 9 with bands of 7, the second
                    // starts at row 7 and has 2.
                    const auto in_picture = static_cast<size_t>(std::min(band, h.height - first)) * row_pixels;
                    got_rgb.insert(got_rgb.end(), band_rgb.begin(), band_rgb.begin() + 3 * in_picture);
                    EXPECT_TRUE(std::all_of(band_rgb.begin() + 3 * in_picture, band_rgb.end(),
                                            [](uint8_t b) { return b == 0xAA; }));
                    if (with_mask) {
                        got_alpha.insert(got_alpha.end(), band_alpha.begin(), band_alpha.begin() + in_picture);
                        EXPECT_TRUE(std::all_of(band_alpha.begin() + in_picture, band_alpha.end(),
                                                [](uint8_t b) { return b == 0xAA; }));
                    }
                }
                // With a height of 0 the loop does not run, and two empty buffers are compared.
                EXPECT_EQ(got_rgb, rgb);
                if (with_mask) EXPECT_EQ(got_alpha, alpha);
            }
        }
    }
}
