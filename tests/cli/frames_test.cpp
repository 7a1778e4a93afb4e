// --frames through the built program: numbered files, the ffconcat list, the report, -d,
// the -o refusal, and runs without the option unchanged.
#include <gtest/gtest.h>

#include <filesystem>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

#include "anim_encoder.h"
#include "built_outputs.h"
#include "cli/frame_times.h"
#include "cli/frames.h"
#include "program_folder.h"
#include "tool_images.h"

namespace {

// Runs the built program on animations the tests make themselves, then checks the files, report,
// standard error and status it leaves. One anim_plan feeds both sides of a comparison:
// make_animation turns it into the input, and still_of_frame turns a single frame of it into a
// still that the program converts by itself, so the two pictures must match byte for byte. The
// naming and list helpers are checked alone first, since later tests build the names they expect
// with frame_file_name. The last test forks the program and signals it while it writes.
class frames_run : public program_folder {};


bytes bytes_of(const std::string& text) { return bytes(text.begin(), text.end()); }

// A path for the command line: in double quotes, which both POSIX shells and cmd.exe take.
std::string quote(const std::string& path) { return "\"" + path + "\""; }

// Three whole pictures, with a palette change in the third.
anim_plan three_frames() {
    // Thirteen pixels fill neither whole bytes nor whole 16-bit words in a plane's row, so padding
    // at the row ends is exercised too.
    anim_plan plan{.width = 13, .height = 3, .planes = 4, .colours = fixture_colours(16)};
    for (uint32_t k = 0; k < 3; ++k) {
        // Delays of 3, 6 and 9 jiffies, all different, so that a delay given to the wrong frame
        // shows.
        plan.frames.push_back({.pixels = fixture_values(13, 3, 4, k + 1), .method = 0, .reltime = 3 * k + 3});
    }
    // Four colours where the plan starts with sixteen; only this frame's report line is expected
    // to end in "new palette".
    plan.frames[2].colours = fixture_colours(4);
    return plan;
}

}  // namespace

// The number is padded to the width the count needs, four digits at least, so that sorting by name
// gives frame order. Frames count from 0 in the code and from 1 in the name.
TEST(frame_names, numbers_sort_in_frame_order) {
    struct name_case {
        uint32_t frame, count;
        const char* name;
    };
    // Frame 9 of 10000 becomes 00010, with five digits because the last frame needs them; frame 41
    // of 123456 becomes 000042.
    for (const name_case& c : {name_case{0, 1, "pic.anim.0001.bmp"}, name_case{8, 9, "pic.anim.0009.bmp"},
                               name_case{9, 10000, "pic.anim.00010.bmp"}, name_case{9999, 10000, "pic.anim.10000.bmp"},
                               name_case{41, 123456, "pic.anim.000042.bmp"}}) {
        EXPECT_EQ(frame_file_name("pic.anim.bmp", c.frame, c.count), c.name);
    }
    EXPECT_EQ(frame_file_name("out/walk.png", 2, 3), "out/walk.0003.png");
    EXPECT_EQ(ffconcat_name("out/walk.anim.bmp"), "out/walk.anim.ffconcat");
    // The list drops the folders, as ffconcat takes names relative to the list itself. A quote in
    // a name ends the quoted string, stands escaped, and opens it again. 61 jiffies are 61/60 s,
    // rounded to 1.017.
    EXPECT_EQ(ffconcat_text({"d/a.0001.bmp", "d/it's.0002.bmp"}, {6 * ticks_per_jiffy, 61 * ticks_per_jiffy}),
              "ffconcat version 1.0\nfile 'a.0001.bmp'\nduration 0.100\nfile 'it'\\''s.0002.bmp'\nduration 1.017\n");
}

