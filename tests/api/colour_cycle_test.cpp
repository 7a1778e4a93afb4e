// Colour cycling through the API: the ranges read (CRNG, CCRT, DRNG), and with RASTELLE_CYCLE a
// still picture's frames, their times, palettes and pixels; without the flag nothing changes.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "ilbm_fixture.h"
#include "picture_handle.h"
#include "rastelle.h"

namespace {

using picture = picture_handle;

// Register r's colour in every fixture: distinct for every register.
palette_entry c(int r) {
    return {.red = static_cast<uint8_t>(r), .green = static_cast<uint8_t>(255 - r),
            .blue = static_cast<uint8_t>(r * 37)};
}
palette_entry half(palette_entry e) {
    return {.red = static_cast<uint8_t>(e.red >> 1), .green = static_cast<uint8_t>(e.green >> 1),
            .blue = static_cast<uint8_t>(e.blue >> 1)};
}
constexpr palette_entry orange{.red = 255, .green = 128, .blue = 0};

bytes crng(int rate, int flags, int low, int high) {
    return chunk("CRNG", be16(0) + be16(static_cast<uint32_t>(rate)) + be16(static_cast<uint32_t>(flags)) +
                             bytes{static_cast<uint8_t>(low), static_cast<uint8_t>(high)});
}
bytes ccrt(int direction, int low, int high, uint32_t seconds, uint32_t microseconds) {
    return chunk("CCRT", be16(static_cast<uint16_t>(direction)) +
                             bytes{static_cast<uint8_t>(low), static_cast<uint8_t>(high)} + be32(seconds) +
                             be32(microseconds) + be16(0));
}
// A DRNG: true colour cells (cell, colour) and register cells (cell, register).
bytes drng(int min, int max, int rate, int flags, const std::vector<std::pair<int, palette_entry>>& colours,
           const std::vector<std::pair<int, int>>& registers) {
    bytes data = bytes{static_cast<uint8_t>(min), static_cast<uint8_t>(max)} + be16(static_cast<uint32_t>(rate)) +
                 be16(static_cast<uint32_t>(flags)) +
                 bytes{static_cast<uint8_t>(colours.size()), static_cast<uint8_t>(registers.size())};
    for (const auto& [cell, e] : colours) data = data + bytes{static_cast<uint8_t>(cell), e.red, e.green, e.blue};
    for (const auto& [cell, r] : registers) data = data + bytes{static_cast<uint8_t>(cell), static_cast<uint8_t>(r)};
    return chunk("DRNG", data);
}

// A picture of one row showing each of its colours once (at most 64), with the colour map
// c(0), c(1), ... (32 entries for Extra Half Bright), and the given chunks before its pixels.
ilbm_picture fixture(int planes, uint32_t camg_mode, const std::vector<bytes>& extra) {
    const int values = std::min(1 << planes, 64);
    ilbm_picture p{.width = values, .height = 1, .planes = planes};
    for (int v = 0; v < values; ++v) p.pixels.push_back(static_cast<uint32_t>(v));
    const int colours = (camg_mode & 0x80) != 0 ? 32 : 1 << std::min(planes, 8);
    for (int r = 0; r < colours; ++r) p.colours.push_back(c(r));
    p.has_camg = camg_mode != 0;
    p.camg_mode = camg_mode;
    p.extra = extra;
    return p;
}

// The picture borrows the file's bytes until it is destroyed: no temporary will do.
picture opened(bytes&& file, uint32_t flags = RASTELLE_CYCLE, uint32_t max_frames = 0,
               uint32_t max_seconds = 0) = delete;
picture opened(const bytes& file, uint32_t flags = RASTELLE_CYCLE, uint32_t max_frames = 0,
               uint32_t max_seconds = 0) {
    rastelle_options options{};
    options.struct_size = sizeof options;
    options.flags = flags;
    options.max_cycle_frames = max_frames;
    options.max_cycle_seconds = max_seconds;
    picture p(rastelle_create(&options));
    EXPECT_EQ(rastelle_read_memory(p.get(), file.data(), file.size()), RASTELLE_OK) << rastelle_message(p.get());
    return p;
}

std::vector<palette_entry> frame_palette(const picture& p, uint32_t frame) {
    std::array<uint8_t, 256 * 3> rgb{};
    uint32_t count = 0;
    EXPECT_EQ(rastelle_get_frame_palette(p.get(), frame, rgb.data(), &count), RASTELLE_OK) << rastelle_message(p.get());
    std::vector<palette_entry> out;
    for (uint32_t i = 0; i < count; ++i) out.push_back({rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]});
    return out;
}

std::vector<palette_entry> frame_pixels(const picture& p, uint32_t frame) {
    const rastelle_info info = info_of(p);
    bytes rgb(size_t{3} * info.width * info.height);
    EXPECT_EQ(rastelle_decode(p.get(), frame, RASTELLE_RGB8, rgb.data(), size_t{3} * info.width, rgb.size()),
              RASTELLE_OK)
        << rastelle_message(p.get());
    std::vector<palette_entry> out;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) out.push_back({rgb[i], rgb[i + 1], rgb[i + 2]});
    return out;
}

