// GIF and WebP output as other programs read it: every frame of animations of every method
// and kind read back by Pillow and ffmpeg, the delays, gifsicle's and webpmux's checks, and
// the video recipe's MP4.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "anim_encoder.h"
#include "built_outputs.h"
#include "cli/frame_times.h"
#include "program_folder.h"
#include "rastelle.h"
#include "tool_images.h"

namespace {

std::string quote(const std::string& path) { return "'" + path + "'"; }
std::string text_of(const bytes& b) { return std::string(b.begin(), b.end()); }
bytes bytes_of(const std::string& text) { return bytes(text.begin(), text.end()); }

bool have_pillow() { return have("/usr/bin/python3") && run_command("/usr/bin/python3 -c 'import PIL'").status == 0; }

// Every frame as RGBA, top row first, and each frame's time as shown (in the frame clock's
// ticks), through the library, read with `flags`.
struct frames_of {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<bytes> rgba;
    std::vector<uint64_t> ticks;
};
frames_of decoded(const bytes& file, uint32_t flags = 0) {
    frames_of out;
    const rastelle_options options{.struct_size = sizeof(rastelle_options), .flags = flags};
    rastelle_picture* p = rastelle_create(&options);
    rastelle_info info{.struct_size = sizeof(rastelle_info)};
    if (rastelle_read_memory(p, file.data(), file.size()) == RASTELLE_OK && rastelle_get_info(p, &info) == RASTELLE_OK) {
        out.width = info.width;
        out.height = info.height;
        for (uint32_t k = 0; k < info.frames; ++k) {
            bytes rgba(size_t{4} * info.width * info.height);
            rastelle_decode(p, k, RASTELLE_RGBA8, rgba.data(), size_t{4} * info.width, rgba.size());
            out.rgba.push_back(rgba);
            rastelle_frame_info frame{.struct_size = sizeof(rastelle_frame_info)};
            rastelle_get_frame_info(p, k, &frame);
            out.ticks.push_back(shown_ticks(frame));
        }
    }
    rastelle_destroy(p);
    return out;
}

// Frames read back: concatenated RGBA frames split, and the delays a reader gives.
struct read_back {
    std::vector<bytes> rgba;
    std::vector<uint64_t> delays;
    std::string problem;
};
std::vector<bytes> split(const bytes& all, size_t frame_bytes) {
    std::vector<bytes> frames;
    for (size_t at = 0; frame_bytes > 0 && at + frame_bytes <= all.size(); at += frame_bytes) {
        frames.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(at),
                            all.begin() + static_cast<std::ptrdiff_t>(at + frame_bytes));
    }
    return frames;
}

// Pillow's frames (each composed over the ones before) and their durations in milliseconds.
read_back pillow_frames(const std::string& dir, const std::string& path, size_t frame_bytes) {
    const std::string script = dir + "/frames.py";
    write_file(script, bytes_of(
        "import sys\n"
        "from PIL import Image, ImageSequence\n"
        "im = Image.open(sys.argv[1])\n"
        "out = open(sys.argv[2], 'wb')\n"
        "durations = []\n"
        "for frame in ImageSequence.Iterator(im):\n"
        "    out.write(frame.convert('RGBA').tobytes())\n"
        "    durations.append(str(frame.info.get('duration', 0)))\n"
        "print(' '.join(durations))\n"));
    const command_result r = run_command("/usr/bin/python3 " + quote(script) + " " + quote(path) + " " + quote(dir + "/pillow.rgba"));
    read_back out;
    if (r.status != 0) {
        out.problem = r.err;
        return out;
    }
    out.rgba = split(read_all(dir + "/pillow.rgba"), frame_bytes);
    std::istringstream words(r.out);
    for (uint64_t ms = 0; words >> ms;) out.delays.push_back(ms);
    return out;
}

