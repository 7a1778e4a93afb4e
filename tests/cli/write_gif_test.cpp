// GIF and WebP output through the built program: frame timing, the options and names, the
// refusal of a GIF frame of too many colours, the GIF's floor, and failed writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "anim_encoder.h"
#include "built_outputs.h"
#include "cli/frame_times.h"
#include "cli/frames.h"
#include "cli/gif.h"
#include "cli/options.h"
#include "program_folder.h"
#include "rastelle.h"

namespace {

// Double quotes keep a path with spaces as one argument of the command line.
std::string quote(const std::string& path) { return "\"" + path + "\""; }
std::string text_of(const bytes& b) { return std::string(b.begin(), b.end()); }
bytes bytes_of_text(const std::string& text) { return bytes(text.begin(), text.end()); }

// Frames of 16 colours, `frames` of them, each `jiffies` long, a few pixels changing a frame.
anim_plan small_animation(int frames, uint32_t jiffies) {
    anim_plan plan{.width = 32, .height = 9, .planes = 4, .colours = fixture_colours(16),
                   .first_reltime = static_cast<int>(jiffies)};
    std::vector<uint32_t> pixels = fixture_values(32, 9, 4, 1);
    for (int k = 0; k < frames; ++k) {
        plan.frames.push_back({.pixels = pixels, .method = k == 0 ? 0 : 5, .reltime = jiffies});
        // The change comes after the frame is stored, so it shows from the next frame on: the
        // second frame differs from the first at pixel 0, the third from the second at pixel 7.
        // Flipping bits 0 and 2 keeps a 4-bit value below 16, within the palette.
        pixels[static_cast<size_t>(k * 7) % pixels.size()] ^= 5;
    }
    return plan;
}

// A HAM6 animation whose first frame shows more colours than a GIF frame holds.
anim_plan ham_animation() {
    anim_plan plan{.width = 64, .height = 48, .planes = 6, .camg = 0x800, .colours = fixture_colours(16)};
    plan.colours[0] = {};
    std::vector<uint32_t> pixels = fixture_values(64, 48, 6, 7);
    for (int k = 0; k < 3; ++k) {
        plan.frames.push_back({.pixels = pixels, .method = k == 0 ? 0 : 5});
        // In a 6-bit HAM value the upper two bits choose between a palette colour and changing one
        // component, and the lower four are the data. 0x21 flips one bit of each part, so the
        // pixel changes kind, and the new colour can carry on to the pixels to its right.
        pixels[static_cast<size_t>(k)] ^= 0x21;
    }
    return plan;
}

// The distinct colours of frame `frame`, as the library decodes it.
size_t colours_of(const bytes& file, uint32_t frame) {
    // If the picture cannot be read the set stays empty and the result is 0, which fails the
    // caller's check for more than 256 colours.
    rastelle_picture* p = rastelle_create(nullptr);
    rastelle_info info{.struct_size = sizeof(rastelle_info)};
    std::set<uint32_t> seen;
    if (rastelle_read_memory(p, file.data(), file.size()) == RASTELLE_OK && rastelle_get_info(p, &info) == RASTELLE_OK) {
        bytes rgb(size_t{3} * info.width * info.height);
        rastelle_decode(p, frame, RASTELLE_RGB8, rgb.data(), size_t{3} * info.width, rgb.size());
        // Each pixel becomes one number, 0xRRGGBB, so that the set counts equal colours once: the
        // bytes 1, 2, 3 give 0x010203.
        for (size_t i = 0; i + 2 < rgb.size(); i += 3) seen.insert(uint32_t{rgb[i]} << 16 | uint32_t{rgb[i + 1]} << 8 | rgb[i + 2]);
    }
    rastelle_destroy(p);
    return seen.size();
}

// Adds nothing to program_folder, whose `dir`, put and run_rastelle the tests use; it gives them a
// suite name of their own.
class gif_run : public program_folder {};

}  // namespace