rastelle_frame_info frame_info(const picture& p, uint32_t frame) {
    rastelle_frame_info info{};
    info.struct_size = sizeof info;
    EXPECT_EQ(rastelle_get_frame_info(p.get(), frame, &info), RASTELLE_OK) << rastelle_message(p.get());
    return info;
}

std::vector<std::string> warnings(const picture& p) {
    std::vector<std::string> out;
    for (size_t i = 0; i < rastelle_warning_count(p.get()); ++i) {
        out.emplace_back(rastelle_warning_at(p.get(), i));
        EXPECT_EQ(rastelle_warning_kind(p.get(), i), RASTELLE_WARNING_OTHER);
    }
    return out;
}

struct cycle_case {
    const char* name;
    int planes;
    uint32_t camg_mode;
    std::vector<bytes> ranges;
    std::vector<uint32_t> jiffies;            // each frame's reltime: the frame count
    std::vector<uint64_t> microseconds;       // each frame's; empty: the jiffies' to a microsecond
    std::vector<int> watched;                 // registers whose colours move
    std::vector<std::vector<palette_entry>> shows;  // frame by frame, the watched registers' colours
    std::vector<std::string> warnings;
};

class cycling : public testing::TestWithParam<cycle_case> {};

TEST_P(cycling, gives_each_frames_time_palette_and_pixels) {
    const cycle_case& k = GetParam();
    const ilbm_picture source = fixture(k.planes, k.camg_mode, k.ranges);
    const bytes file = make_ilbm(source);
    const picture p = opened(file);
    const rastelle_info info = info_of(p);
    ASSERT_EQ(info.frames, k.jiffies.size());
    EXPECT_EQ(info.cycles, k.ranges.size());
    EXPECT_EQ(warnings(p), k.warnings);
    // The palette of frame 0, the map's (and for Extra Half Bright its halves): the rest
    // change only at the watched registers.
    std::vector<palette_entry> base(size_t{1} << std::min(k.planes, 8));
    for (size_t r = 0; r < source.colours.size(); ++r) base[r] = c(static_cast<int>(r));
    if ((k.camg_mode & 0x80) != 0) {
        for (int r = 0; r < 32; ++r) base[static_cast<size_t>(32 + r)] = half(c(r));
    }
    uint64_t total = 0;
    for (uint32_t f = 0; f < info.frames; ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        const rastelle_frame_info time = frame_info(p, f);
        EXPECT_EQ(time.reltime, k.jiffies[f]);
        if (k.microseconds.empty()) {
            // Whole jiffies: each start rounded to a microsecond on its own.
            total += k.jiffies[f];
            EXPECT_NEAR(static_cast<double>(time.microseconds), k.jiffies[f] * 1e6 / 60, 1.0);
        } else {
            EXPECT_EQ(time.microseconds, k.microseconds[f]);
        }
        EXPECT_EQ(time.new_palette, f > 0 ? 1u : 0u);
        std::vector<palette_entry> expected = base;
        for (size_t w = 0; w < k.watched.size(); ++w) expected[static_cast<size_t>(k.watched[w])] = k.shows[f][w];
        EXPECT_EQ(frame_palette(p, f), expected);
        std::vector<palette_entry> pixels;
        for (uint32_t v : source.pixels) pixels.push_back(expected[v]);
        EXPECT_EQ(frame_pixels(p, f), pixels);
    }
    if (k.microseconds.empty()) {
        uint64_t sum = 0;
        for (uint32_t f = 0; f < info.frames; ++f) sum += frame_info(p, f).microseconds;
        EXPECT_EQ(sum, (total * 1000000 + 30) / 60);
    }
}

