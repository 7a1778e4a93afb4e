// FORM RGBN, RGB8, DEEP and TVPP: each count form and compression, cut data, runs past
// the picture, and the layouts that are refused, against pixels worked out from the rules.
#include <gtest/gtest.h>

#include "convert/convert.h"
#include "iff/ilbm.h"
#include "report_lines.h"
#include "true_colour_fixture.h"

namespace {

struct decoded {
    bool ok = false;
    bytes rgb;    // red, green, blue a pixel, top row first
    bytes alpha;  // a byte a pixel
    std::string out, err;
};

decoded decode(const bytes& file) {
    decoded d;
    report said{.record = true};
    std::optional<chunk_scan> scan = read_chunks(file, said);
    if (scan) {
        d.rgb.assign(static_cast<size_t>(scan->header.pic_bytes), 0);
        d.alpha.assign(static_cast<size_t>(mask_bytes(scan->header)), 0);
        d.ok = unpack_body(scan->body, scan->body_size, scan->header, d.rgb, said, d.alpha, scan->deep);
    }
    d.out = report_lines(said);
    d.err = error_lines(said);
    return d;
}

bytes rgb_of(const std::vector<uint32_t>& pixels, bool four_bit) {
    bytes out;
    for (uint32_t v : pixels) {
        for (int shift : {16, 8, 0}) {
            const auto gun = static_cast<uint8_t>(v >> shift);
            out.push_back(four_bit ? static_cast<uint8_t>((gun >> 4) * 17) : gun);
        }
    }
    return out;
}

// Runs of 1 to 400 equal colours, some with the genlock bit: every count form.
std::vector<uint32_t> runs_of_colours(int count, uint32_t seed) {
    std::vector<uint32_t> out;
    uint32_t state = seed;
    const int lengths[] = {1, 1, 3, 7, 8, 20, 127, 128, 255, 256, 400};
    while (std::ssize(out) < count) {
        state = state * 1664525u + 1013904223u;
        const uint32_t colour = (state >> 8) & 0x1FFFFFF;
        for (int k = 0; k < lengths[(state >> 28) % 11] && std::ssize(out) < count; ++k) out.push_back(colour);
    }
    return out;
}

}  // namespace

