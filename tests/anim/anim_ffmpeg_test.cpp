// Animation frames against ffmpeg's, for every method and layout ffmpeg reads right.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "anim_encoder.h"
#include "rastelle.h"
#include "test_system.h"
#include "tool_images.h"

namespace {

// Every frame of an animation as RGB through the library.
std::vector<bytes> our_frames(const bytes& file) {
    rastelle_picture* p = rastelle_create(nullptr);
    std::vector<bytes> frames;
    rastelle_info info{.struct_size = sizeof(rastelle_info)};
    if (rastelle_read_memory(p, file.data(), file.size()) == RASTELLE_OK && rastelle_get_info(p, &info) == RASTELLE_OK) {
        for (uint32_t k = 0; k < info.frames; ++k) {
            bytes rgb(size_t{3} * info.width * info.height);
            rastelle_decode(p, k, RASTELLE_RGB8, rgb.data(), size_t{3} * info.width, rgb.size());
            frames.push_back(rgb);
        }
    }
    rastelle_destroy(p);
    return frames;
}

// Every frame of an animation as ffmpeg decodes it, one PPM a frame.
std::vector<bytes> ffmpeg_frames(const std::string& dir, const bytes& file) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    write_file(dir + "/x.anim", file);
    const tool_run r = run_tool("ffmpeg -nostdin -v error -i '" + dir + "/x.anim' -fps_mode passthrough -pix_fmt rgb24 '" +
                                dir + "/f%04d.ppm'");
    std::vector<bytes> frames;
    for (int k = 1;; ++k) {
        char name[16];
        std::snprintf(name, sizeof name, "/f%04d.ppm", k);
        const std::optional<image> frame = read_ppm(dir + name);
        if (!frame) break;
        frames.push_back(frame->rgb);
    }
    return frames;
}

struct ffmpeg_case {
    int method;
    uint32_t bits;
    int interleave;
    const char* name;
};

}  // namespace

// What ffmpeg reads differently, left out of the table: methods 1, 2 and 4 and 24-plane
// deltas (it drops those frames); an interleave other than 2, but for method 5 XOR, which it
// applies to the frame before; method 8 long data on rows of an odd number of words (it
// reads that half column's ops as longs), and short data without 8 bytes after the last op
// (it stops 4 bytes before the end); method 108 where a row's bytes, (width + 7) / 8, are
// fewer than its padded plane row; a new palette in Extra Half Bright (it keeps the old
// halves). Hold And Modify pictures have a black entry 0: ffmpeg starts each row from
// entry 0 (its red and green swapped) where Rastelle starts from black.
TEST(anim_ffmpeg, every_frame_equals_ffmpegs_where_it_reads_the_method_right) {
    if (!posix_shell) GTEST_SKIP() << "ffmpeg runs on Linux build machines";
    if (!have("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    const std::string dir = fresh_dir("rastelle_anim_ffmpeg");
    const ffmpeg_case cases[] = {
        {3, 0, 0, "3"},         {5, 0, 0, "5 store"}, {5, 2, 1, "5 XOR"},  {7, 0, 0, "7 short"},
        {7, 1, 0, "7 long"},    {8, 0, 0, "8 short"}, {8, 1, 0, "8 long"}, {74, 0, 0, "J"},
        {100, 0, 0, "d"},       {101, 0, 0, "e"},     {108, 0, 0, "l"},
    };
    struct planes_case {
        int planes;
        uint32_t camg;
    };
    for (const ffmpeg_case& c : cases) {
        for (const int width : {17, 48, 320}) {
            if (c.method == 8 && c.bits == 1 && needed(width) % 4 != 0) continue;
            if (c.method == 108 && (width + 7) / 8 != needed(width)) continue;
            for (const planes_case pc : {planes_case{1, 0}, planes_case{5, 0}, planes_case{6, 0x800}, planes_case{6, 0x80},
                                         planes_case{8, 0}}) {
                if (pc.camg == 0x80 && width != 320) continue;
                SCOPED_TRACE(std::string("method ") + c.name + ", width " + std::to_string(width) + ", " +
                             std::to_string(pc.planes) + " planes, camg " + std::to_string(pc.camg));
                const int height = 7;
                const int colours = pc.camg == 0x800 ? 16 : pc.camg == 0x80 ? 32 : 1 << pc.planes;
                anim_plan plan{.width = width, .height = height, .planes = pc.planes, .camg = pc.camg,
                               .colours = fixture_colours(colours), .delta_pad = c.method == 8 ? 8 : 0};
                if (pc.camg == 0x800) plan.colours[0] = {};
                std::mt19937 random(static_cast<uint32_t>(width * 100 + pc.planes));
                std::vector<uint32_t> pixels = fixture_values(width, height, pc.planes, 3);
                for (int k = 0; k < 6; ++k) {
                    anim_frame_plan f{.pixels = pixels, .method = k == 3 ? 0 : c.method, .bits = c.bits,
                                      .interleave = c.interleave};
                    if (k == 4 && pc.camg != 0x80) {
                        f.colours = fixture_colours(colours);
                        std::reverse(f.colours.begin(), f.colours.end());
                        if (pc.camg == 0x800) f.colours[0] = {};
                    }
                    plan.frames.push_back(f);
                    for (int n = 0; n < 40; ++n) {
                        pixels[random() % pixels.size()] = static_cast<uint32_t>(random()) & ((1u << pc.planes) - 1);
                    }
                }
                const bytes file = make_animation(plan, 5);
                const std::vector<bytes> ours = our_frames(file);
                ASSERT_EQ(ours.size(), 6u);
                const std::vector<bytes> theirs = ffmpeg_frames(dir + "/run", file);
                ASSERT_EQ(theirs.size(), ours.size());
                for (size_t k = 0; k < ours.size(); ++k) EXPECT_EQ(theirs[k], ours[k]) << "frame " << k + 1;
            }
        }
    }
    std::filesystem::remove_all(dir);
}
