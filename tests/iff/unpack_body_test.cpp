#include <gtest/gtest.h>

#include <random>

#include "iff/ilbm.h"
#include "ilbm_fixture.h"
#include "reference_unpack.h"
#include "report_lines.h"

using namespace rastelle;

namespace {

struct unpacked {
    bool done = false;
    bytes planar;
    std::string out;
};

// A header whose pic_bytes is given directly: one plane row of that many bytes.
bitmap_header flat(int64_t pic_bytes, int64_t compression) {
    return {.width = 1, .height = 1, .planes = 1, .compression = compression,
            .pic_bytes = pic_bytes};
}

unpacked run_unpack(const bytes& body, int64_t body_size, const bitmap_header& header) {
    unpacked r;
    r.planar.assign(static_cast<size_t>(header.pic_bytes), 0);
    report said{.record = true};
    r.done = unpack_body(body, body_size, header, r.planar, said);
    r.out = report_lines(said);
    return r;
}

struct run_case {
    const char* name;
    bytes body;
    int64_t body_size;  // may pass body.size(): the missing bytes read as zero
    int64_t pic_bytes;
    bytes planar;
    std::string lines;
};

void PrintTo(const run_case& c, std::ostream* os) { *os << c.name; }

class byterun1_runs : public testing::TestWithParam<run_case> {};

TEST_P(byterun1_runs, unpacks) {
    const run_case& c = GetParam();
    unpacked r = run_unpack(c.body, c.body_size, flat(c.pic_bytes, 1));
    EXPECT_TRUE(r.done);
    EXPECT_EQ(r.planar, c.planar);
    EXPECT_EQ(r.out, "Decompressing!\n" + c.lines);
}

INSTANTIATE_TEST_SUITE_P(
    all, byterun1_runs,
    testing::Values(
        run_case{"end_marker", {0x02, 0x0A, 0x0B, 0x0C, 0xFE, 0x07, 0x80, 0x00}, 8, 6,
                 {0x0A, 0x0B, 0x0C, 0x07, 0x07, 0x07},
                 lines({"End byte found!  7  /  8", "Uncompressed bytes  6  should be near  6"})},
        run_case{"control_byte_last", {0x00, 0x41, 0x05}, 3, 4, {0x41, 0, 0, 0},
                 lines({"Exit due to size  3  /  3", "Uncompressed bytes  1  should be near  4"})},
        run_case{"replicate_overflows", {0xFE, 0x09}, 2, 2, {0x09, 0x09},
                 lines({"Uncompressed bytes  2  should be near  2"})},
        run_case{"literal_overflows", {0x02, 0x0A, 0x0B, 0x0C, 0x80, 0x00}, 6, 2, {0x0A, 0x0B},
                 lines({"End byte found!  5  /  6", "Uncompressed bytes  2  should be near  2"})},
        run_case{"literal_past_the_body", {0x05, 0x01, 0x02}, 3, 8, {1, 2, 0, 0, 0, 0, 0, 0},
                 lines({"Uncompressed bytes  2  should be near  8"})},
        run_case{"empty_body", {}, 0, 4, {0, 0, 0, 0},
                 lines({"Uncompressed bytes  0  should be near  4"})},
        run_case{"longest_runs", bytes{0x81, 0x33} + bytes{0x7F} + bytes(128, 0x44), 131, 300,
                 bytes(128, 0x33) + bytes(128, 0x44) + bytes(44, 0),
                 lines({"Uncompressed bytes  256  should be near  300"})},
        // The file ends early: the missing bytes are zero, decoded as one-byte literal
        // runs; an odd count leaves a last control byte.
        run_case{"missing_bytes_even", {0xFD, 0x07}, 8, 8, {7, 7, 7, 7, 0, 0, 0, 0},
                 lines({"Uncompressed bytes  7  should be near  8"})},
        run_case{"missing_bytes_odd", {0xFD, 0x07}, 9, 8, {7, 7, 7, 7, 0, 0, 0, 0},
                 lines({"Exit due to size  9  /  9", "Uncompressed bytes  7  should be near  8"})},
        run_case{"missing_replicate_value", {0xFD}, 5, 6, {0, 0, 0, 0, 0, 0},
                 lines({"Exit due to size  5  /  5", "Uncompressed bytes  5  should be near  6"})},
        run_case{"declared_near_2GiB", {0x01, 0x05, 0x06}, 0x7FFFFFFF, 4, {5, 6, 0, 0},
                 lines({"Uncompressed bytes  4  should be near  4"})},
        run_case{"declared_near_2GiB_odd", {0x01, 0x05, 0x06, 0x00}, 0x7FFFFFFE, 4, {5, 6, 0, 0},
                 lines({"Exit due to size  2147483646  /  2147483646",
                        "Uncompressed bytes  4  should be near  4"})}),
    [](const auto& info) { return info.param.name; });

}  // namespace

