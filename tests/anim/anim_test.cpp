// Every frame of an animation through the library: each method against the test encoder's
// frames, interleave, palette changes, loop frames, timing, limits and damaged deltas.
#include <gtest/gtest.h>

#include <random>

#include "anim_encoder.h"
#include "anim/delta.h"
#include "picture_handle.h"
#include "rastelle.h"

using namespace rastelle;

namespace {


// A read picture with the file it borrows.
struct picture {
    std::unique_ptr<bytes> file;
    picture_handle handle;
    rastelle_picture* get() const { return handle.get(); }
};

picture read(bytes file, rastelle_options options = {.struct_size = sizeof(rastelle_options)}) {
    picture p{std::make_unique<bytes>(std::move(file)), {rastelle_create(&options), {}}};
    rastelle_read_memory(p.get(), p.file->data(), p.file->size());
    return p;
}

rastelle_info info_of(const picture& p) { return ::info_of(p.get()); }

rastelle_frame_info frame_info(const picture& p, uint32_t k) {
    rastelle_frame_info info{};
    info.struct_size = sizeof info;
    EXPECT_EQ(rastelle_get_frame_info(p.get(), k, &info), RASTELLE_OK);
    return info;
}

// Frame k as RGB, or empty when it does not decode.
bytes rgb(const picture& p, uint32_t k) {
    const rastelle_info info = info_of(p);
    bytes out(size_t{3} * info.width * info.height);
    if (rastelle_decode(p.get(), k, RASTELLE_RGB8, out.data(), size_t{3} * info.width, out.size()) != RASTELLE_OK) {
        return {};
    }
    return out;
}

std::vector<std::string> warnings(const picture& p) {
    std::vector<std::string> out;
    for (size_t i = 0; i < rastelle_warning_count(p.get()); ++i) out.emplace_back(rastelle_warning_at(p.get(), i));
    return out;
}

// A picture's colours: planes 6 are HAM6 or Extra Half Bright, by `camg`.
std::vector<palette_entry> colours_for(int planes, uint32_t camg, uint32_t seed) {
    if (planes >= 24) return {};
    const int count = (camg & 0x800) != 0 ? 16 : (camg & 0x80) != 0 ? 32 : 1 << planes;
    std::vector<palette_entry> colours = fixture_colours(count);
    for (auto& c : colours) c.red = static_cast<uint8_t>(c.red ^ (seed * 37));
    return colours;
}

// A sequence of frames: random pixels, then each frame the one before with a few
// rectangles changed, so that skips, runs and literals all occur.
std::vector<std::vector<uint32_t>> frame_sequence(int width, int height, int planes, size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    const uint32_t top = planes >= 32 ? 0xFFFFFFFFu : (1u << planes) - 1;
    std::vector<std::vector<uint32_t>> frames(1, std::vector<uint32_t>(static_cast<size_t>(width * height)));
    for (uint32_t& v : frames[0]) v = random() & top;
    while (frames.size() < count) {
        std::vector<uint32_t> next = frames.back();
        for (int r = 0; r < 3; ++r) {
            const int x = static_cast<int>(random() % static_cast<uint32_t>(width));
            const int y = static_cast<int>(random() % static_cast<uint32_t>(height));
            const int w = 1 + static_cast<int>(random() % static_cast<uint32_t>(width - x));
            const int h = 1 + static_cast<int>(random() % static_cast<uint32_t>(height - y));
            const uint32_t flat = random() & top;
            for (int j = y; j < y + h; ++j) {
                for (int i = x; i < x + w; ++i) {
                    next[static_cast<size_t>(j * width + i)] = random() % 3 == 0 ? flat : random() & top;
                }
            }
        }
        frames.push_back(std::move(next));
    }
    return frames;
}

struct method_case {
    int method;
    uint32_t bits;
    const char* name;
};

const method_case method_cases[] = {
    {1, 0, "1"},
    {2, 0, "2"},
    {3, 0, "3"},
    {4, 0x18, "4 short vertical runs"},
    {4, 0x09, "4 long horizontal runs"},
    {4, 0x12, "4 XOR vertical"},
    {4, 0x3C, "4 one list, long offsets"},
    {5, 0, "5 store"},
    {5, 2, "5 XOR"},
    {7, 0, "7 short"},
    {7, 1, "7 long"},
    {8, 0, "8 short"},
    {8, 1, "8 long"},
    {74, 0, "J"},
    {100, 0, "d"},
    {101, 0, "e"},
    {108, 0, "l"},
};

struct plane_case {
    int planes;
    uint32_t camg;
};

const plane_case plane_cases[] = {{1, 0}, {3, 0}, {5, 0}, {6, 0x800}, {6, 0x80}, {8, 0}, {24, 0}};

}  // namespace

