// Methods 2, 3, 5, 7, 8 and 108: worked examples, round trips through the test encoders, damaged data.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "anim/delta.h"
#include "anim_encoder.h"

using namespace rastelle;

namespace {

bytes zeros(size_t n) { return bytes(n, 0); }

// A frame with guard bytes on both sides, so that a write outside it shows.
constexpr size_t guard_bytes = 64;
constexpr uint8_t guard_value = 0xA5;

struct guarded_frame {
    bytes store;
    frame_shape shape;

    guarded_frame(const bytes& start, const frame_shape& s) : shape(s) {
        store.assign(guard_bytes, guard_value);
        store.insert(store.end(), start.begin(), start.end());
        store.insert(store.end(), guard_bytes, guard_value);
    }
    plane_frame planes() {
        return {.bytes = std::span<uint8_t>(store).subspan(guard_bytes, store.size() - 2 * guard_bytes),
                .width = shape.width, .height = shape.height, .planes = shape.planes};
    }
    bytes inside() const { return bytes(store.begin() + guard_bytes, store.end() - guard_bytes); }
    bool guards_intact() const {
        for (size_t i = 0; i < guard_bytes; ++i) {
            if (store[i] != guard_value || store[store.size() - 1 - i] != guard_value) return false;
        }
        return true;
    }
};

size_t frame_size(const frame_shape& s) {
    return static_cast<size_t>(s.height * s.planes * needed(s.width));
}

// Applies `data` as a delta of `method` to `frame`. The data is copied to a buffer of
// its own size, so that a read past it is caught under the address sanitizer.
bool apply(int method, uint32_t bits, const bytes& data, guarded_frame& frame) {
    const bytes own(data);
    const delta_frame delta{.method = method, .bits = bits, .data = own};
    return apply_delta(delta, frame.planes());
}

// Frames of random pixels: `to` is `from` with random rectangles changed, some to noise
// and some to one value, so that both skips and runs appear.
struct frame_pair {
    bytes from;
    bytes to;
};
frame_pair random_frames(const frame_shape& shape, uint32_t seed) {
    uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<uint32_t>(state >> 16);
    };
    const uint32_t mask = shape.planes >= 32 ? 0xFFFFFFFFu : (1u << shape.planes) - 1;
    const auto w = static_cast<uint32_t>(shape.width);
    const auto h = static_cast<uint32_t>(shape.height);
    std::vector<uint32_t> pixels(static_cast<size_t>(w * h));
    for (uint32_t& v : pixels) v = next() & mask;
    const bytes from = planar_rows(pixels, shape.width, shape.height, shape.planes);
    const uint32_t rectangles = 1 + next() % 4;
    for (uint32_t r = 0; r < rectangles; ++r) {
        const uint32_t x0 = next() % w;
        const uint32_t y0 = next() % h;
        const uint32_t x1 = x0 + 1 + next() % (w - x0);
        const uint32_t y1 = y0 + 1 + next() % (h - y0);
        const bool flat = next() % 2 == 0;
        const uint32_t value = next() & mask;
        for (uint32_t y = y0; y < y1; ++y) {
            for (uint32_t x = x0; x < x1; ++x) pixels[y * w + x] = flat ? value : next() & mask;
        }
    }
    return {from, planar_rows(pixels, shape.width, shape.height, shape.planes)};
}