// A delay is the rounded end of a frame less its rounded start, so rounding errors do not add up.
// Frames of 2 jiffies at 100 a second end at 3.33, 6.67 and 10, rounded 3, 7 and 10, which gives
// delays of 3, 4 and 3. The longest case passes 32 bits in milliseconds, so the counts are 64 bits
// wide.
TEST(frame_times, delays_are_differences_of_rounded_starts) {
    struct clock_case {
        std::vector<uint32_t> jiffies;
        uint64_t per_second;
        std::vector<uint64_t> delays;
    };
    const clock_case cases[] = {
        // 2 jiffies are 3.33 hundredths: rounded starts give 3, 4, 3, never a drift.
        {{2, 2, 2, 2, 2, 2}, 100, {3, 4, 3, 3, 4, 3}},
        // A delay of 0 is shown for a jiffy.
        {{0, 0, 0}, 1000, {17, 16, 17}},
        {{1, 1, 1, 1}, 100, {2, 1, 2, 2}},
        {{10, 6, 9}, 1000, {167, 100, 150}},
        {{4294967295u, 1}, 1000, {71582788250, 17}},
    };
    for (const clock_case& c : cases) {
        // The clock carries the time so far from call to call, so each case needs a new one and
        // its frames must be given in order.
        frame_clock clock(c.per_second);
        std::vector<uint64_t> delays;
        uint64_t jiffies = 0;
        for (const uint32_t j : c.jiffies) {
            delays.push_back(clock.next(j));
            jiffies += shown_jiffies(j);
        }
        EXPECT_EQ(delays, c.delays);
        EXPECT_EQ(clock.ticks(), jiffies * ticks_per_jiffy);
        // However many frames, the total is the whole time rounded once.
        EXPECT_EQ(clock.units(), (jiffies * c.per_second + 30) / 60);
    }
    // A colour cycle's frames count in microseconds: rounded starts of 1/3 s frames.
    frame_clock thirds(100);
    std::vector<uint64_t> cycle_delays;
    rastelle_frame_info third{.struct_size = sizeof(rastelle_frame_info), .reltime = 20, .microseconds = 333333};
    // The ends are 33.3333, 66.6666 and 99.9999 hundredths, rounded 33, 67 and 100. The frame's
    // microseconds are set, so its line speaks of cycled colours and seconds instead of a method
    // and jiffies.
    for (int k = 0; k < 3; ++k) cycle_delays.push_back(thirds.next(third));
    EXPECT_EQ(cycle_delays, (std::vector<uint64_t>{33, 34, 33}));
    EXPECT_EQ(frame_line(2, third), "Frame 3: colours cycled, 0.333 s");
    frame_clock many(100);
    uint64_t sum = 0;
    // Rounding each jiffy by itself would give 2 hundredths a frame and 800 in all.
    for (int k = 0; k < 400; ++k) sum += many.next(1);
    EXPECT_EQ(sum, 667u) << "400 jiffies are 6.67 s";
    // The list counts in milliseconds by the same rule: the frames end at 17, 33 and 50, hence a
    // middle duration of 16.
    EXPECT_EQ(ffconcat_text({"a.0001.bmp", "a.0002.bmp", "a.0003.bmp"},
                            {ticks_per_jiffy, ticks_per_jiffy, ticks_per_jiffy}),
              "ffconcat version 1.0\nfile 'a.0001.bmp'\nduration 0.017\nfile 'a.0002.bmp'\nduration 0.016\n"
              "file 'a.0003.bmp'\nduration 0.017\n");
    // The line names the stored time, 0, as well as the time shown. Frame numbers in the text
    // start at 1 while the argument starts at 0.
    rastelle_frame_info zero{.struct_size = sizeof(rastelle_frame_info), .method = 5};
    EXPECT_EQ(frame_line(1, zero), "Frame 2: method 5, 0 jiffies, shown for 1 (0.017 s)");
    EXPECT_EQ(count_text(2914), "2,914");
    EXPECT_EQ(count_text(256), "256");
    EXPECT_EQ(count_text(1234567), "1,234,567");
}