TEST(unpack_body, plain_copy_is_cut_or_zero_filled) {
    unpacked r = run_unpack({1, 2, 3}, 3, flat(8, 0));
    EXPECT_TRUE(r.done);
    EXPECT_EQ(r.planar, (bytes{1, 2, 3, 0, 0, 0, 0, 0}));
    EXPECT_EQ(r.out, "Not compressed!\n");

    r = run_unpack({1, 2, 3, 4, 5}, 5, flat(2, 0));
    EXPECT_EQ(r.planar, (bytes{1, 2}));

    // Declared but missing bytes read as zero.
    r = run_unpack({9}, 0x7FFFFFFF, flat(3, 0));
    EXPECT_EQ(r.planar, (bytes{9, 0, 0}));
}

TEST(unpack_body, unknown_compression_is_refused) {
    for (int64_t method : {3, 255}) {
        unpacked r = run_unpack({1, 2}, 2, flat(2, method));
        EXPECT_FALSE(r.done);
        EXPECT_EQ(r.out, "Unknown compression method so aborting!\n");
        EXPECT_EQ(r.planar, (bytes{0, 0}));
    }
    // Vertical runs fill interleaved planes only.
    for (picture_kind kind : {picture_kind::pbm, picture_kind::acbm}) {
        bitmap_header header = flat(2, 2);
        header.kind = kind;
        unpacked r = run_unpack(vdat({0x0102}), 12, header);
        EXPECT_FALSE(r.done);
        EXPECT_EQ(r.out, "Unknown compression method so aborting!\n");
    }
}

namespace {

// A 16 x 3 picture (one word column) of two planes: plane words in column order.
bitmap_header vertical(int64_t planes, int64_t masking = 0) {
    bitmap_header h{.width = 16, .height = 3, .planes = planes, .compression = 2, .masking = masking};
    h.pic_bytes = picture_bytes(h);
    return h;
}

// The interleaved bytes of planes given as column-order words (one column, three rows).
bytes interleaved(const std::vector<std::vector<uint16_t>>& planes) {
    bytes out;
    for (size_t y = 0; y < 3; ++y) {
        for (const auto& words : planes) out = out + be16(words[y]);
    }
    return out;
}

// A VDAT chunk from command bytes and data words as they stand, unchecked.
bytes raw_vdat(const bytes& commands, const std::vector<uint16_t>& words, int declared = -1) {
    bytes data = be16(static_cast<uint32_t>(commands.size() + 2)) + commands;
    for (uint16_t w : words) data = data + be16(w);
    return declared < 0 ? chunk("VDAT", data) : chunk_declared("VDAT", static_cast<uint32_t>(declared), data);
}

bytes without_last(bytes file, size_t count) {
    file.resize(file.size() - count);
    return file;
}

}  // namespace