// The table: every method, at widths with and without padding, odd word counts, wide rows,
// every kind of plane count, both interleaves. Each animation has a palette change in
// frame 4 and, for one seed, a whole picture in frame 3; each frame must equal a still
// picture of the encoder's pixels.
TEST(anim_frames, every_method_decodes_every_frame) {
    for (const method_case& m : method_cases) {
        for (const int width : {16, 17, 40, 48, 64, 320}) {
            for (const plane_case& pc : plane_cases) {
                // Method 1's plane mask is a byte: it cannot change planes past 8.
                if (m.method == 1 && pc.planes > 8) continue;
                // Method 100 writes longs, which a plane row of 16 pixels cannot hold.
                if (m.method == 100 && width <= 16) continue;
                for (const int interleave : {0, 1}) {
                    for (const uint32_t seed : {1u, 2u}) {
                        const int height = width == 320 ? 5 : 9;
                        anim_plan plan{.width = width, .height = height, .planes = pc.planes, .camg = pc.camg,
                                       .colours = colours_for(pc.planes, pc.camg, seed)};
                        const auto frames = frame_sequence(width, height, pc.planes, 6, seed * 131 + static_cast<uint32_t>(width));
                        for (size_t k = 0; k < frames.size(); ++k) {
                            anim_frame_plan f{.pixels = frames[k], .method = m.method, .bits = m.bits,
                                              .interleave = interleave, .reltime = static_cast<uint32_t>(k + 2)};
                            if (k == 3 && seed == 1) f.method = 0;
                            if (k == 4 && pc.planes < 24) f.colours = colours_for(pc.planes, pc.camg, seed + 5);
                            plan.frames.push_back(f);
                        }
                        const bytes file = make_animation(plan, seed);
                        const picture p = read(file);
                        SCOPED_TRACE(std::string("method ") + m.name + ", width " + std::to_string(width) + ", " +
                                     std::to_string(pc.planes) + " planes, camg " + std::to_string(pc.camg) +
                                     ", interleave " + std::to_string(interleave) + ", seed " + std::to_string(seed));
                        ASSERT_EQ(info_of(p).frames, frames.size());
                        for (uint32_t k = 0; k < frames.size(); ++k) {
                            const picture still = read(still_of_frame(plan, k));
                            ASSERT_EQ(rgb(p, k), rgb(still, 0)) << "frame " << k;
                        }
                        EXPECT_EQ(warnings(p), std::vector<std::string>{});
                    }
                }
            }
        }
    }
}

namespace {

// An animation of whole pictures (method 0): frames and palettes as given, no delta needed.
anim_plan whole_pictures(const std::vector<std::vector<uint32_t>>& frames) {
    anim_plan plan{.width = 20, .height = 6, .planes = 4, .colours = fixture_colours(16)};
    for (const auto& pixels : frames) plan.frames.push_back({.pixels = pixels, .method = 0});
    return plan;
}

}  // namespace

TEST(anim_frames, frames_decode_in_any_order) {
    const auto frames = frame_sequence(20, 6, 4, 7, 9);
    anim_plan plan = whole_pictures(frames);
    for (size_t k = 1; k < frames.size(); ++k) plan.frames[k].method = k == 4 ? 0 : 5;
    plan.frames[2].interleave = 1;
    const picture p = read(make_animation(plan));
    std::vector<bytes> expected;
    for (size_t k = 0; k < frames.size(); ++k) expected.push_back(rgb(read(still_of_frame(plan, k)), 0));
    // Forwards, backwards, and jumps past the whole picture in frame 5 and back before it.
    for (const uint32_t k : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 6u, 5u, 4u, 3u, 2u, 1u, 0u, 6u, 1u, 5u, 2u}) {
        ASSERT_EQ(rgb(p, k), expected[k]) << "frame " << k;
    }
    bytes out(3 * 20 * 6);
    EXPECT_EQ(rastelle_decode(p.get(), 7, RASTELLE_RGB8, out.data(), 60, out.size()), RASTELLE_E_FRAME);
}