// ffmpeg's frames, every one kept.
read_back ffmpeg_frames(const std::string& dir, const std::string& path, size_t frame_bytes) {
    const command_result r = run_command("ffmpeg -nostdin -v error -y -i " + quote(path) +
                                         " -fps_mode passthrough -pix_fmt rgba -f rawvideo " + quote(dir + "/ffmpeg.rgba"));
    read_back out;
    if (r.status != 0) out.problem = r.err;
    out.rgba = split(read_all(dir + "/ffmpeg.rgba"), frame_bytes);
    return out;
}

// webpmux's frame table: each frame's duration in milliseconds.
read_back webpmux_delays(const std::string& path, size_t frames) {
    const command_result r = run_command("webpmux -info " + quote(path));
    read_back out;
    if (r.status != 0) out.problem = r.err;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        // "  1:   320   256    no        0        0      167       none ..."
        std::istringstream fields(line);
        std::string number, width, height, alpha, x, y;
        uint64_t duration = 0;
        if (fields >> number >> width >> height >> alpha >> x >> y >> duration && number.ends_with(":")) {
            out.delays.push_back(duration);
        }
    }
    if (out.delays.size() != frames) out.problem += "webpmux lists " + std::to_string(out.delays.size()) + " frames\n" + r.out;
    return out;
}

// The same pixels: alpha alike, and the colour alike wherever a pixel shows.
bool same_pixels(const bytes& a, const bytes& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i + 3 < a.size(); i += 4) {
        if (a[i + 3] != b[i + 3] || (a[i + 3] != 0 && !std::equal(&a[i], &a[i + 3], &b[i]))) return false;
    }
    return true;
}

void expect_frames(const std::string& who, const frames_of& ours, const read_back& theirs) {
    ASSERT_EQ(theirs.problem, "") << who;
    ASSERT_EQ(theirs.rgba.size(), ours.rgba.size()) << who;
    for (size_t k = 0; k < ours.rgba.size(); ++k) EXPECT_TRUE(same_pixels(theirs.rgba[k], ours.rgba[k])) << who << ", frame " << k + 1;
}

// The delays frame_clock gives in `per_second` for frames shown `ticks`, no shorter than
// `floor`.
std::vector<uint64_t> expected_delays(const std::vector<uint64_t>& ticks, uint64_t per_second, uint64_t floor) {
    frame_clock clock(per_second);
    std::vector<uint64_t> delays;
    for (const uint64_t t : ticks) delays.push_back(std::max(clock.next_ticks(t), floor));
    return delays;
}

// The GIF `gif` read back by Pillow and by ffmpeg frame for frame as `ours`, and its delays
// as Pillow gives them (milliseconds): the frame clock's hundredths, at least 2.
void expect_gif_frames(const std::string& dir, const std::string& gif, const frames_of& ours) {
    const size_t frame_bytes = size_t{4} * ours.width * ours.height;
    expect_frames("Pillow's GIF", ours, pillow_frames(dir, gif, frame_bytes));
    expect_frames("ffmpeg's GIF", ours, ffmpeg_frames(dir, gif, frame_bytes));
    std::vector<uint64_t> delays = expected_delays(ours.ticks, 100, 2);
    for (uint64_t& d : delays) d *= 10;
    EXPECT_EQ(pillow_frames(dir, gif, frame_bytes).delays, delays);
}

struct anim_case {
    const char* name;
    int method;
    uint32_t bits;
    int interleave;
    int planes;
    uint32_t camg;
    bool transparent;  // BMHD masking 2 with colour 0, written with --alpha
};