TEST(unpack_body, vertical_runs_fill_each_plane_column_by_column) {
    struct vdat_case {
        const char* name;
        bytes body;
        bitmap_header header;
        std::vector<std::vector<uint16_t>> planes;  // expected, in column order
        int64_t written;
    };
    const uint16_t a = 0x1234, b = 0xABCD, c = 0x0F0F;
    const vdat_case cases[] = {
        {"each command form",
         raw_vdat({0xFE, 0xFF}, {a, b, 0}) + raw_vdat({0x00, 0x01}, {1, c, 2, c}), vertical(2),
         {{a, b, 0}, {c, c, c}}, 12},
        {"literal with a count word, repeat in the command",
         raw_vdat({0x00, 0x02}, {2, a, b, c}) + raw_vdat({0x03}, {b}), vertical(2),
         {{a, b, c}, {b, b, b}}, 12},
        // A stray word in plane 0's chunk shifts nothing: the next chunk starts where its size says.
        {"sizes step from chunk to chunk", raw_vdat({0x03}, {a, 0x7777}) + raw_vdat({0x03}, {b}),
         vertical(2), {{a, a, a}, {b, b, b}}, 12},
        // Data words run out: the missing ones are zero.
        {"data runs out", raw_vdat({0xFD}, {a}) + raw_vdat({0x03}, {}), vertical(2),
         {{a, 0, 0}, {0, 0, 0}}, 12},
        // Plane 1's VDAT never comes: it stays zero, with nothing of plane 0 in it.
        {"missing plane", raw_vdat({0x03}, {a}), vertical(2), {{a, a, a}, {0, 0, 0}}, 6},
        {"empty plane", raw_vdat({0x03}, {a}) + chunk("VDAT", {}), vertical(2), {{a, a, a}, {0, 0, 0}}, 6},
        {"not a VDAT ends the reading", raw_vdat({0x03}, {a}) + chunk("XXXX", be16(5) + bytes{3} + be16(b)),
         vertical(2), {{a, a, a}, {0, 0, 0}}, 6},
        // Counts past the plane stop at its end; the next plane is untouched by them.
        {"counts past the plane", raw_vdat({0x01}, {60000, a}) + raw_vdat({0x80}, {b, c, a}),
         vertical(2), {{a, a, a}, {b, c, a}}, 12},
        // A last word cut in half keeps its high byte, as data, as a count and as a
        // repeated word; the chunk's pad byte is not read.
        {"a word cut by the end of its chunk", chunk("VDAT", be16(3) + bytes{0xFD} + be16(a) + bytes{0xAB}),
         vertical(1), {{a, 0xAB00, 0}}, 6},
        {"a repeated word cut", chunk("VDAT", be16(3) + bytes{0x03} + bytes{0xAB}), vertical(1),
         {{0xAB00, 0xAB00, 0xAB00}}, 6},
        {"a count word cut", chunk("VDAT", be16(3) + bytes{0x00} + bytes{0x01}) + raw_vdat({0x03}, {b}),
         vertical(2), {{0, 0, 0}, {b, b, b}}, 12},
        {"a word cut by the end of the file", without_last(raw_vdat({0xFD}, {a, b}), 2),
         vertical(1), {{a, 0xAB00, 0}}, 6},
        // The mask plane's VDAT is read and dropped.
        {"mask plane", raw_vdat({0x03}, {a}) + raw_vdat({0x03}, {0xFFFF}), vertical(1, 1), {{a, a, a}}, 6},
        // A chunk declaring more than the BODY holds reads only what is there.
        {"chunk past the body", raw_vdat({0x03}, {a}, 4000), vertical(1), {{a, a, a}}, 6},
        {"empty body", {}, vertical(1), {{0, 0, 0}}, 0},
    };
    for (const vdat_case& v : cases) {
        unpacked r = run_unpack(v.body, std::ssize(v.body), v.header);
        EXPECT_TRUE(r.done) << v.name;
        EXPECT_EQ(r.planar, interleaved(v.planes)) << v.name;
        EXPECT_EQ(r.out, lines({"Decompressing!", "Uncompressed bytes  " + std::to_string(v.written) +
                                                      "  should be near  " +
                                                      std::to_string(v.header.pic_bytes)}))
            << v.name;
    }
    // Nothing is read past the declared BODY, even where the file holds more.
    bytes first = raw_vdat({0x03}, {a});
    bytes body = first + raw_vdat({0x03}, {b});
    unpacked r = run_unpack(body, std::ssize(first), vertical(2));
    EXPECT_EQ(r.planar, interleaved({{a, a, a}, {0, 0, 0}}));
}

TEST(unpack_body, vertical_runs_round_trip_through_the_encoder) {
    // Wide and tall enough for long literals and repeats with count words.
    for (int planes : {1, 4, 8, 24}) {
        const int width = 70, height = 300;
        std::vector<uint32_t> pixels = fixture_values(width, height, planes, 3);
        for (size_t i = 0; i < pixels.size() / 3; ++i) pixels[i] = 0;  // long runs
        bytes raw = planar_rows(pixels, width, height, planes);
        bitmap_header h{.width = width, .height = height, .planes = planes, .compression = 2};
        h.pic_bytes = picture_bytes(h);
        bytes body = vdat_body(raw, width, height, planes);
        unpacked r = run_unpack(body, std::ssize(body), h);
        EXPECT_EQ(r.planar, raw) << planes;
    }
}