TEST(options, gif_and_webp_by_format_or_name) {
    const auto parse = [](std::vector<std::string> args) { return parse_options(args); };
    // A null `format` marks a command line that must be refused; `name` is then the exact message.
    struct format_case {
        std::vector<std::string> args;
        const char* format;
        const char* name;  // of a.iff, or the problem
    };
    // The accepted cases fix how a format is chosen: the ending of the -o name counts in either
    // letter case, a folder's ending does not, and -f decides when the name has an ending of no
    // known format or is "-".
    const format_case cases[] = {
        {{"-f", "gif", "a.iff"}, "gif", "a.iff.gif"},
        {{"-f", "webp", "-d", "out", "a.iff"}, "webp", "out/a.iff.webp"},
        {{"-o", "x.GIF", "a.iff"}, "gif", "x.GIF"},
        {{"-o", "dir.gif/x.WebP", "a.iff"}, "webp", "dir.gif/x.WebP"},
        {{"-f", "gif", "-o", "x.anim", "a.iff"}, "gif", "x.anim"},
        {{"-f", "gif", "-o", "-", "a.iff"}, "gif", "-"},
        {{"-o", "x.bmp", "-f", "bmp", "a.iff"}, "bmp", "x.bmp"},
        // A name that says another format than -f is refused, every way round.
        {{"-f", "png", "-o", "z.bmp", "a.iff"}, nullptr, "-o z.bmp names a BMP file, but -f png writes PNG"},
        {{"-f", "bmp", "-o", "z.gif", "a.iff"}, nullptr, "-o z.gif names a GIF file, but -f bmp writes BMP"},
        {{"-f", "gif", "-o", "z.webp", "a.iff"}, nullptr, "-o z.webp names a WebP file, but -f gif writes GIF"},
        {{"--thumbnail", "64", "-o", "t.gif", "a.iff"}, nullptr, "-o t.gif names a GIF file, but --thumbnail writes PNG"},
        {{"--thumbnail", "64", "-f", "webp", "a.iff"}, nullptr, "--thumbnail writes PNG, not WebP"},
        {{"--frames", "-f", "gif", "a.iff"}, nullptr, "--frames writes a file a frame; a GIF holds every frame in one file"},
        {{"-f", "jpeg", "a.iff"}, nullptr, "unknown format jpeg (bmp, png, gif or webp)"},
    };
    for (const format_case& c : cases) {
        const parsed_options p = parse(c.args);
        if (c.format == nullptr) {
            EXPECT_EQ(p.problem, c.name) << c.args[1];
            // A refused command line has no format or output name to check.
            continue;
        }
        ASSERT_EQ(p.problem, "") << c.args[1];
        EXPECT_EQ(output_format(p.chosen), c.format) << c.args[1];
        EXPECT_EQ(output_name(p.chosen, "a.iff"), c.name) << c.args[1];
    }
}

TEST_F(gif_run, every_frame_in_one_file_named_as_a_png_would_be) {
    if (!gif_built || !webp_built) GTEST_SKIP() << "built without GIF or WebP output";
    const std::string path = put("in/walk.anim", make_animation(small_animation(3, 6)));
    const std::string still = put("in/still.iff", still_of_frame(small_animation(1, 6), 0));
    // This run without -f writes a BMP, and its report is the model for the GIF's below.
    command_result r = run_rastelle(quote(path));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string bmp_report = r.out;
    r = run_rastelle("-f gif " + quote(path));
    ASSERT_EQ(r.status, 0) << r.err;
    // The first frame's report, as a picture's, and the animation summed up.
    std::string expected = bmp_report;
    // Searching for the name's ending together with the dots finds the output name in the report;
    // only the four characters of ".bmp" are replaced. The total in the next line is 3 frames of 6
    // jiffies, 18 / 60 = 0.300 s.
    expected.replace(expected.find(".bmp ..."), 4, ".gif");
    EXPECT_EQ(r.out, expected + "\nAnimation: 3 of 3 frames written, 0 loop frames dropped, 0.300 s in all\n");
    const bytes gif = read_all(path + ".gif");
    ASSERT_GT(gif.size(), 13u);
    EXPECT_EQ(text_of(bytes(gif.begin(), gif.begin() + 6)), "GIF89a");
    EXPECT_NE(text_of(gif).find("NETSCAPE2.0"), std::string::npos) << "loops for ever";
    // 0x3B is the GIF trailer, so the file was written to its end.
    EXPECT_EQ(gif.back(), 0x3B);

    // -d, a batch with a still, and -r name outputs as for PNG.
    std::filesystem::create_directory(dir + "/out");
    r = run_rastelle("-q -f webp -d " + quote(dir + "/out") + " " + quote(path) + " " + quote(still));
    ASSERT_EQ(r.status, 0) << r.err;
    const bytes webp = read_all(dir + "/out/walk.anim.webp");
    ASSERT_GT(webp.size(), 30u);
    EXPECT_EQ(text_of(bytes(webp.begin(), webp.begin() + 4)), "RIFF");
    // ANMF is the WebP chunk that holds one frame of an animation; the still picture below must
    // have none.
    EXPECT_NE(text_of(webp).find("ANMF"), std::string::npos);
    const bytes still_webp = read_all(dir + "/out/still.iff.webp");
    ASSERT_GT(still_webp.size(), 30u);
    EXPECT_EQ(text_of(still_webp).find("ANMF"), std::string::npos) << "a still picture is a still WebP";
    // By now the input folder also holds the BMP and GIF of the earlier runs, and the status must
    // still be 0 with them there.
    r = run_rastelle("-q -r -f gif -d " + quote(dir + "/out") + " " + quote(dir + "/in"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir + "/out/walk.anim.gif"));
    EXPECT_TRUE(std::filesystem::exists(dir + "/out/still.iff.gif"));
    // The name chooses the format without -f; a name of another format than -f is refused.
    r = run_rastelle("-q -o " + quote(dir + "/x.webp") + " " + quote(path));
    ASSERT_EQ(r.status, 0) << r.err;
    // Choosing the format by name must give the same bytes as -f webp did.
    EXPECT_EQ(read_all(dir + "/x.webp"), webp);
    r = run_rastelle("-q -f gif -o " + quote(dir + "/x.png") + " " + quote(path));
    // A refused command line ends with status 2; a picture that fails to convert ends with 1, as
    // in the next test.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("names a PNG file, but -f gif writes GIF"), std::string::npos) << r.err;
}

