// Methods 1, 4, 74, 100 and 101: worked examples, round trips through the test encoders, damaged data.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>

#include "anim/delta.h"
#include "anim_encoder.h"

using namespace rastelle;

namespace {

// A frame as the decoders see it, over a buffer of exactly its size, so that a stray
// write is caught by the sanitizers.
plane_frame frame_of(bytes& buffer, const frame_shape& shape) {
    return {.bytes = buffer, .width = shape.width, .height = shape.height, .planes = shape.planes};
}

struct result {
    bytes frame;
    bool sound = false;
};

// The delta applied to a copy of `start`.
result applied(const delta_frame& delta, const bytes& start, const frame_shape& shape) {
    result r{start, false};
    r.sound = apply_delta(delta, frame_of(r.frame, shape));
    return r;
}

delta_frame delta_of(int method, uint32_t bits, const encoded_delta& e, const frame_shape& shape) {
    return {.method = method, .bits = bits, .mask = e.mask, .x = e.x, .y = e.y, .w = e.w, .h = e.h,
            .compression = shape.compression, .data = e.data};
}

// Two frames of random pixels, the second the first with a few rectangles changed (some
// filled with one value, so that runs of equal data occur); only the value bits in
// `changing` change.
struct frame_pair {
    bytes from;
    bytes to;
};

frame_pair random_frames(const frame_shape& shape, uint32_t seed, uint32_t changing = 0xFFFFFFFF) {
    std::mt19937 random(seed);
    const uint32_t bits = shape.planes >= 32 ? 0xFFFFFFFF : (1u << shape.planes) - 1;
    std::vector<uint32_t> pixels(static_cast<size_t>(shape.width * shape.height));
    for (uint32_t& v : pixels) v = random() & bits;
    const bytes from = planar_rows(pixels, shape.width, shape.height, shape.planes);
    const int rectangles = 1 + static_cast<int>(random() % 3);
    for (int k = 0; k < rectangles; ++k) {
        const int x0 = static_cast<int>(random() % static_cast<uint32_t>(shape.width));
        const int y0 = static_cast<int>(random() % static_cast<uint32_t>(shape.height));
        const int x1 = x0 + 1 + static_cast<int>(random() % static_cast<uint32_t>(shape.width - x0));
        const int y1 = y0 + 1 + static_cast<int>(random() % static_cast<uint32_t>(shape.height - y0));
        const bool solid = random() % 2 == 0;
        const uint32_t fill = random();
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                uint32_t& v = pixels[static_cast<size_t>(y * shape.width + x)];
                const uint32_t next = solid ? fill : static_cast<uint32_t>(random());
                v = (v & ~changing) | (next & changing & bits);
            }
        }
    }
    return {from, planar_rows(pixels, shape.width, shape.height, shape.planes)};
}

// A byte of a frame that a worked example sets: plane, row, byte column, value.
struct set_byte {
    int plane;
    int row;
    int column;
    uint8_t value;
};

struct example_case {
    const char* name;
    int method;
    uint32_t bits;
    frame_shape shape;
    bytes data;
    std::vector<set_byte> expected;  // every other byte of the frame stays as it was
    bytes start = {};                // the frame before; all zero when empty
    encoded_delta rectangle = {};    // method 1: mask and rectangle
    bool sound = true;               // false: the delta is damaged, the rest applied
};

std::string name_of(const testing::TestParamInfo<example_case>& info) { return info.param.name; }
// A failing case names itself rather than dumping its bytes.
void PrintTo(const example_case& c, std::ostream* os) { *os << c.name; }