INSTANTIATE_TEST_SUITE_P(
    all, cycling,
    testing::Values(
        // 30 steps a second over 4..7: a step every 2 ticks, 4 steps to a turn.
        cycle_case{"forward", 4, 0, {crng(8192, 1, 4, 7)}, {2, 2, 2, 2}, {}, {4, 5, 6, 7},
                   {{c(4), c(5), c(6), c(7)}, {c(7), c(4), c(5), c(6)}, {c(6), c(7), c(4), c(5)},
                    {c(5), c(6), c(7), c(4)}}, {}},
        cycle_case{"reverse", 4, 0, {crng(8192, 3, 4, 7)}, {2, 2, 2, 2}, {}, {4, 5, 6, 7},
                   {{c(4), c(5), c(6), c(7)}, {c(5), c(6), c(7), c(4)}, {c(6), c(7), c(4), c(5)},
                    {c(7), c(4), c(5), c(6)}}, {}},
        // Other flag bits are ignored: 0x103 is active and reverse.
        cycle_case{"flags_beyond_bits_0_and_1", 4, 0, {crng(8192, 0x103, 4, 5)}, {2, 2}, {}, {4, 5},
                   {{c(4), c(5)}, {c(5), c(4)}}, {}},
        // Turns of 8 and 12 ticks: the picture repeats after 24.
        cycle_case{"rates_one_a_multiple_of_the_other", 4, 0, {crng(8192, 1, 4, 7), crng(4096, 1, 8, 10)},
                   std::vector<uint32_t>(12, 2), {}, {4, 5, 6, 7, 8, 9, 10},
                   {{c(4), c(5), c(6), c(7), c(8), c(9), c(10)}, {c(7), c(4), c(5), c(6), c(8), c(9), c(10)},
                    {c(6), c(7), c(4), c(5), c(10), c(8), c(9)}, {c(5), c(6), c(7), c(4), c(10), c(8), c(9)},
                    {c(4), c(5), c(6), c(7), c(9), c(10), c(8)}, {c(7), c(4), c(5), c(6), c(9), c(10), c(8)},
                    {c(6), c(7), c(4), c(5), c(8), c(9), c(10)}, {c(5), c(6), c(7), c(4), c(8), c(9), c(10)},
                    {c(4), c(5), c(6), c(7), c(10), c(8), c(9)}, {c(7), c(4), c(5), c(6), c(10), c(8), c(9)},
                    {c(6), c(7), c(4), c(5), c(9), c(10), c(8)}, {c(5), c(6), c(7), c(4), c(9), c(10), c(8)}},
                   {}},
        // 30 and 22.5 steps a second: steps at ticks 2, 4, 6, ... and 3, 6, 8, 11, 14; a turn of 4
        // and of 16 ticks.
        cycle_case{"rates_not_multiples", 4, 0, {crng(8192, 1, 1, 2), crng(6144, 1, 3, 4)},
                   {2, 1, 1, 2, 2, 2, 1, 1, 2, 2}, {}, {1, 2, 3, 4},
                   {{c(1), c(2), c(3), c(4)}, {c(2), c(1), c(3), c(4)}, {c(2), c(1), c(4), c(3)},
                    {c(1), c(2), c(4), c(3)}, {c(2), c(1), c(3), c(4)}, {c(1), c(2), c(4), c(3)},
                    {c(2), c(1), c(4), c(3)}, {c(2), c(1), c(3), c(4)}, {c(1), c(2), c(3), c(4)},
                    {c(2), c(1), c(4), c(3)}}, {}},
        // Faster than a step a tick: two steps in some ticks, a frame every tick.
        cycle_case{"faster_than_a_step_a_tick", 4, 0, {crng(24576, 1, 0, 2)}, {1, 1}, {}, {0, 1, 2},
                   {{c(0), c(1), c(2)}, {c(2), c(0), c(1)}}, {}},
        // Inactive, rate 0, a negative rate, one register, low above high, a DRNG of colours
        // alone and an inactive DRNG: none moves, beside the one that does.
        cycle_case{"ranges_that_do_not_move", 4, 0,
                   {crng(8192, 0, 0, 3), crng(0, 1, 0, 3), crng(0x8000, 1, 0, 3), crng(8192, 1, 9, 9),
                    crng(8192, 1, 7, 4), drng(0, 1, 16384, 1, {{0, orange}, {1, orange}}, {}),
                    drng(0, 1, 16384, 0, {}, {{0, 2}, {1, 3}}), crng(16384, 1, 12, 13)},
                   {1, 1}, {}, {12, 13}, {{c(12), c(13)}, {c(13), c(12)}}, {}},
        // An active range wholly past the palette moves nothing: a still picture, and a warning.
        cycle_case{"wholly_past_the_palette", 2, 0, {crng(8192, 1, 200, 201)}, {0}, {0}, {}, {{}},
                   {"colour range 1 (CRNG, registers 200 to 201) goes past the palette's 4 colours: "
                    "registers 200 to 201 are left out"}},
        // The later range wins registers 2 and 3 whatever its step.
        cycle_case{"overlapping", 4, 0, {crng(8192, 1, 0, 3), crng(4096, 1, 2, 5)}, std::vector<uint32_t>(8, 2), {},
                   {0, 1, 2, 3, 4, 5},
                   {{c(0), c(1), c(2), c(3), c(4), c(5)}, {c(3), c(0), c(2), c(3), c(4), c(5)},
                    {c(2), c(3), c(5), c(2), c(3), c(4)}, {c(1), c(2), c(5), c(2), c(3), c(4)},
                    {c(0), c(1), c(4), c(5), c(2), c(3)}, {c(3), c(0), c(4), c(5), c(2), c(3)},
                    {c(2), c(3), c(3), c(4), c(5), c(2)}, {c(1), c(2), c(3), c(4), c(5), c(2)}},
                   {"colour range 2 (CRNG, registers 2 to 5) shares registers 2 to 3 with range 1: the later "
                    "range's colours show there"}},
        // 4 colours: registers 4 and 5 are left out, and 2..3 turn every 4 ticks.
        cycle_case{"past_the_palette", 2, 0, {crng(8192, 1, 2, 5)}, {2, 2}, {}, {2, 3},
                   {{c(2), c(3)}, {c(3), c(2)}},
                   {"colour range 1 (CRNG, registers 2 to 5) goes past the palette's 4 colours: registers 4 to 5 "
                    "are left out"}},
        // Cells 0..3: register 5, an orange colour, register 9, register 2, a step a tick.
        cycle_case{"drng_registers_and_a_colour", 4, 0,
                   {drng(0, 3, 16384, 1, {{1, orange}}, {{0, 5}, {2, 9}, {3, 2}})}, {1, 1, 1, 1}, {}, {5, 9, 2},
                   {{c(5), c(9), c(2)}, {c(2), orange, c(9)}, {c(9), c(5), orange}, {orange, c(2), c(5)}}, {}},
        // Cells 1 and 3 are empty and left out; register 3 is in cells 0 and 4 and shows its
        // first; an entry for cell 9, outside 0..5, is ignored: a ring of 4.
        cycle_case{"drng_empty_cells_and_a_register_twice", 4, 0,
                   {drng(0, 5, 16384, 1, {{5, orange}, {9, c(1)}}, {{0, 3}, {2, 7}, {4, 3}})}, {1, 1, 1, 1}, {},
                   {3, 7}, {{c(3), c(7)}, {orange, c(3)}, {c(3), orange}, {c(7), c(3)}}, {}},
        // A step every 1.5 s, 3 registers: toward higher registers for -1.
        cycle_case{"ccrt_seconds", 4, 0, {ccrt(-1, 4, 6, 1, 500000)}, {90, 90, 90}, {1500000, 1500000, 1500000},
                   {4, 5, 6}, {{c(4), c(5), c(6)}, {c(6), c(4), c(5)}, {c(5), c(6), c(4)}}, {}},
        // A step every 25,000 microseconds (1.5 jiffies), toward lower registers for +1: starts
        // at 0, 1.5 and 3 jiffies round to 0, 2 and 3, and the end at 4.5 to 5.
        cycle_case{"ccrt_microseconds", 4, 0, {ccrt(1, 4, 6, 0, 25000)}, {2, 1, 2}, {25000, 25000, 25000},
                   {4, 5, 6}, {{c(4), c(5), c(6)}, {c(5), c(6), c(4)}, {c(6), c(4), c(5)}}, {}},
        // Steps every 25,000 microseconds and every 2 ticks: 12 frames in 0.2 s, crowded into
        // 12 jiffies, each given one; the microseconds add up to 200,000.
        cycle_case{"ccrt_beside_crng", 4, 0, {crng(8192, 1, 1, 2), ccrt(-1, 3, 4, 0, 25000)},
                   std::vector<uint32_t>(12, 1),
                   {25000, 8333, 16667, 16667, 8333, 25000, 25000, 8333, 16667, 16667, 8333, 25000}, {1, 2, 3, 4},
                   {{c(1), c(2), c(3), c(4)}, {c(1), c(2), c(4), c(3)}, {c(2), c(1), c(4), c(3)},
                    {c(2), c(1), c(3), c(4)}, {c(1), c(2), c(3), c(4)}, {c(1), c(2), c(4), c(3)},
                    {c(2), c(1), c(3), c(4)}, {c(2), c(1), c(4), c(3)}, {c(1), c(2), c(4), c(3)},
                    {c(1), c(2), c(3), c(4)}, {c(2), c(1), c(3), c(4)}, {c(2), c(1), c(4), c(3)}}, {}},
        // Extra Half Bright: 33 and 34 follow 1 and 2 as their halves.
        cycle_case{"extra_half_bright", 6, 0x80, {crng(8192, 1, 1, 2)}, {2, 2}, {}, {1, 2, 33, 34},
                   {{c(1), c(2), half(c(1)), half(c(2))}, {c(2), c(1), half(c(2)), half(c(1))}}, {}}),
    [](const testing::TestParamInfo<cycle_case>& info) { return std::string(info.param.name); });