TEST_F(gif_run, too_many_colours_fail_and_keep_the_old_file_while_webp_is_exact) {
    if (!gif_built || !webp_built) GTEST_SKIP() << "built without GIF or WebP output";
    const bytes file = make_animation(ham_animation());
    const size_t colours = colours_of(file, 0);
    // The test depends on this: with 256 colours or fewer the GIF would be written and nothing
    // refused.
    ASSERT_GT(colours, 256u);
    const std::string path = put("ham.anim", file);
    write_file(path + ".gif", bytes_of_text("old"));
    command_result r = run_rastelle("-q -f gif " + quote(path));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "rastelle: " + path + ": frame 1 has " + count_text(colours) +
                         " colours; a GIF frame holds 256 (write WebP: -f webp)\n");
    EXPECT_EQ(read_all(path + ".gif"), bytes_of_text("old")) << "the old file is kept";
    // The listing would show a partial or temporary file that the failed write had left in the
    // folder.
    EXPECT_EQ(names(), (std::vector<std::string>{"ham.anim", "ham.anim.gif"})) << "nothing else is left";
    r = run_rastelle("-q -f webp " + quote(path));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(path + ".webp"));
    // A still picture is "the picture".
    const std::string still = put("ham.iff", still_of_frame(ham_animation(), 0));
    // The same limit, but the message for a still must not speak of a frame number.
    r = run_rastelle("-q -f gif " + quote(still));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "rastelle: " + still + ": the picture has " + count_text(colours) +
                         " colours; a GIF frame holds 256 (write WebP: -f webp)\n");
}

TEST_F(gif_run, short_frames_slow_the_gif_with_one_warning) {
    if (!gif_built || !webp_built) GTEST_SKIP() << "built without GIF or WebP output";
    // Frames of 1 jiffy: each 2/100 s in the GIF instead of 1/60 s, 1.20 x slower.
    const std::string fast = put("fast.anim", make_animation(small_animation(6, 1)));
    // Six jiffies rounded by the clock are delays of 2, 1, 2, 2, 1 and 2 hundredths, 10 in all.
    // Raising each to the GIF's least delay of 2 makes 12, and 12 / 10 is the 1.20 of the warning.
    command_result r = run_rastelle("-q -f gif " + quote(fast));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "rastelle: " + fast +
                         ": warning: the GIF plays 1.20 x slower than the animation: GIF frames last at least 1/50 s; "
                         "WebP keeps its timing\n");
    r = run_rastelle("-q -f webp " + quote(fast));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // Frames of 2 jiffies and more need no floor.
    const std::string slow = put("slow.anim", make_animation(small_animation(6, 2)));
    r = run_rastelle("-q -f gif " + quote(slow));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

TEST_F(gif_run, a_zero_jiffy_frame_is_shown_for_one_in_the_report_and_the_list) {
    const std::string path = put("zero.anim", make_animation(small_animation(3, 0)));
    // There is no skip here because --frames without -f writes BMP files, which need neither the
    // GIF nor the WebP encoder.
    const command_result r = run_rastelle("--frames " + quote(path));
    ASSERT_EQ(r.status, 0) << r.err;
    // Each line rounds its own frame to 0.017 s, while the total is rounded once: 3 / 60 = 0.050
    // s, not 0.051.
    EXPECT_TRUE(r.out.ends_with("Frame 2: method 5, 0 jiffies, shown for 1 (0.017 s)\n"
                                "Frame 3: method 5, 0 jiffies, shown for 1 (0.017 s)\n"
                                "Animation: 3 of 3 frames written, 0 loop frames dropped, 0.050 s in all\n"))
        << r.out;
    const std::string list = text_of(read_all(path + ".ffconcat"));
    EXPECT_EQ(list.find("0.000"), std::string::npos) << list;
    // A duration of 0.016 can come only from rounded ends, 33 - 17 milliseconds; a jiffy rounded
    // by itself would be 0.017.
    EXPECT_NE(list.find("duration 0.016\n"), std::string::npos) << list;
}