TEST(true_colour, rgbn_and_rgb8_runs) {
    for (bool eight : {false, true}) {
        for (auto [width, height] : {std::pair{7, 5}, std::pair{33, 40}, std::pair{300, 9}}) {
            SCOPED_TRACE(std::string(eight ? "RGB8 " : "RGBN ") + std::to_string(width));
            std::vector<uint32_t> pixels = runs_of_colours(width * height, static_cast<uint32_t>(width));
            decoded d = decode(make_rgbn(width, height, pixels, eight));
            ASSERT_TRUE(d.ok) << d.out;
            EXPECT_EQ(d.rgb, rgb_of(pixels, !eight));
            // The genlock bit shows through as alpha, and nowhere else.
            for (size_t i = 0; i < pixels.size(); ++i) {
                ASSERT_EQ(d.alpha[i], pixels[i] >> 24 ? 0 : 255) << i;
            }
            const int64_t bytes_of_pixels = 3 * width * height;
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
        decoded d = decode(group("FORM", "RGBN", {bmhd(2, 2, 13, 4), chunk("BODY", c.body)}));
        ASSERT_TRUE(d.ok) << c.name;
        EXPECT_EQ(d.rgb, c.rgb) << c.name;
    }
    // Only compression 4.
    decoded d = decode(group("FORM", "RGB8", {bmhd(2, 2, 25, 1), chunk("BODY", {1, 2, 3, 4})}));
    EXPECT_FALSE(d.ok);
    EXPECT_TRUE(d.out.ends_with("Unknown compression method so aborting!\n"));
    EXPECT_EQ(d.err, "rastelle: unknown compression 1\n");
}

namespace {

// Pixel bytes whose values step by the builder's deltas from 0 at each row's start, so
// that every compression can hold them, with runs of repeats.
bytes stepping_pixels(int width, int height, size_t pixel_bytes, uint32_t seed) {
    bytes out(static_cast<size_t>(width * height) * pixel_bytes);
    const std::vector<int> deltas = deep_deltas();
    uint32_t state = seed;
    for (size_t e = 0; e < pixel_bytes; ++e) {
        for (size_t y = 0; y < static_cast<size_t>(height); ++y) {
            int value = 0;
            for (size_t x = 0; x < static_cast<size_t>(width); ++x) {
                state = state * 1664525u + 1013904223u;
                if (x == 0 || state >> 30) value = (value + deltas[1 + (state >> 8) % 15]) & 0xFF;
                out[(y * static_cast<size_t>(width) + x) * pixel_bytes + e] = static_cast<uint8_t>(value);
            }
        }
    }
    return out;
}

// The red, green, blue and alpha a DEEP picture shows, from its elements.
std::pair<bytes, bytes> shown(const deep_picture& p) {
    size_t pixel_bytes = 0;
    for (auto [type, bits] : p.elements) pixel_bytes += static_cast<size_t>(bits / 8);
    bytes rgb, alpha;
    for (size_t k = 0; k < p.pixels.size() / pixel_bytes; ++k) {
        uint8_t channel[4] = {0, 0, 0, 255};
        size_t at = k * pixel_bytes;
        for (auto [type, bits] : p.elements) {
            if (type >= 1 && type <= 3) channel[type - 1] = p.pixels[at];
            if (type == 4 || type == 17) channel[3] = p.pixels[at];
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
                deep_picture p{.width = 23, .height = 6, .elements = l.elements, .compression = compression,
                               .pixels = stepping_pixels(23, 6, pixel_bytes, 7), .type = dloc ? "TVPP" : "DEEP",
                               .dloc = dloc};
                SCOPED_TRACE(std::string(l.name) + " c" + std::to_string(compression) + (dloc ? " dloc" : ""));
                decoded d = decode(make_deep(p));
                ASSERT_TRUE(d.ok) << d.out << d.err;
                auto [rgb, alpha] = shown(p);
                EXPECT_EQ(d.rgb, rgb);
                EXPECT_EQ(d.alpha, alpha);
                EXPECT_EQ(d.err, "");
            }
        }
    }
}

TEST(true_colour, deep_report_and_refusals) {
    deep_picture p{.width = 4, .height = 2, .elements = {{1, 8}, {2, 8}, {3, 8}}, .compression = 1,
                   .pixels = bytes(24, 9)};
    decoded d = decode(make_deep(p));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.out, lines({"Loading Deep Globals", "--> Size  :  8", "--> Dimensions  :  4  x  2",
                            "--> Compression  :  1", "--> Pic Bytes  :  24", "Loading Deep Pixel Elements",
                            "--> Size  :  16", "--> Elements  :  3", "--> Element  :  1  of  8  bits",
                            "--> Element  :  2  of  8  bits", "--> Element  :  3  of  8  bits", "Loading DBOD",
                            "--> Size  :  4", "Decompressing!", "Uncompressed bytes  24  should be near  24"}));
    // Runs cross rows, and data cut short leaves the rest black with a warning.
    bytes file = make_deep(p);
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
        packed[12 + 8 + 5] = static_cast<uint8_t>(method);  // DGBL's compression word
        d = decode(packed);
        EXPECT_FALSE(d.ok);
        EXPECT_EQ(d.err, std::string("rastelle: ") + reason + "\n");
    }
}

TEST(true_colour, converts_to_bottom_up_bgr) {
    const std::vector<uint32_t> pixels = {0x102030, 0x405060, 0x708090, 0xA0B0C0, 0xD0E0F0, 0x010203};
    bytes file = make_rgbn(3, 2, pixels, true);
    report said;
    std::optional<chunk_scan> scan = read_chunks(file, said);
    ASSERT_TRUE(scan);
    bytes rgb(static_cast<size_t>(scan->header.pic_bytes));
    unpack_body(scan->body, scan->body_size, scan->header, rgb, said);
    bytes bgr(static_cast<size_t>(byte_width(3) * 2), 0);
    cydraw(rgb, bgr, scan->header, scan->palette);
    EXPECT_EQ(bgr, (bytes{0xC0, 0xB0, 0xA0, 0xF0, 0xE0, 0xD0, 0x03, 0x02, 0x01, 0, 0, 0,
                          0x30, 0x20, 0x10, 0x60, 0x50, 0x40, 0x90, 0x80, 0x70, 0, 0, 0}));
}
