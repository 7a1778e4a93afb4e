/*
 * Runs outside image tools and turns their output into pixels a test can compare. have tells
 * whether a tool can be used here, run_tool and ffmpeg_decode return a command's status, raw
 * output and error text, and parse_ppm makes an image of such output or of a file's bytes. Both
 * readers give rows from the top in red, green, blue order, and return nothing for a form they do
 * not accept.
 */
#include "tool_images.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>

#include "test_system.h"

bool have(const std::string& tool) {
    // Other programs are looked for, and run, only where a POSIX shell finds them.
    if (!posix_shell) return false;
#ifdef RASTELLE_NO_PEER_TESTS
    // A build that leaves the comparisons with other readers and checkers to another.
    static const std::set<std::string> peers{"ffmpeg", "ffprobe", "convert", "pngcheck", "ilbmtoppm",
                                             "ppmtoilbm", "/usr/bin/python3"};
    if (peers.contains(tool)) return false;
#endif
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::optional<image> parse_ppm(const bytes& file) {
    std::string text(file.begin(), file.end());
    std::istringstream in(text);
    std::string magic;
    int maxval = 0;
    image out;
    in >> magic >> out.width >> out.height >> maxval;
    if (magic != "P6" || maxval != 255 || !in) return std::nullopt;
    // Exactly one whitespace byte separates the maximum value from the pixels. In a file starting
    // "P6", "2 1", "255" on three lines, reading stops at offset 10 and the pixels start at 11.
    auto start = static_cast<size_t>(in.tellg()) + 1;
    size_t size = static_cast<size_t>(out.width) * static_cast<size_t>(out.height) * 3;
    // Bytes after the pixels are accepted; only too few are refused.
    if (file.size() < start + size) return std::nullopt;
    out.rgb.assign(file.begin() + static_cast<std::ptrdiff_t>(start),
                   file.begin() + static_cast<std::ptrdiff_t>(start + size));
    return out;
}

std::optional<image> read_ppm(const std::string& path) { return parse_ppm(read_all(path)); }

std::optional<image> read_bmp(const std::string& path) {
    bytes file = read_all(path);
    // The two headers take 14 + 40 = 54 bytes, and byte 28 holds the bits per pixel.
    if (file.size() < 54 || file[0] != 'B' || file[1] != 'M' || file[28] != 24) return std::nullopt;
    image out;
    // Only the low 16 bits of each dimension are read, low byte first: 0x40, 0x01 gives 320.
    out.width = file[18] | file[19] << 8;
    out.height = file[22] | file[23] << 8;
    const auto stride = static_cast<size_t>(byte_width(out.width));
    if (file.size() != 54 + stride * static_cast<size_t>(out.height)) return std::nullopt;
    for (int y = 0; y < out.height; ++y) {
        // The file stores the bottom row first, so for height 200 the top row is stored row 199.
        const uint8_t* row = file.data() + 54 + stride * static_cast<size_t>(out.height - 1 - y);
        for (int x = 0; x < out.width; ++x) {
            out.rgb.insert(out.rgb.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
        }
    }
    return out;
}

tool_run run_tool(const std::string& command) {
    command_result r = run_command(command);
    return {.status = r.status, .out = bytes(r.out.begin(), r.out.end()), .err = std::move(r.err)};
}

tool_run ffmpeg_decode(const std::string& path) {
    // The path stands in single quotes, so it may hold spaces but not a single quote. The frame
    // goes to standard output as a PPM with 8 bits a channel, the form parse_ppm takes.
    return run_tool("ffmpeg -nostdin -v error -i '" + path +
                    "' -frames:v 1 -f image2pipe -vcodec ppm -pix_fmt rgb24 pipe:1");
}