TEST(unpack_body, mask_rows_are_dropped_in_both_methods) {
    // Width 20 (4 bytes a plane row), 2 planes, 3 rows: each BODY row carries a mask row.
    std::vector<uint32_t> pixels;
    for (uint32_t i = 0; i < 60; ++i) pixels.push_back((i * 7 + i / 20) % 4);
    bytes plain = planar_rows(pixels, 20, 3, 2);
    bytes masked = planar_rows(pixels, 20, 3, 2, true);
    ASSERT_EQ(masked.size(), plain.size() * 3 / 2);
    bitmap_header header{.width = 20, .height = 3, .planes = 2, .masking = 1,
                         .pic_bytes = static_cast<int64_t>(plain.size())};

    header.compression = 0;
    unpacked r = run_unpack(masked, std::ssize(masked), header);
    EXPECT_EQ(r.planar, plain);

    header.compression = 1;
    bytes packed = byterun1(masked, 4) + bytes{0x80, 0x00};
    r = run_unpack(packed, std::ssize(packed), header);
    EXPECT_EQ(r.planar, plain);
    EXPECT_EQ(r.out, lines({"Decompressing!",
                            "End byte found!  " + std::to_string(packed.size() - 1) + "  /  " +
                                std::to_string(packed.size()),
                            "Uncompressed bytes  24  should be near  24"}));

    // One replicate run across all rows: the mask rows take their share and are dropped.
    r = run_unpack({0x81, 0x5A, 0x81, 0x5A}, 4, header);
    EXPECT_EQ(r.planar, bytes(24, 0x5A));
    EXPECT_EQ(r.out, lines({"Decompressing!", "Uncompressed bytes  24  should be near  24"}));

    // Masking 2 (transparent colour) carries no extra plane, nor do chunky and
    // contiguous-plane pictures whatever their masking says.
    header.masking = 2;
    r = run_unpack(byterun1(plain, 4), std::ssize(byterun1(plain, 4)), header);
    EXPECT_EQ(r.planar, plain);
    header.masking = 1;
    for (picture_kind kind : {picture_kind::pbm, picture_kind::acbm}) {
        header.kind = kind;
        header.pic_bytes = picture_bytes(header);
        bytes data(static_cast<size_t>(header.pic_bytes));
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
        r = run_unpack(byterun1(data, 4), std::ssize(byterun1(data, 4)), header);
        EXPECT_EQ(r.planar, data);
    }
}

TEST(unpack_body, runs_span_rows) {
    // Three picture rows of 2 planes x 2 bytes filled by runs that ignore row ends.
    bitmap_header header{.width = 16, .height = 3, .planes = 2, .compression = 1,
                         .pic_bytes = 12};
    unpacked r = run_unpack({0xFB, 0x11, 0x04, 1, 2, 3, 4, 5, 0xFF, 0x22}, 10, header);
    EXPECT_EQ(r.planar, (bytes{0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 1, 2, 3, 4, 5, 0x22}));
}

TEST(unpack_body, a_stream_that_stops_early_leaves_no_stray_bytes) {
    // 8 x 100, one plane: the file holds only FE 07 of a BODY declared 4097 bytes long.
    bitmap_header header{.width = 8, .height = 100, .planes = 1, .compression = 1,
                         .pic_bytes = 200};
    unpacked r = run_unpack({0xFE, 0x07}, 4097, header);
    EXPECT_EQ(r.planar, bytes(3, 0x07) + bytes(197, 0));

    // The same after an end marker and after a last control byte.
    r = run_unpack(bytes{0xFE, 0x07, 0x80} + bytes(20, 0x55), 23, header);
    EXPECT_EQ(r.planar, bytes(3, 0x07) + bytes(197, 0));
    r = run_unpack({0xFD, 0x09, 0x05}, 3, header);
    EXPECT_EQ(r.planar, bytes(4, 0x09) + bytes(196, 0));
}