// A small animation of six frames: pixels change between frames, the fourth is a whole
// picture, the fifth brings a new palette (but in HAM and 24 planes), and the sixth
// changes nothing.
bytes animation_for(const anim_case& c) {
    constexpr int width = 32;
    constexpr int height = 9;
    const int colours = c.planes == 24 ? 0 : c.camg == 0x800 ? 16 : c.camg == 0x80 ? 32 : 1 << c.planes;
    anim_plan plan{.width = width, .height = height, .planes = c.planes, .camg = c.camg,
                   .colours = colours > 0 ? fixture_colours(colours) : std::vector<palette_entry>{},
                   .first_reltime = 4, .delta_pad = c.method == 8 ? 8 : 0};
    if (c.camg == 0x800) plan.colours[0] = {};
    const uint32_t top = c.planes == 24 ? 0xFFFFFF : (1u << c.planes) - 1;
    std::vector<uint32_t> pixels = fixture_values(width, height, std::min(c.planes, 24), 3);
    // 24-plane frames of a few colours, so that the GIF holds them.
    if (c.planes == 24) {
        for (uint32_t& v : pixels) v = (v % 7) * 0x242424 + 0x10;
    }
    uint32_t seed = 12345;
    for (int k = 0; k < 6; ++k) {
        anim_frame_plan f{.pixels = pixels, .method = k == 3 ? 0 : c.method, .bits = c.bits, .interleave = c.interleave,
                          .reltime = static_cast<uint32_t>(k % 3)};
        if (k == 4 && colours > 0 && c.camg != 0x800) {
            f.colours = fixture_colours(colours);
            std::reverse(f.colours.begin(), f.colours.end());
        }
        plan.frames.push_back(f);
        for (int n = 0; k < 4 && n < 20; ++n) {
            seed = seed * 1103515245 + 12345;
            const size_t at = (seed >> 8) % pixels.size();
            pixels[at] = c.planes == 24 ? ((seed >> 4) % 5) * 0x303030 + 0x08 : (seed >> 16) & top;
        }
    }
    bytes file = make_animation(plan, 5);
    if (c.transparent) {
        // BMHD: masking 2, transparent colour 0.
        const size_t at = text_of(file).find("BMHD") + 8;
        file[at + 9] = 2;
        file[at + 12] = 0;
        file[at + 13] = 0;
    }
    return file;
}

class gif_peers : public program_folder {};

}  // namespace

TEST_F(gif_peers, every_frame_of_every_kind_reads_back_as_decoded) {
    if (!gif_built || !webp_built) GTEST_SKIP() << "built without GIF or WebP output";
    if (!posix_shell || !have("ffmpeg") || !have("gifsicle") || !have("webpmux") || !have_pillow()) {
        GTEST_SKIP() << "ffmpeg, gifsicle, webpmux (webp) or Pillow is not installed";
    }
    const anim_case cases[] = {
        {"whole pictures", 0, 0, 0, 5, 0, false}, {"XOR ILBM", 1, 0, 0, 5, 0, false},
        {"long horizontal", 2, 0, 0, 5, 0, false}, {"short horizontal", 3, 0, 0, 5, 0, false},
        {"general", 4, 0, 0, 5, 0, false},       {"byte vertical", 5, 0, 0, 5, 0, false},
        {"XOR, interleave 1", 5, 2, 1, 5, 0, false}, {"short vertical", 7, 0, 0, 5, 0, false},
        {"long vertical", 8, 1, 0, 5, 0, false}, {"J", 74, 0, 0, 5, 0, false},
        {"d", 100, 0, 0, 5, 0, false},           {"e", 101, 0, 0, 5, 0, false},
        {"l", 108, 0, 0, 5, 0, false},           {"one plane", 5, 0, 0, 1, 0, false},
        {"256 colours", 5, 0, 0, 8, 0, false},   {"Extra Half Bright", 5, 0, 0, 6, 0x80, false},
        {"HAM6", 5, 0, 0, 6, 0x800, false},      {"24 planes", 5, 0, 0, 24, 0, false},
        {"transparent colour", 5, 0, 0, 4, 0, true},
    };
    for (const anim_case& c : cases) {
        SCOPED_TRACE(c.name);
        const bytes file = animation_for(c);
        const frames_of ours = decoded(file);
        ASSERT_EQ(ours.rgba.size(), 6u);
        // Opaque pictures read back opaque.
        const std::string path = put("a.anim", file);
        const std::string alpha = c.transparent ? "--alpha " : "";
        const size_t frame_bytes = size_t{4} * ours.width * ours.height;
        command_result r = run_rastelle("-q " + alpha + "-f gif " + quote(path));
        ASSERT_EQ(r.status, 0) << r.err;
        expect_gif_frames(dir, path + ".gif", ours);
        const command_result info = run_command("gifsicle --info " + quote(path + ".gif"));
        EXPECT_EQ(info.status, 0) << info.err;
        EXPECT_EQ(info.err, "");
        EXPECT_NE(info.out.find(" 6 images"), std::string::npos) << info.out;
        // Pixels that turn transparent are cleared by the frame before them.
        if (c.transparent) EXPECT_NE(info.out.find("disposal background"), std::string::npos) << info.out;

        r = run_rastelle("-q " + alpha + "-f webp " + quote(path));
        ASSERT_EQ(r.status, 0) << r.err;
        expect_frames("Pillow's WebP", ours, pillow_frames(dir, path + ".webp", frame_bytes));
        const read_back mux = webpmux_delays(path + ".webp", 6);
        EXPECT_EQ(mux.problem, "");
        EXPECT_EQ(mux.delays, expected_delays(ours.ticks, 1000, 0));
    }
}