// The two closing frames that repeat the first two: dropped when the DPAN's count says so
// or, without a DPAN, when they equal the first two in pixels and palette.
TEST(anim_frames, loop_frames) {
    const auto distinct = frame_sequence(20, 6, 4, 5, 3);
    auto looped = distinct;
    looped.push_back(distinct[0]);
    looped.push_back(distinct[1]);
    struct loop_case {
        const char* name;
        std::vector<std::vector<uint32_t>> frames;
        int dpan;
        bool change_palette;  // a CMAP in the next-to-last frame
        uint32_t frames_given;
        uint32_t dropped;
    };
    const loop_case cases[] = {
        {"looped, DPAN of the distinct frames", looped, 5, false, 5, 2},
        {"looped, no DPAN", looped, -1, false, 5, 2},
        {"looped, a DPAN counting every frame", looped, 7, false, 7, 0},
        {"not looped, no DPAN", distinct, -1, false, 5, 0},
        {"looped in pixels, not in palette", looped, -1, true, 7, 0},
        {"DPAN says so, whatever the frames", distinct, 3, false, 3, 2},
    };
    for (const loop_case& c : cases) {
        SCOPED_TRACE(c.name);
        anim_plan plan = whole_pictures(c.frames);
        plan.dpan_frames = c.dpan;
        if (c.change_palette) {
            auto other = fixture_colours(16);
            other[0] = {.red = 1, .green = 2, .blue = 3};
            plan.frames[plan.frames.size() - 2].colours = other;
            plan.frames.back().colours = fixture_colours(16);
        }
        const picture p = read(make_animation(plan));
        EXPECT_EQ(info_of(p).frames, c.frames_given);
        EXPECT_EQ(info_of(p).loop_frames, c.dropped);
    }
}

// Each frame's method, interleave, bits, delay and palette change; the first frame's delay
// from its own ANHD, else the DPAN's speed, else 10 jiffies.
TEST(anim_frames, frame_info_and_timing) {
    const auto frames = frame_sequence(20, 6, 4, 3, 4);
    anim_plan plan = whole_pictures(frames);
    plan.frames[1] = {.pixels = frames[1], .method = 5, .bits = 2, .interleave = 1, .reltime = 7};
    plan.frames[2].reltime = 3;
    plan.frames[2].colours = fixture_colours(8);
    const picture p = read(make_animation(plan));
    rastelle_frame_info f = frame_info(p, 0);
    EXPECT_EQ(f.method, 0u);
    EXPECT_EQ(f.reltime, 10u);
    f = frame_info(p, 1);
    EXPECT_EQ(f.method, 5u);
    EXPECT_EQ(f.interleave, 1u);
    EXPECT_EQ(f.bits, 2u);
    EXPECT_EQ(f.reltime, 7u);
    EXPECT_EQ(f.new_palette, 0u);
    f = frame_info(p, 2);
    EXPECT_EQ(f.method, 0u);
    EXPECT_EQ(f.reltime, 3u);
    EXPECT_EQ(f.new_palette, 1u);
    rastelle_frame_info past{.struct_size = sizeof past};
    EXPECT_EQ(rastelle_get_frame_info(p.get(), 3, &past), RASTELLE_E_FRAME);

    plan.dpan_frames = 3;
    plan.dpan_fps = 25;
    EXPECT_EQ(frame_info(read(make_animation(plan)), 0).reltime, 2u);  // 60 / 25, rounded
    plan.first_reltime = 4;
    EXPECT_EQ(frame_info(read(make_animation(plan)), 0).reltime, 4u);

    // A still picture is one frame with no delay.
    const picture still = read(still_of_frame(plan, 0));
    EXPECT_EQ(info_of(still).frames, 1u);
    EXPECT_EQ(frame_info(still, 0).reltime, 0u);
}

