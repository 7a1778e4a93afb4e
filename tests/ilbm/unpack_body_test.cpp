#include <gtest/gtest.h>

#include <random>

#include "ilbm/ilbm.h"
#include "ilbm_fixture.h"
#include "reference_unpack.h"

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
    testing::internal::CaptureStdout();
    r.done = unpack_body(body, body_size, header, r.planar);
    r.out = testing::internal::GetCapturedStdout();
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
    for (int64_t method : {2, 255}) {
        unpacked r = run_unpack({1, 2}, 2, flat(2, method));
        EXPECT_FALSE(r.done);
        EXPECT_EQ(r.out, "Unknown compression method so aborting!\n");
        EXPECT_EQ(r.planar, (bytes{0, 0}));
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