// Random streams of every kind of run, cut anywhere, against the byte-at-a-time decoder:
// the fast path writes in blocks and must leave exactly the bytes the rules give.
TEST(unpack_body, agrees_with_a_byte_at_a_time_decoder) {
    std::mt19937 random(20261216);
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    for (int round = 0; round < 4000; ++round) {
        bitmap_header header{.compression = pick(0, 9) == 0 ? 0 : 1};
        if (pick(0, 2) == 0) {
            // Real geometry with a mask row after each row's planes.
            header.width = pick(1, 200);
            header.height = pick(1, 6);
            header.planes = pick(0, 5);
            header.masking = pick(0, 3) == 0 ? 2 : 1;
            header.pic_bytes = header.height * needed(header.width) * header.planes;
        } else {
            // Any planar size, from 1 byte to a few KiB.
            header.width = header.height = header.planes = 1;
            header.pic_bytes = pick(0, 3) == 0 ? pick(1, 40) : pick(1, 5000);
        }
        bytes stream;
        const int target = pick(0, 3) == 0 ? pick(0, 60) : pick(0, 6000);
        while (std::ssize(stream) < target) {
            int kind = pick(0, 99);
            if (kind < 2) {
                stream.push_back(0x80);
            } else if (kind < 50) {
                int n = pick(0, 3) == 0 ? pick(1, 128) : pick(1, 20);
                stream.push_back(static_cast<uint8_t>(n - 1));
                for (int k = 0; k < n; ++k) stream.push_back(static_cast<uint8_t>(pick(0, 255)));
            } else {
                int n = pick(0, 3) == 0 ? pick(2, 128) : pick(2, 20);
                stream.push_back(static_cast<uint8_t>(257 - n));
                stream.push_back(static_cast<uint8_t>(pick(1, 255)));
            }
        }
        // Cut the file anywhere, and sometimes declare more BODY than it holds.
        if (pick(0, 1) == 0 && !stream.empty()) stream.resize(static_cast<size_t>(pick(0, static_cast<int>(stream.size()))));
        const int64_t body_size = std::ssize(stream) + (pick(0, 2) == 0 ? pick(1, 300) : 0);

        bytes want(static_cast<size_t>(header.pic_bytes), 0);
        const std::string want_lines = reference_unpack(stream, body_size, header, want);
        unpacked r = run_unpack(stream, body_size, header);
        ASSERT_EQ(r.planar, want) << "round " << round;
        ASSERT_EQ(r.out, want_lines) << "round " << round;
    }
}

TEST(unpack_body, vertical_runs_agree_with_a_word_at_a_time_decoder) {
    std::mt19937 random(16122026);
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    for (int round = 0; round < 2000; ++round) {
        bitmap_header header{.width = pick(1, 70), .height = pick(1, 40), .planes = pick(1, 5),
                             .compression = 2, .masking = pick(0, 3) == 0 ? 1 : 0};
        header.pic_bytes = picture_bytes(header);
        bytes body;
        for (int p = 0, chunks = pick(0, 7); p < chunks; ++p) {
            // Commands of every form with counts short and long, data that may run out,
            // sizes that may lie, and now and then a chunk of another name.
            bytes commands;
            std::vector<uint16_t> words;
            for (int k = 0, n = pick(0, 40); k < n; ++k) {
                const int c = pick(-128, 127);
                commands.push_back(static_cast<uint8_t>(c));
                if (c == 0 || c == 1) words.push_back(static_cast<uint16_t>(pick(0, 3) == 0 ? pick(0, 5000) : pick(0, 300)));
                const int data = c < 0 ? -c : c == 0 ? words.back() : 1;
                for (int d = 0; d < std::min(data, 400); ++d) words.push_back(static_cast<uint16_t>(pick(0, 65535)));
            }
            if (pick(0, 3) == 0 && !words.empty()) words.resize(static_cast<size_t>(pick(0, static_cast<int>(words.size()))));
            bytes data = be16(static_cast<uint32_t>(pick(0, 9) == 0 ? pick(0, 60) : static_cast<int>(commands.size()) + 2)) + commands;
            for (uint16_t w : words) data = data + be16(w);
            const int declared = pick(0, 9) == 0 ? pick(0, static_cast<int>(data.size()) + 20) : static_cast<int>(data.size());
            body = body + chunk_declared(pick(0, 20) == 0 ? "XDAT" : "VDAT", static_cast<uint32_t>(declared), data);
            if (declared % 2 == 1) body.push_back(0);
        }
        if (pick(0, 2) == 0 && !body.empty()) body.resize(static_cast<size_t>(pick(0, static_cast<int>(body.size()))));
        const int64_t body_size = std::ssize(body) + (pick(0, 3) == 0 ? pick(-20, 40) : 0);
        bytes want(static_cast<size_t>(header.pic_bytes), 0);
        const std::string want_lines = reference_unpack(body, body_size, header, want);
        unpacked r = run_unpack(body, body_size, header);
        ASSERT_EQ(r.planar, want) << "round " << round;
        ASSERT_EQ(r.out, want_lines) << "round " << round;
    }
}