// A later CMAP replaces the palette from its frame on: INDEX8 callers get each frame's.
TEST(anim_frames, each_frame_has_its_palette) {
    const auto frames = frame_sequence(20, 6, 4, 3, 5);
    anim_plan plan = whole_pictures(frames);
    std::vector<palette_entry> second = fixture_colours(16);
    std::reverse(second.begin(), second.end());
    plan.frames[1].colours = second;
    const picture p = read(make_animation(plan));
    for (uint32_t k = 0; k < 3; ++k) {
        std::array<uint8_t, 768> rgb{};
        uint32_t count = 0;
        ASSERT_EQ(rastelle_get_frame_palette(p.get(), k, rgb.data(), &count), RASTELLE_OK);
        EXPECT_EQ(count, 16u);
        const auto& expected = k == 0 ? plan.colours : second;
        EXPECT_EQ(rgb[3], expected[1].red) << k;
        EXPECT_EQ(rgb[47], expected[15].blue) << k;
    }
}

// max_frames caps the frames; max_memory counts the frames kept, and refuses the first
// frame past frame 0 rather than the picture.
TEST(anim_frames, limits) {
    const auto frames = frame_sequence(20, 6, 4, 6, 6);
    anim_plan plan = whole_pictures(frames);
    plan.frames[3].interleave = 5;
    plan.frames[3].method = 5;
    rastelle_options options{.struct_size = sizeof(rastelle_options), .max_frames = 4};
    EXPECT_EQ(info_of(read(make_animation(plan), options)).frames, 4u);
    // 4 plane rows of 4 bytes x 6 rows: 96 bytes a frame, 5 frames kept.
    options = {.struct_size = sizeof(rastelle_options), .max_memory = 96 * 5 - 1};
    const picture p = read(make_animation(plan), options);
    EXPECT_EQ(info_of(p).frames, 6u);
    EXPECT_FALSE(rgb(p, 0).empty());
    EXPECT_TRUE(rgb(p, 1).empty());
    EXPECT_STREQ(rastelle_message(p.get()), "animation over the memory limit of 479 bytes: its frames need 480");
    options.max_memory = 96 * 5;
    EXPECT_FALSE(rgb(read(make_animation(plan), options), 5).empty());
}

namespace {

// An animation of whole pictures with one frame group replaced by `damaged`.
bytes with_group(const anim_plan& plan, size_t index, const bytes& damaged) {
    const bytes file = make_animation(plan);
    // Walk the FORM ANIM's groups to the one to replace.
    size_t pos = 12;
    for (size_t k = 0; k < index; ++k) {
        const size_t size = size_t{file[pos + 4]} << 24 | size_t{file[pos + 5]} << 16 | size_t{file[pos + 6]} << 8 | file[pos + 7];
        pos += 8 + size + (size & 1);
    }
    const size_t size = size_t{file[pos + 4]} << 24 | size_t{file[pos + 5]} << 16 | size_t{file[pos + 6]} << 8 | file[pos + 7];
    bytes out(file.begin(), file.begin() + static_cast<ptrdiff_t>(pos));
    out = out + damaged + bytes(file.begin() + static_cast<ptrdiff_t>(pos + 8 + size + (size & 1)), file.end());
    const uint32_t total = static_cast<uint32_t>(out.size() - 8);
    for (int i = 0; i < 4; ++i) out[4 + static_cast<size_t>(i)] = static_cast<uint8_t>(total >> (24 - 8 * i));
    return out;
}

bytes anhd_of(int method, int interleave = 0) {
    return chunk("ANHD", bytes{static_cast<uint8_t>(method), 0} + bytes(16, 0) +
                             bytes{static_cast<uint8_t>(interleave), 0} + bytes(20, 0));
}

}  // namespace