// Hex digits (spaces ignored) as bytes, for worked examples.
bytes hex(std::string_view text) {
    bytes out;
    int half = -1;
    for (char ch : text) {
        if (ch == ' ') continue;
        const int v = ch <= '9' ? ch - '0' : (ch | 0x20) - 'a' + 10;
        if (half < 0) {
            half = v;
        } else {
            out.push_back(static_cast<uint8_t>(half << 4 | v));
            half = -1;
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------
// Worked examples: a black frame changed by a delta written out byte by byte.

struct example_case {
    const char* name;
    int method;
    uint32_t bits;
    frame_shape shape;
    bytes data;
    bytes frame;  // the whole frame afterwards
};
void PrintTo(const example_case& c, std::ostream* os) { *os << c.name; }

class column_deltas_examples : public testing::TestWithParam<example_case> {};

TEST_P(column_deltas_examples, decode_to_the_frame_given) {
    const example_case& c = GetParam();
    guarded_frame frame(zeros(frame_size(c.shape)), c.shape);
    EXPECT_TRUE(apply(c.method, c.bits, c.data, frame));
    EXPECT_EQ(frame.inside(), c.frame);
    EXPECT_TRUE(frame.guards_intact());
}

INSTANTIATE_TEST_SUITE_P(
    column_deltas, column_deltas_examples,
    testing::Values(
        // Skip 1 then two bytes of their own; a run of one byte down a whole column.
        example_case{"op5", 5, 0, {16, 4, 1}, hex("00000040") + zeros(60) + hex("02 01 82 FF FF  01 00 04 0F"),
                     hex("000F FF0F FF0F 000F")},
        // Same, XORed into a black frame: the same result.
        example_case{"op5_xor", 5, 2, {16, 4, 1}, hex("00000040") + zeros(60) + hex("02 01 82 FF FF  01 00 04 0F"),
                     hex("000F FF0F FF0F 000F")},
        // 24 planes: 24 pointers, the last plane's list right after them.
        example_case{"op5_24_planes", 5, 0, {16, 1, 24}, zeros(92) + hex("00000060 0181AB 0181CD"),
                     zeros(46) + hex("ABCD")},
        example_case{"op7_short", 7, 0, {16, 4, 1},
                     hex("00000040") + zeros(28) + hex("00000044") + zeros(28) + hex("02 01 82 00  1111 2222"),
                     hex("0000 1111 2222 0000")},
        example_case{"op7_long", 7, 1, {32, 4, 1},
                     hex("00000040") + zeros(28) + hex("00000044") + zeros(28) +
                         hex("02 01 82 00  11111111 22222222"),
                     hex("00000000 11111111 22222222 00000000")},
        // Rows of three words: the second long column is half; its low words are dropped.
        example_case{"op7_half_long", 7, 1, {48, 2, 1},
                     hex("00000040") + zeros(28) + hex("00000044") + zeros(28) + hex("00 01 81 00  ABCD1234"),
                     hex("00000000ABCD 000000000000")},
        example_case{"op8_short", 8, 0, {16, 4, 1}, hex("00000040") + zeros(60) + hex("0002 0001 8002 1111 2222"),
                     hex("0000 1111 2222 0000")},
        example_case{"op8_long", 8, 1, {32, 4, 1},
                     hex("00000040") + zeros(60) + hex("00000002 00000001 80000002 11111111 22222222"),
                     hex("00000000 11111111 22222222 00000000")},
        // The half long column is read in words: count, ops, run count and values.
        example_case{"op8_half_long", 8, 1, {48, 3, 1},
                     hex("00000040") + zeros(60) + hex("00000000  0002 8001 ABCD 0000 0002 1234"),
                     hex("00000000ABCD 000000001234 000000001234")},
        // 24 planes: 24 op list pointers, then 24 data list pointers.
        example_case{"op7_24_planes", 7, 0, {16, 1, 24},
                     zeros(92) + hex("000000C0") + zeros(92) + hex("000000C2") + hex("01 81  ABCD"),
                     zeros(46) + hex("ABCD")},
        example_case{"op8_24_planes", 8, 0, {16, 1, 24}, zeros(92) + hex("00000060  0001 8001 ABCD"),
                     zeros(46) + hex("ABCD")},
        // Element 1 alone, then two elements right after it.
        example_case{"op3", 3, 0, {16, 4, 1},
                     hex("00000020") + zeros(28) + hex("0001 1111  FFFE 0002 2222 3333  FFFF"),
                     hex("0000 1111 2222 3333")},
        example_case{"op3_24_planes", 3, 0, {16, 1, 24}, zeros(92) + hex("00000060  0000 ABCD FFFF"),
                     zeros(46) + hex("ABCD")},
        // Rows of three words hold a long and a half long: only the half's high word lands.
        example_case{"op2_half_long", 2, 0, {48, 2, 1},
                     hex("00000020") + zeros(28) + hex("0001 AAAABBBB  FFFE 0002 11112222 33334444  FFFF"),
                     hex("00000000AAAA 111122223333")},
        // Pointers count words: values at byte 0x40, entries at 0x44.
        example_case{"op108", 108, 0, {16, 4, 1},
                     hex("00000020") + zeros(28) + hex("00000022") + zeros(28) +
                         hex("5555 7777  0001 FFFE  0000 0001  FFFF"),
                     hex("7777 5555 5555 0000")},
        // Bit 0 does not turn the runs across.
        example_case{"op108_bit_0", 108, 1, {32, 2, 1},
                     hex("00000020") + zeros(28) + hex("00000021") + zeros(28) + hex("5555  0000 FFFE  FFFF"),
                     hex("55550000 55550000")},
        example_case{"op108_24_planes", 108, 0, {16, 1, 24},
                     zeros(92) + hex("00000060") + zeros(92) + hex("00000061") + hex("ABCD  0000 0001 FFFF"),
                     zeros(46) + hex("ABCD")}),
    [](const testing::TestParamInfo<example_case>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// Round trips: the encoder's delta from one random frame to the next, applied to a copy
// of the first, gives the second.

struct method_case {
    const char* name;
    int method;
    uint32_t bits;
};
void PrintTo(const method_case& c, std::ostream* os) { *os << c.name; }

class column_deltas_round_trip : public testing::TestWithParam<method_case> {};

TEST_P(column_deltas_round_trip, gives_the_next_frame) {
    const method_case& m = GetParam();
    for (int width : {16, 17, 40, 48, 64, 320}) {
        for (int planes : {1, 3, 5, 8, 24}) {
            for (uint32_t seed = 1; seed <= 4; ++seed) {
                // A tall frame now and then, for skips and runs longer than a byte says.
                const int height = seed == 4 ? 150 : 1 + static_cast<int>(seed * 5 % 13);
                const frame_shape shape{width, height, planes};
                SCOPED_TRACE("width " + std::to_string(width) + ", planes " + std::to_string(planes) + ", seed " +
                             std::to_string(seed));
                const frame_pair f = random_frames(shape, seed * 7919 + static_cast<uint32_t>(width * 31 + planes));
                const encoded_delta delta = encode_delta(m.method, m.bits, f.from, f.to, shape, seed);
                guarded_frame frame(f.from, shape);
                EXPECT_TRUE(apply(m.method, m.bits, delta.data, frame));
                EXPECT_TRUE(frame.inside() == f.to);
                EXPECT_TRUE(frame.guards_intact());
            }
        }
    }
}

const method_case every_method[] = {
    {"op5", 5, 0}, {"op5_xor", 5, 2}, {"op7_short", 7, 0}, {"op7_long", 7, 1}, {"op8_short", 8, 0},
    {"op8_long", 8, 1}, {"op3", 3, 0}, {"op2", 2, 0}, {"op108", 108, 0},
    // Option bits these methods do not use change nothing.
    {"op5_xor_other_bits", 5, 0x0A}, {"op7_other_bits", 7, 0x1F}, {"op8_other_bits", 8, 0x3E},
    {"op108_other_bits", 108, 0x01},
};

INSTANTIATE_TEST_SUITE_P(column_deltas, column_deltas_round_trip, testing::ValuesIn(every_method),
                         [](const testing::TestParamInfo<method_case>& info) { return std::string(info.param.name); });

// Changes further apart than one offset reaches: the encoder hops with lone elements.
TEST(column_deltas_horizontal, reaches_changes_far_apart) {
    const frame_shape shape{16, 40000, 1};
    const bytes from = zeros(frame_size(shape));
    bytes to = from;
    for (size_t at : {size_t{1}, size_t{2}, size_t{40001}, size_t{79998}}) to[at] = 0x5A;
    for (int method : {2, 3}) {
        for (uint32_t seed = 1; seed <= 3; ++seed) {
            guarded_frame frame(from, shape);
            EXPECT_TRUE(apply(method, 0, encode_delta(method, 0, from, to, shape, seed).data, frame));
            EXPECT_TRUE(frame.inside() == to) << "method " << method << ", seed " << seed;
        }
    }
}

// ---------------------------------------------------------------------------------------
// Damaged data: never a write outside the frame or a read outside the data, and a
// report of the damage.

class column_deltas_damage : public testing::TestWithParam<method_case> {};

// A valid delta cut at every length: each cut either fails or, when only bytes nobody
// needed went, gives the whole change.
TEST_P(column_deltas_damage, cut_at_every_length) {
    const method_case& m = GetParam();
    for (int width : {17, 48}) {
        const frame_shape shape{width, 9, 3};
        const frame_pair f = random_frames(shape, static_cast<uint32_t>(width));
        const encoded_delta delta = encode_delta(m.method, m.bits, f.from, f.to, shape, 3);
        for (size_t cut = 0; cut < delta.data.size(); ++cut) {
            guarded_frame frame(f.from, shape);
            const bool whole = apply(m.method, m.bits, bytes(delta.data.begin(), delta.data.begin() + cut), frame);
            EXPECT_TRUE(!whole || frame.inside() == f.to) << "cut at " << cut;
            EXPECT_TRUE(frame.guards_intact()) << "cut at " << cut;
        }
    }
}

// Every byte of a valid delta changed to a few values: no crash, nothing outside the frame.
TEST_P(column_deltas_damage, survives_changed_bytes) {
    const method_case& m = GetParam();
    const frame_shape shape{48, 6, 2};
    const frame_pair f = random_frames(shape, 99);
    const encoded_delta delta = encode_delta(m.method, m.bits, f.from, f.to, shape, 5);
    for (size_t i = 0; i < delta.data.size(); ++i) {
        for (uint8_t value : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
            bytes changed = delta.data;
            changed[i] = value;
            guarded_frame frame(f.from, shape);
            apply(m.method, m.bits, changed, frame);
            EXPECT_TRUE(frame.guards_intact()) << "byte " << i << " = " << int{value};
        }
    }
}

INSTANTIATE_TEST_SUITE_P(column_deltas, column_deltas_damage, testing::ValuesIn(every_method),
                         [](const testing::TestParamInfo<method_case>& info) { return std::string(info.param.name); });

// Hand-made faults, each of which must be reported.
struct damage_case {
    const char* name;
    int method;
    uint32_t bits;
    frame_shape shape;
    bytes data;
};
void PrintTo(const damage_case& c, std::ostream* os) { *os << c.name; }

class column_deltas_faults : public testing::TestWithParam<damage_case> {};

TEST_P(column_deltas_faults, are_reported) {
    const damage_case& c = GetParam();
    guarded_frame frame(zeros(frame_size(c.shape)), c.shape);
    EXPECT_FALSE(apply(c.method, c.bits, c.data, frame));
    EXPECT_TRUE(frame.guards_intact());
}

const bytes op5_table = hex("00000040") + zeros(60);
const bytes op7_table = hex("00000040") + zeros(28) + hex("00000044") + zeros(28);
const bytes op8_table = hex("00000040") + zeros(60);
const bytes op3_table = hex("00000020") + zeros(28);
// Values at byte 0x40, entries right after the first value word.
const bytes op108_table = hex("00000020") + zeros(28) + hex("00000021") + zeros(28);

INSTANTIATE_TEST_SUITE_P(
    column_deltas, column_deltas_faults,
    testing::Values(
        damage_case{"op5_table_cut", 5, 0, {16, 4, 1}, hex("000000")},
        damage_case{"op5_pointer_past_the_end", 5, 0, {16, 4, 1}, hex("00000050") + zeros(60) + hex("00 00")},
        damage_case{"op5_skip_below_the_bottom", 5, 0, {16, 4, 1}, op5_table + hex("01 05  00")},
        damage_case{"op5_bytes_below_the_bottom", 5, 0, {16, 4, 1}, op5_table + hex("02 02 83 01 02 03  00")},
        damage_case{"op5_run_below_the_bottom", 5, 0, {16, 4, 1}, op5_table + hex("01 00 05 07  00")},
        damage_case{"op5_bytes_past_the_data", 5, 0, {16, 4, 1}, op5_table + hex("01 84 01 02 03")},
        damage_case{"op5_run_past_the_data", 5, 0, {16, 4, 1}, op5_table + hex("01 00 02")},
        damage_case{"op5_ops_past_the_data", 5, 0, {16, 4, 1}, op5_table + hex("03 01 01")},
        damage_case{"op5_columns_past_the_data", 5, 0, {16, 4, 1}, op5_table + hex("00")},
        // Plane 1 is sound, plane 0 is not: still a damaged delta.
        damage_case{"op5_one_plane_of_two", 5, 0, {16, 1, 2}, hex("00000042 00000040") + zeros(56) + hex("00 00 01 05")},
        damage_case{"op7_values_past_the_data", 7, 0, {16, 4, 1}, op7_table + hex("01 82 00 00  1111")},
        damage_case{"op7_run_value_past_the_data", 7, 1, {32, 4, 1}, op7_table + hex("01 00 02 00  111111")},
        damage_case{"op7_values_without_a_list", 7, 0, {16, 4, 1},
                    hex("00000040") + zeros(60) + hex("01 81 00 00  1111")},
        damage_case{"op7_skip_below_the_bottom", 7, 0, {16, 4, 1}, op7_table + hex("01 05 00 00")},
        damage_case{"op7_run_below_the_bottom", 7, 0, {16, 4, 1}, op7_table + hex("01 00 05 00  1111")},
        damage_case{"op7_data_pointer_past_the_end", 7, 0, {16, 4, 1},
                    hex("00000040") + zeros(28) + hex("00000050") + zeros(28) + hex("01 81 00 00")},
        damage_case{"op8_count_past_the_data", 8, 0, {16, 4, 1}, op8_table + hex("0003 0001 0001")},
        damage_case{"op8_values_past_the_data", 8, 0, {16, 4, 1}, op8_table + hex("0001 8003 1111 2222")},
        damage_case{"op8_run_below_the_bottom", 8, 1, {32, 4, 1}, op8_table + hex("00000001 00000000 00000005 11111111")},
        damage_case{"op8_skip_below_the_bottom", 8, 0, {16, 4, 1}, op8_table + hex("0001 0005")},
        damage_case{"op3_element_past_the_end", 3, 0, {16, 4, 1}, op3_table + hex("0004 1111 FFFF")},
        damage_case{"op3_group_past_the_end", 3, 0, {16, 4, 1},
                    op3_table + hex("FFFE 0004 1111 2222 3333 4444 FFFF")},
        damage_case{"op3_no_end_mark", 3, 0, {16, 4, 1}, op3_table + hex("0001 1111")},
        damage_case{"op3_values_past_the_data", 3, 0, {16, 4, 1}, op3_table + hex("FFFE 0003 1111")},
        damage_case{"op2_value_past_the_data", 2, 0, {16, 4, 1}, op3_table + hex("0001 1111")},
        damage_case{"op3_pointer_past_the_end", 3, 0, {16, 4, 1}, hex("00000030") + zeros(28) + hex("FFFF")},
        damage_case{"op108_index_below_the_bottom", 108, 0, {16, 4, 1}, op108_table + hex("5555 0004 0001 FFFF")},
        damage_case{"op108_run_below_the_bottom", 108, 0, {16, 4, 1}, op108_table + hex("5555 0002 FFFD FFFF")},
        damage_case{"op108_words_below_the_bottom", 108, 0, {16, 4, 1},
                    op108_table + hex("5555 0003 0002 FFFF 6666")},
        damage_case{"op108_values_past_the_data", 108, 0, {16, 4, 1},
                    hex("00000023") + zeros(28) + hex("00000020") + zeros(28) + hex("0000 0002 FFFF 5555")},
        damage_case{"op108_values_without_a_list", 108, 0, {16, 4, 1},
                    zeros(32) + hex("00000020") + zeros(28) + hex("0000 0001 FFFF")},
        damage_case{"op108_no_end_mark", 108, 0, {16, 4, 1}, op108_table + hex("5555 0000 0001")},
        damage_case{"op108_pointer_past_the_end", 108, 0, {16, 4, 1},
                    hex("00000020") + zeros(28) + hex("00001000") + zeros(28) + hex("FFFF")}),
    [](const testing::TestParamInfo<damage_case>& info) { return std::string(info.param.name); });

}  // namespace