// The case with registers no pixel uses: frames of their own, the same pixels in each.
TEST(colour_cycle, registers_no_pixel_uses_still_make_frames) {
    ilbm_picture source = fixture(8, 0, {crng(8192, 1, 200, 201)});
    source.width = 4;
    source.pixels = {0, 1, 2, 3};
    const bytes file = make_ilbm(source);
    const picture p = opened(file);
    ASSERT_EQ(info_of(p).frames, 2u);
    EXPECT_EQ(frame_palette(p, 1)[200], c(201));
    EXPECT_EQ(frame_pixels(p, 1), frame_pixels(p, 0));
    EXPECT_EQ(frame_pixels(p, 0), (std::vector<palette_entry>{c(0), c(1), c(2), c(3)}));
}

// Every way the pixels are kept gives the frame's colours: by rows (plain and ByteRun1 ILBM,
// PBM), whole (vertical runs, ACBM), in bands, and as indexes with the frame's palette.
TEST(colour_cycle, every_kind_of_pixel_data_draws_the_frames_palette) {
    struct kind_case {
        picture_kind kind;
        int compression;
    };
    for (const kind_case& k : {kind_case{picture_kind::ilbm, 0}, kind_case{picture_kind::ilbm, 1},
                               kind_case{picture_kind::ilbm, 2}, kind_case{picture_kind::pbm, 1},
                               kind_case{picture_kind::acbm, 0}}) {
        SCOPED_TRACE(std::string(form_type(k.kind)) + " compression " + std::to_string(k.compression));
        ilbm_picture source = fixture(4, 0, {crng(8192, 1, 4, 7)});
        source.kind = k.kind;
        source.compression = k.compression;
        source.height = 3;
        source.pixels = fixture_values(16, 3, 4, 7);
        if (k.kind == picture_kind::pbm) {
            source.planes = 8;
            for (int r = 16; r < 256; ++r) source.colours.push_back(c(r));
        }
        const bytes file = make_ilbm(source);
        const picture p = opened(file);
        ASSERT_EQ(info_of(p).frames, 4u);
        // Frame 2: registers 4..7 show 6, 7, 4, 5.
        const auto shown = [](uint32_t v) {
            return c(static_cast<int>(v >= 4 && v <= 7 ? 4 + (v - 4 + 2) % 4 : v));
        };
        std::vector<palette_entry> expected;
        for (uint32_t v : source.pixels) expected.push_back(shown(v));
        // Bands from the bottom up, then the whole frame.
        bytes rgb(3 * 16 * 3);
        for (uint32_t row = 3; row-- > 0;) {
            ASSERT_EQ(rastelle_decode_rows(p.get(), 2, RASTELLE_RGB8, row, 1, rgb.data() + 48 * row, 48), RASTELLE_OK);
        }
        std::vector<palette_entry> banded;
        for (size_t i = 0; i < rgb.size(); i += 3) banded.push_back({rgb[i], rgb[i + 1], rgb[i + 2]});
        EXPECT_EQ(banded, expected);
        EXPECT_EQ(frame_pixels(p, 2), expected);
        std::vector<palette_entry> map;
        for (uint32_t v : source.pixels) map.push_back(c(static_cast<int>(v)));
        EXPECT_EQ(frame_pixels(p, 0), map);
        bytes indexes(16 * 3);
        ASSERT_EQ(rastelle_decode(p.get(), 3, RASTELLE_INDEX8, indexes.data(), 16, indexes.size()), RASTELLE_OK);
        EXPECT_EQ(indexes, bytes(source.pixels.begin(), source.pixels.end()));
    }
}