TEST_F(frames_run, every_frame_a_file_and_the_timing_beside_them) {
    const anim_plan plan = three_frames();
    const std::string path = put("walk.anim", make_animation(plan));
    const command_result plain = run_rastelle(quote(path));
    ASSERT_EQ(plain.status, 0) << plain.err;
    const bytes first = read_all(path + ".bmp");
    // Removed so that the listing below holds only what the --frames run makes; its bytes stay in
    // first.
    std::filesystem::remove(path + ".bmp");

    const command_result r = run_rastelle("--frames " + quote(path));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(names(), (std::vector<std::string>{"walk.anim", "walk.anim.0001.bmp", "walk.anim.0002.bmp",
                                                 "walk.anim.0003.bmp", "walk.anim.ffconcat"}));
    // The first frame is the picture a run without --frames writes, with its report.
    EXPECT_EQ(read_all(path + ".0001.bmp"), first);
    // The plain report names its output, so that name becomes frame 1's before comparing. The last
    // nine characters, the length of "Saving...", are left out, and the ending is checked
    // separately.
    std::string before = plain.out;
    before.replace(before.find(".bmp ..."), 4, ".0001.bmp");
    EXPECT_TRUE(r.out.starts_with(before.substr(0, before.size() - std::string("Saving...").size()))) << r.out;
    // Frame 1 has no line of its own. The total is 10 + 6 + 9 = 25 jiffies, or 0.417 s: the first
    // frame is shown for 10 jiffies, not for the 3 in the plan.
    EXPECT_TRUE(r.out.ends_with("Saving...\n"
                                "Frame 2: method 0, 6 jiffies (0.100 s)\n"
                                "Frame 3: method 0, 9 jiffies (0.150 s), new palette\n"
                                "Animation: 3 of 3 frames written, 0 loop frames dropped, 0.417 s in all\n"))
        << r.out;
    // Starts at 1 because frame 0 was compared with the plain run above.
    for (uint32_t k = 1; k < 3; ++k) {
        write_file(dir + "/still.iff", still_of_frame(plan, k));
        ASSERT_EQ(run_rastelle("-o " + quote(dir + "/still.bmp") + " " + quote(dir + "/still.iff")).status, 0);
        EXPECT_EQ(read_all(frame_file_name(path + ".bmp", k, 3)), read_all(dir + "/still.bmp")) << k;
    }
    // ffmpeg reads the list: every frame, each shown for its delay (ffmpeg counts the
    // time of a list of pictures in 25ths of a second).
    if (posix_shell && have("ffprobe")) {
        const tool_run probe = run_tool("ffprobe -v error -f concat -i '" + path +
                                        ".ffconcat' -show_entries packet=pts_time -of csv=p=0");
        EXPECT_EQ(probe.status, 0) << probe.err;
        // The second and third frames start at 0.167 s and 0.267 s, about 4.2 and 6.7 25ths, which
        // come out as 4 and 7: 0.16 and 0.28. The last duration cannot show here, as no frame
        // follows it.
        EXPECT_EQ(std::string(probe.out.begin(), probe.out.end()), "0.000000\n0.160000\n0.280000\n");
    }
    EXPECT_EQ(read_all(path + ".ffconcat"),
              bytes_of("ffconcat version 1.0\nfile 'walk.anim.0001.bmp'\nduration 0.167\n"
                       "file 'walk.anim.0002.bmp'\nduration 0.100\nfile 'walk.anim.0003.bmp'\nduration 0.150\n"));
}

TEST_F(frames_run, folders_alpha_png_stills_and_refusals) {
    const anim_plan plan = three_frames();
    const std::string path = put("in/walk.anim", make_animation(plan));
    const std::string still = put("in/still.iff", still_of_frame(plan, 0));
    std::filesystem::create_directory(dir + "/out");
    // The still among the inputs must keep its plain name, with no number and no list.
    command_result r = run_rastelle("-q --frames --alpha -d " + quote(dir + "/out") + " " + quote(path) + " " + quote(still));
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> made;
    for (const auto& entry : std::filesystem::directory_iterator(dir + "/out")) {
        made.push_back(entry.path().filename().string());
    }
    // A directory iterator gives its entries in no set order.
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made, (std::vector<std::string>{"still.iff.bmp", "walk.anim.0001.bmp", "walk.anim.0002.bmp",
                                              "walk.anim.0003.bmp", "walk.anim.ffconcat"}));
    // Byte 28 of a BMP is the low byte of its bits per pixel: 14 bytes of file header, then 14
    // into the next header.
    EXPECT_EQ(read_all(dir + "/out/walk.anim.0002.bmp")[28], 32) << "32-bit frames with --alpha";
    if (png_built) {
        r = run_rastelle("-q --frames -f png -d " + quote(dir + "/out") + " " + quote(path));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(std::filesystem::exists(dir + "/out/walk.anim.0003.png"));
    }
    r = run_rastelle("--frames -o x.bmp " + quote(path));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "rastelle: --frames writes a file a frame, so -o cannot be used (use -d DIR) "
                     "(rastelle --help shows the options)\n");
}