TEST_F(gif_peers, many_short_frames_keep_their_count_and_time) {
    if (!gif_built || !webp_built) GTEST_SKIP() << "built without GIF or WebP output";
    if (!posix_shell || !have("gifsicle") || !have("webpmux")) GTEST_SKIP() << "gifsicle or webpmux (webp) is not installed";
    // 400 frames of 0 jiffies and of 1: each is shown a jiffy, 6.67 s in all; the GIF's
    // frames last 2/100 s, 8 s in all.
    for (const uint32_t jiffies : {0u, 1u}) {
        anim_plan plan{.width = 16, .height = 4, .planes = 2, .colours = fixture_colours(4),
                       .first_reltime = static_cast<int>(jiffies)};
        std::vector<uint32_t> pixels = fixture_values(16, 4, 2, 1);
        for (int k = 0; k < 400; ++k) {
            plan.frames.push_back({.pixels = pixels, .method = k == 0 ? 0 : 5, .reltime = jiffies});
            pixels[static_cast<size_t>(k) % pixels.size()] ^= 1;
        }
        const std::string path = put("fast.anim", make_animation(plan));
        command_result r = run_rastelle("-q -f gif " + quote(path));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("the GIF plays 1.20 x slower"), std::string::npos) << r.err;
        r = run_command("gifsicle --info " + quote(path + ".gif"));
        EXPECT_NE(r.out.find(" 400 images"), std::string::npos);
        EXPECT_EQ(count(r.out, "delay 0.02s"), 400u);
        r = run_rastelle("-q -f webp " + quote(path));
        ASSERT_EQ(r.status, 0) << r.err;
        const read_back mux = webpmux_delays(path + ".webp", 400);
        EXPECT_EQ(mux.problem, "");
        uint64_t total = 0;
        for (const uint64_t d : mux.delays) {
            EXPECT_TRUE(d == 16 || d == 17) << d;
            total += d;
        }
        EXPECT_EQ(total, 6667u);
    }
}

