// --cycle through the built program: a picture's colour cycling as numbered frames and their
// list, the report's range lines, and the still picture without it.
#include <gtest/gtest.h>

#include "program_folder.h"

namespace {

std::string quote(const std::string& path) { return "\"" + path + "\""; }
std::string text_of(const bytes& b) { return std::string(b.begin(), b.end()); }

// A CRNG range: rate, flags (bit 0 on, bit 1 toward lower registers), low, high.
bytes crng(int rate, int flags, int low, int high) {
    return chunk("CRNG", be16(0) + be16(static_cast<uint32_t>(rate)) + be16(static_cast<uint32_t>(flags)) +
                             bytes{static_cast<uint8_t>(low), static_cast<uint8_t>(high)});
}

// 16 colours on 16 x 4 pixels. Registers 4..7 step up at 30 a second (every 2 jiffies, 4
// steps a turn: 8 jiffies); registers 8..10 step down at 15 a second (every 4 jiffies, 3
// steps a turn: 12 jiffies). The picture repeats after 24 jiffies: 12 frames of 2.
ilbm_picture cycling(bool with_ranges) {
    ilbm_picture picture{.width = 16, .height = 4, .planes = 4, .pixels = fixture_values(16, 4, 4, 9),
                         .colours = fixture_colours(16), .compression = 1};
    if (with_ranges) picture.extra = {crng(8192, 1, 4, 7), crng(4096, 3, 8, 10), crng(16384, 0, 0, 15)};
    return picture;
}

// The palette of frame j, from the rules: after s steps up, register low + i shows the
// colour of low + (i - s) mod n; down, of low + (i + s) mod n.
std::vector<palette_entry> palette_of_frame(int j) {
    const std::vector<palette_entry> base = fixture_colours(16);
    std::vector<palette_entry> out = base;
    const int up = j;        // one step every 2 jiffies, and frame j starts at jiffy 2j
    const int down = j / 2;  // one step every 4 jiffies
    for (int i = 0; i < 4; ++i) out[4 + static_cast<size_t>(i)] = base[4 + static_cast<size_t>(((i - up) % 4 + 4) % 4)];
    for (int i = 0; i < 3; ++i) out[8 + static_cast<size_t>(i)] = base[8 + static_cast<size_t>((i + down) % 3)];
    return out;
}

class cycle_run : public program_folder {};

}  // namespace

TEST_F(cycle_run, frames_are_the_picture_under_each_cycled_palette) {
    const std::string path = put("falls.iff", make_ilbm(cycling(true)));
    std::filesystem::create_directory(dir + "/out");
    const command_result r = run_rastelle("--cycle --frames -d " + quote(dir + "/out") + " " + quote(path));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("Colour range 1: CRNG, registers 4 to 7, 30 steps a second, upward, cycles\n"
                         "Colour range 2: CRNG, registers 8 to 10, 15 steps a second, downward, cycles\n"
                         "Colour range 3: CRNG, registers 0 to 15, 60 steps a second, upward, still: not switched on\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Frame 2: colours cycled, 0.033 s\n"), std::string::npos) << r.out;
    EXPECT_TRUE(r.out.ends_with("Animation: 12 of 12 frames written, 0 loop frames dropped, 0.400 s in all\n")) << r.out;
    for (int j = 0; j < 12; ++j) {
        ilbm_picture still = cycling(false);
        still.colours = palette_of_frame(j);
        const std::string still_path = put("still.iff", make_ilbm(still));
        ASSERT_EQ(run_rastelle("-q -o " + quote(dir + "/still.bmp") + " " + quote(still_path)).status, 0);
        char number[8];
        std::snprintf(number, sizeof number, "%04d", j + 1);
        EXPECT_EQ(read_all(dir + "/out/falls.iff." + number + ".bmp"), read_all(dir + "/still.bmp")) << "frame " << j + 1;
    }
    // Twelve frames of 1/30 s, each timed from rounded starts: 0.400 s in all, no drift.
    std::string list = "ffconcat version 1.0\n";
    const char* durations[] = {"0.033", "0.034", "0.033", "0.033", "0.034", "0.033",
                               "0.033", "0.034", "0.033", "0.033", "0.034", "0.033"};
    for (int j = 0; j < 12; ++j) {
        char number[8];
        std::snprintf(number, sizeof number, "%04d", j + 1);
        list += std::string("file 'falls.iff.") + number + ".bmp'\nduration " + durations[j] + "\n";
    }
    EXPECT_EQ(text_of(read_all(dir + "/out/falls.iff.ffconcat")), list);
}

TEST_F(cycle_run, without_cycle_the_picture_is_still_and_the_report_as_ever) {
    const std::string path = put("falls.iff", make_ilbm(cycling(true)));
    const command_result r = run_rastelle("--frames " + quote(path));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("Colour range"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Animation:"), std::string::npos) << r.out;
    EXPECT_EQ(names(), (std::vector<std::string>{"falls.iff", "falls.iff.bmp"}));
    const bytes plain = read_all(path + ".bmp");
    const std::string still_path = put("still.iff", make_ilbm(cycling(false)));
    ASSERT_EQ(run_rastelle("-q " + quote(still_path)).status, 0);
    EXPECT_EQ(plain, read_all(still_path + ".bmp"));
    // One BMP is the still picture, --cycle or not; so is a thumbnail.
    const command_result single = run_rastelle("-q --cycle -o " + quote(dir + "/one.bmp") + " " + quote(path));
    ASSERT_EQ(single.status, 0) << single.err;
    EXPECT_EQ(read_all(dir + "/one.bmp"), plain);
#ifdef RASTELLE_WITH_PNG
    ASSERT_EQ(run_rastelle("--cycle --thumbnail 8 -o " + quote(dir + "/a.png") + " " + quote(path)).status, 0);
    ASSERT_EQ(run_rastelle("--thumbnail 8 -o " + quote(dir + "/b.png") + " " + quote(path)).status, 0);
    EXPECT_EQ(read_all(dir + "/a.png"), read_all(dir + "/b.png"));
#endif
}