// HAM: a turned base register changes its pixels and the modified pixels after them; the
// base colours are 0..15, so a range past 15 is clipped there.
TEST(colour_cycle, hold_and_modify_is_decoded_with_the_turned_base_registers) {
    ilbm_picture source = fixture(6, 0x800, {crng(8192, 1, 1, 2), crng(8192, 0, 14, 17)});
    source.colours.resize(16);
    source.width = 4;
    // Register 1; red set to 5; register 2; blue set to 15.
    source.pixels = {1, 0x20 | 5, 2, 0x10 | 15};
    const bytes file = make_ilbm(source);
    const picture p = opened(file);
    ASSERT_EQ(info_of(p).frames, 2u);
    EXPECT_TRUE(warnings(p).empty());
    const auto row = [](palette_entry first, palette_entry second) {
        palette_entry red = first, blue = second;
        red.red = 5 * 17;
        blue.blue = 255;
        return std::vector<palette_entry>{first, red, second, blue};
    };
    EXPECT_EQ(frame_pixels(p, 0), row(c(1), c(2)));
    EXPECT_EQ(frame_pixels(p, 1), row(c(2), c(1)));
    rastelle_cycle cycle{};
    cycle.struct_size = sizeof cycle;
    ASSERT_EQ(rastelle_get_cycle(p.get(), 1, &cycle), RASTELLE_OK);
    EXPECT_EQ(cycle.cell_count, 2u);
    // An active range past the base colours says so.
    const bytes past = make_ilbm([&] {
        ilbm_picture q = source;
        q.extra = {crng(8192, 1, 14, 17)};
        return q;
    }());
    EXPECT_EQ(warnings(opened(past)), std::vector<std::string>{"colour range 1 (CRNG, registers 14 to 17) goes past "
                                                               "the palette's 16 colours: registers 16 to 17 are "
                                                               "left out"});
}

// Per-line palettes: the base palette turns, and a line's own colours stay from that line on.
TEST(colour_cycle, line_palettes_keep_what_they_set) {
    ilbm_picture source = fixture(4, 0, {crng(8192, 1, 1, 2), pchg(false, 0, 2, {{1, {{1, 0xF00}}}})});
    source.width = 2;
    source.height = 2;
    source.pixels = {1, 2, 1, 2};
    const bytes file = make_ilbm(source);
    const picture p = opened(file);
    ASSERT_EQ(info_of(p).frames, 2u);
    constexpr palette_entry red{.red = 255, .green = 0, .blue = 0};
    EXPECT_EQ(frame_pixels(p, 0), (std::vector<palette_entry>{c(1), c(2), red, c(2)}));
    EXPECT_EQ(frame_pixels(p, 1), (std::vector<palette_entry>{c(2), c(1), red, c(1)}));
}