// The video recipe of the README and doc/usage.md: every frame, in pixels browsers play.
TEST_F(gif_peers, the_video_recipe_keeps_every_frame) {
    if (!posix_shell || !have("ffmpeg") || !have("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
    anim_plan plan{.width = 33, .height = 9, .planes = 3, .colours = fixture_colours(8), .first_reltime = 1};
    std::vector<uint32_t> pixels = fixture_values(33, 9, 3, 1);
    for (int k = 0; k < 90; ++k) {
        plan.frames.push_back({.pixels = pixels, .method = k == 0 ? 0 : 5, .reltime = static_cast<uint32_t>(k % 2)});
        pixels[static_cast<size_t>(k) % pixels.size()] ^= 3;
    }
    const std::string path = put("walk.anim", make_animation(plan));
    ASSERT_EQ(run_rastelle("-q --frames " + quote(path)).status, 0);
    const command_result video = run_command("cd " + quote(dir) +
                                             " && ffmpeg -nostdin -v error -f concat -i walk.anim.ffconcat -fps_mode "
                                             "passthrough -vf 'pad=ceil(iw/2)*2:ceil(ih/2)*2' -pix_fmt yuv420p walk.mp4");
    ASSERT_EQ(video.status, 0) << video.err;
    const command_result probe = run_command("ffprobe -v error -count_frames -select_streams v -show_entries "
                                             "stream=nb_read_frames,pix_fmt -of csv=p=0 " + quote(dir + "/walk.mp4"));
    EXPECT_EQ(probe.out, "yuv420p,90\n");
}

// A picture's colour cycling as a GIF and a WebP: every frame the library gives with
// RASTELLE_CYCLE, at its time; the GIF is one picture and then only the pixels whose colour
// changed, under a local table a frame.
TEST_F(gif_peers, colour_cycling_reads_back_frame_for_frame) {
    if (!gif_built || !webp_built) GTEST_SKIP() << "built without GIF or WebP output";
    if (!posix_shell || !have("ffmpeg") || !have("gifsicle") || !have("webpmux") || !have_pillow()) {
        GTEST_SKIP() << "ffmpeg, gifsicle, webpmux (webp) or Pillow is not installed";
    }
    // 64 x 48 in 5 planes; registers 20..27 (in the picture's lower half) cycle up at 18.75
    // steps a second, 28..30 down at 7.5: 6.4 s to come round, frames at uneven times.
    std::vector<uint32_t> pixels = fixture_values(64, 48, 5, 4);
    for (size_t i = 0; i < pixels.size(); ++i) {
        if (i >= pixels.size() / 2) pixels[i] = 20 + static_cast<uint32_t>(i % 11);
    }
    const auto range = [](int rate, int flags, int low, int high) {
        return chunk("CRNG", be16(0) + be16(static_cast<uint32_t>(rate)) + be16(static_cast<uint32_t>(flags)) +
                                 bytes{static_cast<uint8_t>(low), static_cast<uint8_t>(high)});
    };
    const ilbm_picture picture{.width = 64, .height = 48, .planes = 5, .pixels = pixels,
                               .colours = fixture_colours(32), .compression = 1,
                               .extra = {range(5120, 1, 20, 27), range(2048, 3, 28, 30)}};
    const bytes file = make_ilbm(picture);
    const frames_of ours = decoded(file, RASTELLE_CYCLE);
    ASSERT_GT(ours.rgba.size(), 8u);
    const std::string path = put("falls.iff", file);
    const size_t frame_bytes = size_t{4} * ours.width * ours.height;
    command_result r = run_rastelle("-q --cycle -f gif " + quote(path));
    ASSERT_EQ(r.status, 0) << r.err;
    expect_gif_frames(dir, path + ".gif", ours);
    const command_result info = run_command("gifsicle --info " + quote(path + ".gif"));
    EXPECT_EQ(info.err, "");
    EXPECT_NE(info.out.find(" " + std::to_string(ours.rgba.size()) + " images"), std::string::npos) << info.out;
    // Past the first frame only the lower half changes colour.
    EXPECT_LT(read_all(path + ".gif").size(), 64u * 48 + ours.rgba.size() * (64u * 24 + 200)) << info.out;

    r = run_rastelle("-q --cycle -f webp " + quote(path));
    ASSERT_EQ(r.status, 0) << r.err;
    expect_frames("Pillow's WebP", ours, pillow_frames(dir, path + ".webp", frame_bytes));
    const read_back mux = webpmux_delays(path + ".webp", ours.rgba.size());
    EXPECT_EQ(mux.problem, "");
    EXPECT_EQ(mux.delays, expected_delays(ours.ticks, 1000, 0));
}