#ifndef _WIN32
// Ctrl-C (SIGINT) or SIGTERM in the middle of a long animation: the frames written stay with
// their list, the report so far reaches its file, standard error says where the run stood,
// no temporary file is left, and the run ends by the signal, as the shell expects.
TEST_F(frames_run, a_stop_keeps_the_frames_written_their_list_and_the_report) {
    anim_plan plan{.width = 320, .height = 200, .planes = 5, .colours = fixture_colours(32)};
    const std::vector<uint32_t> base = fixture_values(320, 200, 5, 1);
    for (uint32_t k = 0; k < 400; ++k) {
        std::vector<uint32_t> pixels = base;
        // Each frame starts again from base, so neighbours differ in two pixels: the last one
        // restored and the new one changed. The remainder keeps the value within 5 planes.
        pixels[k] = (pixels[k] + 1) % 32;  // a small delta a frame, a whole BMP a frame
        plan.frames.push_back({.pixels = pixels, .method = k == 0 ? 0 : 5, .reltime = 1});
    }
    const std::string path = put("walk.anim", make_animation(plan));
    for (const int signal_number : {SIGINT, SIGTERM}) {
        bool caught = false;
        // The program may finish before the signal lands, so each signal gets up to ten tries.
        for (int attempt = 0; attempt < 10 && !caught; ++attempt) {
            // Emptied for each try, or the wait below would see a frame from the try before and
            // signal too early.
            std::filesystem::remove_all(dir + "/out");
            std::filesystem::create_directory(dir + "/out");
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                // The report and the errors go beside the output folder, not into it, so that its
                // listing holds only the program's files.
                const int out = open((dir + "/report").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                const int err = open((dir + "/errors").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                dup2(out, 1);
                dup2(err, 2);
                // Through the shell, which an emulator in RASTELLE_EXE needs; exec, so that the
                // signal reaches the program.
                const std::string run = std::string("exec ") + RASTELLE_EXE + " --frames -d " + dir + "/out " + path;
                execl("/bin/sh", "sh", "-c", run.c_str(), nullptr);
                // Reached only if execl fails; _exit ends the child without running the test
                // program's own exit handlers.
                _exit(127);
            }
            // Signalled once a few frames are written.
            int status = 0;
            bool sent = false;
            // waitpid gives 0 while the child runs. Once it has ended, this call reaps it and
            // fills status, so the loop stops with sent still false.
            while (!sent && waitpid(child, &status, WNOHANG) == 0) {
                if (std::filesystem::exists(dir + "/out/walk.anim.0003.bmp")) sent = kill(child, signal_number) == 0;
            }
            // Waits only after a signal was sent; otherwise the loop has already reaped the child.
            if (sent) waitpid(child, &status, 0);
            // A program that answered the signal with an ordinary exit status would also land
            // here, use up its tries and fail the check on caught.
            if (!sent || !WIFSIGNALED(status)) continue;  // it ended first: try again
            caught = true;
            EXPECT_EQ(WTERMSIG(status), signal_number);
            std::vector<std::string> made;
            for (const auto& entry : std::filesystem::directory_iterator(dir + "/out")) {
                made.push_back(entry.path().filename().string());
            }
            std::sort(made.begin(), made.end());
            ASSERT_FALSE(made.empty());
            EXPECT_EQ(made.back(), "walk.anim.ffconcat") << "no temporary file is left";
            const size_t frames = made.size() - 1;
            ASSERT_GE(frames, 3u);
            ASSERT_LT(frames, 400u);
            // Besides order, this shows that no number is missing and no stray file sorts among
            // the frames.
            for (size_t k = 0; k < frames; ++k) EXPECT_EQ(made[k], frame_file_name("walk.anim.bmp", k, 400));
            const bytes list = read_all(dir + "/out/walk.anim.ffconcat");
            const std::string listed(list.begin(), list.end());
            EXPECT_EQ(count(listed, "file '"), frames);
            EXPECT_NE(listed.find(frame_file_name("walk.anim.bmp", frames - 1, 400)), std::string::npos);
            const bytes report = read_all(dir + "/report");
            const std::string shown(report.begin(), report.end());
            const std::string summary = "Animation: " + std::to_string(frames) + " of 400 frames written";
            EXPECT_NE(shown.find(summary), std::string::npos) << shown.substr(shown.size() - 200);
            EXPECT_TRUE(shown.ends_with(" s in all\n")) << shown.substr(shown.size() - 200);
            // The last frame written has the number frames, counted from 1; it is at least 3, so
            // it is one of the method 5 deltas.
            EXPECT_NE(shown.find("Frame " + std::to_string(frames) + ": method 5"), std::string::npos);
            const bytes errors = read_all(dir + "/errors");
            EXPECT_EQ(std::string(errors.begin(), errors.end()),
                      "rastelle: interrupted after " + std::to_string(frames) + " of 400 frames\n");
        }
        EXPECT_TRUE(caught) << "the run was never caught between its frames, signal " << signal_number;
    }
}
#endif