// max_cycle_frames and max_cycle_seconds: 9.375 steps a second over 16 registers turn in 512
// ticks (8.533 s), a step at ticks 7, 13, 20, 26, 32, 39, 45, 52, 58, 64, ...
TEST(colour_cycle, caps_stop_the_frames_with_a_warning) {
    struct cap_case {
        uint32_t max_frames, max_seconds;
        std::vector<uint32_t> first_jiffies;  // the first frames' times
        uint32_t frames, total_jiffies;
        std::vector<std::string> warnings;
    };
    const bytes file = make_ilbm(fixture(4, 0, {crng(2560, 1, 0, 15)}));
    for (const cap_case& k :
         {cap_case{0, 0, {7, 6, 7, 6, 6}, 80, 512, {}},
          cap_case{0, 1, {7, 6, 7, 6, 6, 7, 6, 7, 6, 2}, 10, 60,
                   {"the colour cycle lasts 8.533 s; its frames stop at 1 s"}},
          cap_case{4, 0, {7, 6, 7, 6}, 4, 26,
                   {"the colour cycle lasts 8.533 s; its frames stop after 4 frames, at 0.433 s"}},
          cap_case{4, 1, {7, 6, 7, 6}, 4, 26,
                   {"the colour cycle lasts 8.533 s; its frames stop after 4 frames, at 0.433 s"}},
          cap_case{100, 1, {7, 6, 7, 6, 6, 7, 6, 7, 6, 2}, 10, 60,
                   {"the colour cycle lasts 8.533 s; its frames stop at 1 s"}}}) {
        SCOPED_TRACE(std::to_string(k.max_frames) + " frames, " + std::to_string(k.max_seconds) + " s");
        const picture p = opened(file, RASTELLE_CYCLE, k.max_frames, k.max_seconds);
        ASSERT_EQ(info_of(p).frames, k.frames);
        EXPECT_EQ(warnings(p), k.warnings);
        uint32_t total = 0;
        for (uint32_t f = 0; f < k.frames; ++f) {
            const uint32_t t = frame_info(p, f).reltime;
            if (f < k.first_jiffies.size()) EXPECT_EQ(t, k.first_jiffies[f]) << "frame " << f;
            total += t;
        }
        EXPECT_EQ(total, k.total_jiffies);
    }
    // The default cap of 3600 frames: a 256-register ring stepping every millisecond turns in
    // 0.256 s, and one a step every 7 ms besides makes the whole cycle 1.792 s.
    ilbm_picture chunky = fixture(8, 0, {ccrt(-1, 0, 255, 0, 1000), ccrt(-1, 0, 1, 0, 7000)});
    chunky.kind = picture_kind::pbm;
    const bytes many = make_ilbm(chunky);
    const picture p = opened(many);
    EXPECT_EQ(info_of(p).frames, 1792u);
    const picture capped = opened(many, RASTELLE_CYCLE, 1000);
    EXPECT_EQ(info_of(capped).frames, 1000u);
    EXPECT_EQ(warnings(capped).back(), "the colour cycle lasts 1.792 s; its frames stop after 1000 frames, at 1 s");
}