bytes concat(std::initializer_list<bytes> parts) {
    bytes out;
    for (const bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

bytes zeros(size_t n) { return bytes(n, 0); }

class general_examples : public testing::TestWithParam<example_case> {};

TEST_P(general_examples, decodes_exactly) {
    const example_case& c = GetParam();
    const auto size = static_cast<size_t>(c.shape.height * c.shape.planes * needed(c.shape.width));
    const bytes start = c.start.empty() ? zeros(size) : c.start;
    bytes expected = start;
    for (const set_byte& s : c.expected) {
        expected[static_cast<size_t>((s.row * c.shape.planes + s.plane) * needed(c.shape.width) + s.column)] = s.value;
    }
    encoded_delta e = c.rectangle;
    e.data = c.data;
    const result r = applied(delta_of(c.method, c.bits, e, c.shape), start, c.shape);
    EXPECT_EQ(r.sound, c.sound);
    EXPECT_EQ(r.frame, expected);
}

INSTANTIATE_TEST_SUITE_P(general_deltas, general_examples, testing::Values(
    // Rows 1 and 2 of byte column 1 as a wall over both planes, row 0's bytes 0 and 1 as a pile.
    example_case{"walls_and_piles", 74, 0, {320, 3, 2},
                 concat({be16(1), be16(0), be16(2), be16(1), be16(0x29), {0x81, 0x42, 0x24, 0x18},
                         be16(2), be16(0), be16(1), be16(2), be16(1), be16(0), {0xA1, 0xA2, 0xB1, 0xB2},
                         be16(0)}),
                 {{0, 1, 1, 0x81}, {1, 1, 1, 0x42}, {0, 2, 1, 0x24}, {1, 2, 1, 0x18},
                  {0, 0, 0, 0xA1}, {0, 0, 1, 0xA2}, {1, 0, 0, 0xB1}, {1, 0, 1, 0xB2}}},
    // An XORed wall of one plane and one row: its odd byte count takes a pad byte, and
    // the data then ends without an end item.
    example_case{"wall_xor_padded_no_end", 74, 0, {320, 2, 1},
                 concat({be16(1), be16(1), be16(1), be16(2), be16(40), {0x0F, 0x00}, be16(41), {0xF0, 0x00}}),
                 {{0, 1, 0, 0xFF}, {0, 1, 1, 0x0F}},
                 concat({zeros(40), {0xF0, 0xFF}, zeros(38)})},
    // Width 288 sits centred on the 320-pixel screen: offset rows are 40 bytes and the
    // picture starts 2 bytes in, so screen byte 1 falls left of it and is dropped.
    example_case{"centred_pile", 74, 0, {288, 2, 1},
                 concat({be16(2), be16(0), be16(1), be16(3), be16(1), be16(41), {0x11, 0x22, 0x33}, {0x00}, be16(0)}),
                 {{0, 1, 0, 0x22}, {0, 1, 1, 0x33}}},
    example_case{"e_values_down", 101, 0, {16, 4, 1},
                 concat({be32(4), be16(1), be16(0xFFFE), be32(2), be16(0x1234), be16(0x5678)}),
                 {{0, 1, 0, 0x12}, {0, 1, 1, 0x34}, {0, 2, 0, 0x56}, {0, 2, 1, 0x78}}},
    example_case{"d_one_value_repeated", 100, 0, {32, 4, 1},
                 concat({be32(4), be32(1), be32(3), be32(4), be32(0xCAFEF00D)}),
                 {{0, 1, 0, 0xCA}, {0, 1, 1, 0xFE}, {0, 1, 2, 0xF0}, {0, 1, 3, 0x0D},
                  {0, 2, 0, 0xCA}, {0, 2, 1, 0xFE}, {0, 2, 2, 0xF0}, {0, 2, 3, 0x0D},
                  {0, 3, 0, 0xCA}, {0, 3, 1, 0xFE}, {0, 3, 2, 0xF0}, {0, 3, 3, 0x0D}}},
    // Plane 1 of two gets a 10-pixel rectangle from x = 3, y = 1: its bits straddle
    // bytes; bits past the rectangle's width in its rows are not pixels.
    example_case{"xor_rectangle_plain", 1, 0, {16, 3, 2, 0},
                 {0xFF, 0xC0, 0x80, 0x7F},
                 {{1, 1, 0, 0x1F}, {1, 1, 1, 0xF8}, {1, 2, 0, 0x10}, {1, 2, 1, 0x08}},
                 {}, {.mask = 2, .x = 3, .y = 1, .w = 10, .h = 2}},
    // Packed, a repeat run crossing from one row into the next, planes 0 and 2 XORed onto
    // set bits.
    example_case{"xor_rectangle_packed", 1, 0, {16, 2, 3, 1},
                 {0x02, 0xF0, 0x00, 0xF0, 0xFE, 0x00, 0xFF, 0x0F},
                 {{0, 0, 0, 0x0F}, {2, 0, 0, 0x0F}, {2, 1, 0, 0xF0}},
                 {0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0xFF, 0}, {.mask = 5, .x = 0, .y = 0, .w = 8, .h = 2}},
    // A rectangle over the right edge: its pixels inside are applied, the delta is damaged.
    example_case{"xor_rectangle_over_the_edge", 1, 0, {16, 1, 1, 0},
                 {0xFF, 0xFF},
                 {{0, 0, 1, 0x0F}},
                 {}, {.mask = 1, .x = 12, .y = 0, .w = 8, .h = 1}, false},
    // Words going down, one of them repeated over three rows.
    example_case{"general_vertical_runs", 4, 0x18, {32, 3, 1},
                 concat({be32(32), zeros(28), be32(34), zeros(28), {0x11, 0x11, 0x22, 0x22},
                         be16(0), be16(0xFFFD), be16(3), be16(1), be16(0xFFFF)}),
                 {{0, 0, 0, 0x11}, {0, 0, 1, 0x11}, {0, 1, 0, 0x11}, {0, 1, 1, 0x11}, {0, 2, 0, 0x11}, {0, 2, 1, 0x11},
                  {0, 1, 2, 0x22}, {0, 1, 3, 0x22}}},
    // Longs XORed across, with long entries: at width 48 a row's second long is half, so
    // only its upper word lands, and the next long starts row 1.
    example_case{"general_long_xor_half", 4, 0x23, {48, 2, 1},
                 concat({be32(32), zeros(28), be32(36), zeros(28), be32(0xAABBCCDD), be32(0x11223344),
                         be32(1), be32(2), be32(0xFFFFFFFF)}),
                 {{0, 0, 4, 0xA5}, {0, 0, 5, 0xB4}, {0, 1, 0, 0xE1}, {0, 1, 1, 0xD2}, {0, 1, 2, 0xC3}, {0, 1, 3, 0xB4}},
                 {0, 0, 0, 0, 0x0F, 0x0F, 0xF0, 0xF0, 0xF0, 0xF0, 0, 0}},
    // One list for both planes, each with its own data.
    example_case{"general_one_list", 4, 0x04, {16, 2, 2},
                 concat({be32(32), be32(33), zeros(24), be32(34), zeros(28), be16(0x1234), be16(0xABCD),
                         be16(1), be16(1), be16(0xFFFF)}),
                 {{0, 1, 0, 0x12}, {0, 1, 1, 0x34}, {1, 1, 0, 0xAB}, {1, 1, 1, 0xCD}}},
    // Width 20: offset rows are 3 bytes, so offset 4 is row 1, byte 1; plane 0 has no list.
    example_case{"e_second_plane_odd_column", 101, 0, {20, 3, 2},
                 concat({be32(0), be32(8), be16(1), be16(1), be32(4), be16(0xABCD)}),
                 {{1, 1, 1, 0xAB}, {1, 1, 2, 0xCD}}}),
    name_of);

// Round trips: every width and depth, a few seeds, each option of the method.
struct trip_case {
    const char* name;
    int method;
    uint32_t bits;
};

void PrintTo(const trip_case& c, std::ostream* os) { *os << c.name; }

class general_round_trips : public testing::TestWithParam<trip_case> {};

TEST_P(general_round_trips, encoder_and_decoder_agree) {
    const trip_case& c = GetParam();
    for (int width : {16, 17, 40, 48, 64, 320}) {
        // A long cannot fit in a row of one word.
        if (c.method == 100 && needed(width) < 4) continue;
        for (int planes : {1, 3, 5, 8, 24}) {
            for (uint32_t seed = 1; seed <= 3; ++seed) {
                const frame_shape shape{width, 5 + static_cast<int>(seed) * 2, planes, static_cast<int>(seed % 2)};
                SCOPED_TRACE("width " + std::to_string(width) + ", planes " + std::to_string(planes) + ", seed " +
                             std::to_string(seed));
                // Method 1's mask reaches planes 0 to 7 only.
                const frame_pair f = random_frames(shape, seed * 7919 + static_cast<uint32_t>(width * planes),
                                                   c.method == 1 ? 0xFF : 0xFFFFFFFF);
                const encoded_delta e = encode_delta(c.method, c.bits, f.from, f.to, shape, seed);
                const result r = applied(delta_of(c.method, c.bits, e, shape), f.from, shape);
                EXPECT_TRUE(r.sound);
                EXPECT_TRUE(r.frame == f.to);
            }
        }
    }
}

std::string trip_name(const testing::TestParamInfo<trip_case>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(general_deltas, general_round_trips, testing::Values(
    trip_case{"xor_ilbm", 1, 0},
    trip_case{"walls_and_piles", 74, 0},
    trip_case{"d", 100, 0},
    trip_case{"e", 101, 0}),
    trip_name);

// Method 4 with every combination of its option bits.
std::vector<trip_case> general_options() {
    static std::vector<std::string> names;
    std::vector<trip_case> out;
    names.reserve(64);
    for (uint32_t bits = 0; bits < 64; ++bits) {
        names.push_back("general_bits_" + std::to_string(bits));
        out.push_back({names.back().c_str(), 4, bits});
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(general_deltas_options, general_round_trips, testing::ValuesIn(general_options()),
                         trip_name);

// Damaged data: each cut of a valid delta, and each of its bytes turned into a large or
// negative value, returns without touching memory outside the frame and the data (the
// sanitizer build checks that); the named cases below are damage.
class general_cuts : public testing::TestWithParam<trip_case> {};

TEST_P(general_cuts, every_cut_and_flip_is_safe) {
    const trip_case& c = GetParam();
    const frame_shape shape{48, 6, 3, 1};
    const frame_pair f = random_frames(shape, 99, c.method == 1 ? 0xFF : 0xFFFFFFFF);
    const encoded_delta e = encode_delta(c.method, c.bits, f.from, f.to, shape, 5);
    ASSERT_FALSE(e.data.empty());
    for (size_t n = 0; n < e.data.size(); ++n) {
        // A copy of exactly n bytes, so that a read past the cut is caught.
        encoded_delta cut = e;
        cut.data.assign(e.data.begin(), e.data.begin() + static_cast<std::ptrdiff_t>(n));
        cut.data.shrink_to_fit();
        applied(delta_of(c.method, c.bits, cut, shape), f.from, shape);
    }
    for (size_t i = 0; i < e.data.size(); ++i) {
        for (uint8_t v : {uint8_t{0x00}, uint8_t{0x7F}, uint8_t{0x80}, uint8_t{0xFF}}) {
            encoded_delta flipped = e;
            flipped.data[i] = v;
            applied(delta_of(c.method, c.bits, flipped, shape), f.from, shape);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(general_deltas, general_cuts, testing::Values(
    trip_case{"walls_and_piles", 74, 0},
    trip_case{"d", 100, 0},
    trip_case{"e", 101, 0},
    trip_case{"xor_ilbm", 1, 0},
    trip_case{"general_vertical_runs", 4, 0x18},
    trip_case{"general_every_option", 4, 0x3F}),
    trip_name);

struct damage_case {
    const char* name;
    int method;
    uint32_t bits;
    frame_shape shape;
    bytes data;
    encoded_delta rectangle = {};
};

void PrintTo(const damage_case& c, std::ostream* os) { *os << c.name; }

class general_damaged : public testing::TestWithParam<damage_case> {};

TEST_P(general_damaged, is_reported) {
    const damage_case& c = GetParam();
    const auto size = static_cast<size_t>(c.shape.height * c.shape.planes * needed(c.shape.width));
    encoded_delta e = c.rectangle;
    e.data = c.data;
    EXPECT_FALSE(applied(delta_of(c.method, c.bits, e, c.shape), zeros(size), c.shape).sound);
}

INSTANTIATE_TEST_SUITE_P(general_deltas, general_damaged, testing::Values(
    damage_case{"j_unknown_type", 74, 0, {320, 2, 1}, concat({be16(3), be16(0)})},
    damage_case{"j_wall_below_bottom", 74, 0, {320, 2, 1},
                concat({be16(1), be16(0), be16(2), be16(1), be16(40), {1, 2}, be16(0)})},
    damage_case{"j_group_past_data", 74, 0, {320, 4, 1}, concat({be16(1), be16(0), be16(3), be16(1), be16(0), {1, 2}})},
    damage_case{"j_item_header_cut", 74, 0, {320, 4, 1}, concat({be16(2), be16(0), be16(1)})},
    damage_case{"xor_body_short", 1, 0, {16, 2, 1}, {0xFF, 0xFF, 0xFF}, {.mask = 1, .w = 16, .h = 2}},
    damage_case{"xor_run_cut", 1, 0, {16, 2, 1}, {0x03, 0xFF}, {.mask = 1, .w = 16, .h = 1}},
    damage_case{"xor_plane_missing", 1, 0, {16, 1, 1}, {0xFF, 0xFF, 0xFF, 0xFF}, {.mask = 3, .w = 16, .h = 1}},
    damage_case{"xor_below_bottom", 1, 0, {16, 1, 1}, {0xFF, 0xFF, 0xFF, 0xFF}, {.mask = 1, .w = 16, .h = 2}},
    damage_case{"xor_above_and_left", 1, 0, {16, 2, 1}, {0xFF, 0xFF, 0xFF, 0xFF}, {.mask = 1, .x = -4, .y = -1, .w = 16, .h = 2}},
    // The largest rectangle the header can give, with a body of a few bytes.
    damage_case{"xor_huge_rectangle", 1, 0, {16, 2, 8, 1}, {0xFF, 0x00, 0x80, 0x01, 0xAA},
                {.mask = 0xFF, .x = -32768, .y = -32768, .w = 65535, .h = 65535}},
    damage_case{"xor_unknown_packing", 1, 0, {16, 1, 1, 2}, {0xFF, 0xFF}, {.mask = 1, .w = 16, .h = 1}},
    damage_case{"general_negative_size_without_runs", 4, 0, {16, 2, 1},
                concat({be32(32), zeros(28), be32(33), zeros(28), be16(0x1234), be16(0), be16(0xFFFF), be16(0xFFFF)})},
    damage_case{"general_below_bottom", 4, 0x10, {16, 2, 1},
                concat({be32(32), zeros(28), be32(34), zeros(28), be16(1), be16(2), be16(1), be16(2), be16(0xFFFF)})},
    damage_case{"general_across_past_the_end", 4, 0, {32, 2, 1},
                concat({be32(32), zeros(28), be32(33), zeros(28), be16(1), be16(3), be16(0xFFFF)})},
    damage_case{"general_data_pointer_outside", 4, 0, {16, 2, 1},
                concat({be32(0x1000), zeros(28), be32(32), zeros(28), be16(0), be16(1), be16(0xFFFF)})},
    damage_case{"general_data_runs_out", 4, 0, {16, 4, 1},
                concat({be32(35), zeros(28), be32(32), zeros(28), be16(0), be16(2), be16(0xFFFF), be16(0x1234)})},
    damage_case{"general_list_without_end", 4, 0x08, {16, 4, 1},
                concat({be32(32), zeros(28), be32(33), zeros(28), be16(0x1234), be16(0), be16(0xFFFF)})},
    damage_case{"e_pointer_outside", 101, 0, {16, 4, 1}, be32(9)},
    damage_case{"e_values_below_bottom", 101, 0, {16, 4, 1},
                concat({be32(4), be16(1), be16(3), be32(4), be16(0x1234)})},
    damage_case{"e_value_past_row", 101, 0, {16, 4, 1},
                concat({be32(4), be16(1), be16(1), be32(1), be16(0x1234)})},
    damage_case{"d_count_past_data", 100, 0, {32, 4, 1}, concat({be32(4), be32(2), be32(1), be32(0), be32(7)})},
    damage_case{"d_values_cut", 100, 0, {32, 4, 1}, concat({be32(4), be32(1), be32(0xFFFFFFFE), be32(0), be32(7)})}),
    [](const testing::TestParamInfo<damage_case>& info) { return std::string(info.param.name); });

}  // namespace