// Frames that cannot be decoded end the animation before them, with a warning naming the
// frame; the frames before them decode as ever. Deltas damaged inside are kept as far as
// they go, and the animation goes on.
TEST(anim_frames, damaged_animations_keep_the_frames_before_the_damage) {
    const auto frames = frame_sequence(20, 6, 4, 5, 8);
    const anim_plan plan = whole_pictures(frames);
    const bytes delta = be32(64) + bytes(60, 0) + bytes{1, 0x82, 7, 9};  // column 0 of plane 0 only
    struct damage_case {
        const char* name;
        bytes group;
        uint32_t frames;
        std::string warning;
    };
    const damage_case cases[] = {
        {"an unknown method", group("FORM", "ILBM", {anhd_of(6), chunk("DLTA", delta)}), 3,
         "frame 4 uses delta method 6, which Rastelle does not read; the animation ends before it"},
        {"an interleave over 8", group("FORM", "ILBM", {anhd_of(5, 9), chunk("DLTA", delta)}), 3,
         "frame 4 applies to the frame 9 back (at most 8 are kept); the animation ends before it"},
        {"another picture size", group("FORM", "ILBM", {bmhd(21, 6, 4), anhd_of(0), chunk("BODY", bytes(96, 0))}), 3,
         "frame 4 is a picture of another size (21 x 6 x 4); the animation ends before it"},
        {"no ANHD, no BODY", group("FORM", "ILBM", {chunk("DLTA", delta)}), 3,
         "frame 4 has neither an ANHD nor a BODY; the animation ends before it"},
        {"a pointer past the delta", group("FORM", "ILBM", {anhd_of(5), chunk("DLTA", be32(900) + bytes(60, 0))}), 5,
         "frame 4 has a damaged delta (method 5): it is kept as far as its data goes"},
        {"a delta cut short", group("FORM", "ILBM", {anhd_of(5), chunk("DLTA", bytes(delta.begin(), delta.end() - 2))}),
         5, "frame 4 has a damaged delta (method 5): it is kept as far as its data goes"},
    };
    for (const damage_case& c : cases) {
        SCOPED_TRACE(c.name);
        const picture p = read(with_group(plan, 3, c.group));
        ASSERT_EQ(info_of(p).frames, c.frames);
        for (uint32_t k = 0; k < c.frames; ++k) {
            const bytes frame = rgb(p, k);
            ASSERT_FALSE(frame.empty()) << k;
            if (k < 3) EXPECT_EQ(frame, rgb(read(still_of_frame(plan, k)), 0)) << k;
        }
        // Asked again, a frame warns once.
        rgb(p, c.frames - 1);
        rgb(p, 0);
        rgb(p, c.frames - 1);
        EXPECT_EQ(warnings(p), std::vector<std::string>{c.warning});
    }
    // A delta before the first picture is skipped, and the picture after it is frame 1.
    bytes file = group("FORM", "ANIM", {group("FORM", "ILBM", {bmhd(20, 6, 4), anhd_of(5), chunk("DLTA", delta)}),
                                        group("FORM", "ILBM", {bmhd(20, 6, 4), cmap(fixture_colours(16)),
                                                               chunk("BODY", frame_planes(plan, frames[0]))})});
    const picture p = read(file);
    EXPECT_EQ(info_of(p).frames, 1u);
    EXPECT_EQ(rgb(p, 0), rgb(read(still_of_frame(plan, 0)), 0));
    EXPECT_EQ(warnings(p), std::vector<std::string>{"a delta before the animation's first picture is skipped"});
}

// A delta that repeats values down a whole plane again and again writes no more than a few
// frames' worth before it counts as damaged: a short file cannot keep the decoder busy.
TEST(anim_frames, repeated_runs_have_a_budget) {
    const int64_t height = 4000;
    bytes planes(static_cast<size_t>(2 * height));
    const plane_frame frame{.bytes = planes, .width = 16, .height = height, .planes = 1};
    struct flood_case {
        int method;
        bytes entry;  // one entry that fills the plane from its top
    };
    const auto minus = [](int64_t n) { return be16(static_cast<uint32_t>(-n) & 0xFFFF); };
    for (const flood_case& c : {flood_case{101, be16(3999) + be32(0) + be16(0x1234)},
                                flood_case{108, be16(0) + minus(3999)}}) {
        SCOPED_TRACE(c.method);
        bytes data;
        const int entries = 2000;
        if (c.method == 101) {
            // One list of many entries: a count word, then opcode, offset and value each.
            data = be32(4) + be16(entries);
            for (int k = 0; k < entries; ++k) data = data + c.entry;
        } else {
            // Values at word 32, entries after them: each takes the one value again.
            data = be32(32) + bytes(28, 0) + be32(33) + bytes(28, 0) + be16(0x5555);
            for (int k = 0; k < entries; ++k) data = data + c.entry;
            data = data + be16(0xFFFF);
        }
        const delta_frame delta{.method = c.method, .data = data};
        EXPECT_FALSE(apply_delta(delta, frame));
    }
}