// The ranges as rastelle_get_cycle gives them, with the flag or without: CRNG, CCRT and DRNG
// fields, and the chunks left out (a CRNG under 8 bytes, a DRNG whose counts run past it,
// BRNG).
TEST(colour_cycle, get_cycle_gives_each_range_in_file_order) {
    const bytes file = make_ilbm(fixture(
        4, 0,
        {crng(8192, 3, 4, 7), chunk("CRNG", bytes(7, 1)), ccrt(1, 2, 3, 1, 500000), chunk("BRNG", bytes(40, 8)),
         drng(2, 6, 2560, 9, {{3, orange}}, {{2, 5}, {6, 20}, {4, 1}}),
         chunk("DRNG", bytes{0, 3, 0x40, 0, 0, 1, 1, 2, 0, 1, 2, 3, 0, 5}), ccrt(0, 0, 1, 0, 0)}));
    for (uint32_t flags : {0u, uint32_t{RASTELLE_CYCLE}}) {
        const picture p = opened(file, flags);
        ASSERT_EQ(info_of(p).cycles, 4u);
        rastelle_cycle got[4];
        for (uint32_t i = 0; i < 4; ++i) {
            got[i] = rastelle_cycle{};
            got[i].struct_size = sizeof(rastelle_cycle);
            ASSERT_EQ(rastelle_get_cycle(p.get(), i, &got[i]), RASTELLE_OK) << rastelle_message(p.get());
        }
        const rastelle_cycle& a = got[0];
        EXPECT_EQ(std::string(a.chunk, 4), "CRNG");
        EXPECT_EQ(std::vector<uint64_t>({a.low, a.high, a.active, a.reverse, a.moves, a.steps_numerator,
                                          a.steps_denominator, a.rate, a.step_microseconds, a.cell_count}),
                  std::vector<uint64_t>({4, 7, 1, 1, 1, 30, 1, 8192, 0, 4}));
        EXPECT_EQ(std::vector<int>({a.cells[0].kind, a.cells[0].cell, a.cells[0].index, a.cells[3].index}),
                  std::vector<int>({RASTELLE_CELL_REGISTER, 4, 4, 7}));
        const rastelle_cycle& b = got[1];
        EXPECT_EQ(std::string(b.chunk, 4), "CCRT");
        EXPECT_EQ(std::vector<uint64_t>({b.low, b.high, b.active, b.reverse, b.moves, b.steps_numerator,
                                          b.steps_denominator, b.rate, b.step_microseconds, b.cell_count}),
                  std::vector<uint64_t>({2, 3, 1, 1, 1, 2, 3, 0, 1500000, 2}));
        // Cells 2..6: register 5, nothing, orange, register 1, register 20 (past the palette:
        // left out). 9.375 steps a second is 75 / 8.
        const rastelle_cycle& d = got[2];
        EXPECT_EQ(std::string(d.chunk, 4), "DRNG");
        EXPECT_EQ(std::vector<uint64_t>({d.low, d.high, d.active, d.reverse, d.moves, d.steps_numerator,
                                          d.steps_denominator, d.rate, d.step_microseconds, d.cell_count}),
                  std::vector<uint64_t>({2, 6, 1, 0, 1, 75, 8, 2560, 0, 3}));
        EXPECT_EQ(std::vector<int>({d.cells[0].kind, d.cells[0].cell, d.cells[0].index, d.cells[1].kind,
                                    d.cells[1].cell, d.cells[1].rgb[0], d.cells[1].rgb[1], d.cells[1].rgb[2],
                                    d.cells[2].kind, d.cells[2].cell, d.cells[2].index}),
                  std::vector<int>({RASTELLE_CELL_REGISTER, 2, 5, RASTELLE_CELL_COLOUR, 3, 255, 128, 0,
                                    RASTELLE_CELL_REGISTER, 4, 1}));
        // A CCRT with no direction and no delay: read, off, and still.
        const rastelle_cycle& e = got[3];
        EXPECT_EQ(std::vector<uint64_t>({e.active, e.moves, e.steps_numerator, e.steps_denominator}),
                  std::vector<uint64_t>({0, 0, 0, 1}));
        rastelle_cycle small{};
        small.struct_size = 8;
        EXPECT_EQ(rastelle_get_cycle(p.get(), 0, &small), RASTELLE_E_ARGUMENT);
        EXPECT_EQ(std::string(rastelle_message(p.get())),
                  "rastelle_cycle.struct_size is 8; set it to sizeof(rastelle_cycle) (" +
                      std::to_string(sizeof(rastelle_cycle)) + ")");
        EXPECT_EQ(rastelle_get_cycle(p.get(), 4, &got[0]), RASTELLE_E_ARGUMENT);
        EXPECT_EQ(std::string(rastelle_message(p.get())), "no colour range 4 in a picture of 4 colour ranges");
        EXPECT_EQ(rastelle_get_cycle(p.get(), 0, nullptr), RASTELLE_E_ARGUMENT);
    }
}

// Without the flag a picture with moving ranges reads as it always did: the range chunks are
// unknown chunks in the report, one frame, no warning, the map's colours; with it the report
// only gains its warnings.
TEST(colour_cycle, without_the_flag_nothing_changes) {
    const std::vector<bytes> ranges = {crng(8192, 1, 2, 5), crng(4096, 1, 0, 3),
                                       drng(0, 1, 16384, 1, {{0, orange}}, {{1, 2}}), ccrt(1, 0, 1, 0, 5000)};
    std::vector<bytes> others;
    for (const bytes& r : ranges) {
        bytes other = r;
        std::memcpy(other.data(), "XXXX", 4);
        others.push_back(other);
    }
    const bytes file = make_ilbm(fixture(2, 0, ranges));
    const bytes plain = make_ilbm(fixture(2, 0, others));
    const auto events = [](const picture& p) {
        // The type and numbers: the IDs differ where the chunks do.
        std::vector<std::vector<int64_t>> out;
        for (size_t i = 0; i < rastelle_event_count(p.get()); ++i) {
            const rastelle_event* e = rastelle_event_at(p.get(), i);
            out.push_back({e->type, e->values[0], e->values[1], e->values[2]});
        }
        return out;
    };
    const picture without = opened(file, RASTELLE_RECORD_EVENTS);
    const picture reference = opened(plain, RASTELLE_RECORD_EVENTS);
    ASSERT_EQ(rastelle_finish(without.get()), RASTELLE_OK);
    ASSERT_EQ(rastelle_finish(reference.get()), RASTELLE_OK);
    const rastelle_info info = info_of(without);
    EXPECT_EQ(info.frames, 1u);
    EXPECT_EQ(info.cycles, 4u);
    EXPECT_EQ(rastelle_warning_count(without.get()), 0u);
    EXPECT_EQ(frame_info(without, 0).reltime, 0u);
    EXPECT_EQ(frame_info(without, 0).microseconds, 0u);
    EXPECT_EQ(frame_pixels(without, 0), frame_pixels(reference, 0));
    EXPECT_EQ(frame_palette(without, 0), frame_palette(reference, 0));
    EXPECT_EQ(events(without), events(reference));
    for (size_t i = 0; i < rastelle_event_count(without.get()); ++i) {
        const rastelle_event* e = rastelle_event_at(without.get(), i);
        const std::string id(e->id, 4);
        if (id == "CRNG" || id == "CCRT" || id == "DRNG") EXPECT_EQ(e->type, RASTELLE_EVENT_UNKNOWN_CHUNK);
    }
    // With the flag: the same events and the warnings' own.
    const picture with = opened(file, RASTELLE_RECORD_EVENTS | RASTELLE_CYCLE);
    ASSERT_EQ(rastelle_finish(with.get()), RASTELLE_OK);
    // Every tick, and every 5 ms but the 15 of those that fall on a tick, in 0.8 s.
    EXPECT_EQ(info_of(with).frames, 192u);
    EXPECT_EQ(warnings(with),
              (std::vector<std::string>{
                  "colour range 1 (CRNG, registers 2 to 5) goes past the palette's 4 colours: registers 4 to 5 are "
                  "left out",
                  "colour range 2 (CRNG, registers 0 to 3) shares registers 2 to 3 with range 1: the later range's "
                  "colours show there",
                  "colour range 3 (DRNG, cells 0 to 1) shares register 2 with ranges 1 and 2: the later range's "
                  "colours show there",
                  "colour range 4 (CCRT, registers 0 to 1) shares registers 0 to 1 with range 2: the later range's "
                  "colours show there"}));
    std::vector<std::vector<int64_t>> flagged = events(with);
    std::erase_if(flagged, [](const std::vector<int64_t>& e) { return e[0] == RASTELLE_EVENT_WARNING; });
    EXPECT_EQ(flagged, events(without));
}

// Animations are left alone, with ranges or not; so are true colour pictures.
TEST(colour_cycle, animations_and_true_colour_do_not_cycle) {
    const bytes anim = make_anim(fixture(4, 0, {crng(8192, 1, 4, 7)}));
    const picture a = opened(anim);
    EXPECT_EQ(info_of(a).frames, 2u);
    EXPECT_EQ(info_of(a).cycles, 1u);
    EXPECT_EQ(frame_info(a, 1).microseconds, 0u);
    EXPECT_EQ(frame_palette(a, 1), frame_palette(a, 0));
    EXPECT_EQ(rastelle_warning_count(a.get()), 0u);
    ilbm_picture deep = fixture(4, 0, {crng(8192, 1, 4, 7)});
    deep.planes = 24;
    deep.colours.clear();
    const bytes file = make_ilbm(deep);
    const picture t = opened(file);
    EXPECT_EQ(info_of(t).frames, 1u);
    EXPECT_EQ(info_of(t).cycles, 1u);
    EXPECT_EQ(rastelle_warning_count(t.get()), 0u);
}

// Damaged ranges: every byte of a picture with each kind of range flipped, and the file cut
// at every length, read with the flag and every frame decoded: no crash, and frames within
// the caps.
TEST(colour_cycle, damaged_ranges_read_safely) {
    ilbm_picture source = fixture(4, 0x80, {crng(8192, 1, 4, 7), ccrt(1, 2, 3, 0, 25000),
                                            drng(0, 3, 16384, 1, {{1, orange}}, {{0, 5}, {2, 9}, {3, 2}})});
    source.width = 16;
    const bytes file = make_ilbm(source);
    const auto read_all_frames = [](const bytes& data) {
        const rastelle_options options{.struct_size = sizeof(rastelle_options), .flags = RASTELLE_CYCLE,
                                       .max_pixels = 1 << 16, .max_memory = 1 << 20, .allocate = nullptr,
                                       .release = nullptr, .allocator_context = nullptr, .max_frames = 0,
                                       .too_large = nullptr, .too_large_context = nullptr,
                                       .max_cycle_frames = 50, .max_cycle_seconds = 2};
        picture p(rastelle_create(&options));
        if (rastelle_read_memory(p.get(), data.data(), data.size()) != RASTELLE_OK) return;
        const rastelle_info info = info_of(p);
        EXPECT_LE(info.frames, 50u);
        bytes rgb(size_t{3} * info.width * info.height);
        for (uint32_t f = 0; f < info.frames; ++f) {
            rastelle_decode(p.get(), f, RASTELLE_RGB8, rgb.data(), size_t{3} * info.width, rgb.size());
            rastelle_frame_info time{};
            time.struct_size = sizeof time;
            ASSERT_EQ(rastelle_get_frame_info(p.get(), f, &time), RASTELLE_OK);
            if (info.frames > 1) EXPECT_GT(time.reltime, 0u);
        }
        for (uint32_t i = 0; i < info.cycles; ++i) {
            rastelle_cycle cycle{};
            cycle.struct_size = sizeof cycle;
            EXPECT_EQ(rastelle_get_cycle(p.get(), i, &cycle), RASTELLE_OK);
            EXPECT_LE(cycle.cell_count, 256u);
        }
    };
    for (size_t i = 0; i < file.size(); ++i) {
        for (uint8_t flip : {uint8_t{0xFF}, uint8_t{0x80}, uint8_t{0x01}}) {
            bytes damaged = file;
            damaged[i] ^= flip;
            read_all_frames(damaged);
        }
        read_all_frames(bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(i)));
    }
}

}  // namespace
