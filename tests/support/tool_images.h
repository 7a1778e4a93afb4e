// Pictures as other programs see them: PPM and BMP readers, and runs of ffmpeg and netpbm.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ilbm_fixture.h"

// Red, green, blue per pixel, top row first.
struct image {
    int width = 0;
    int height = 0;
    bytes rgb;
    bool operator==(const image&) const = default;
};

bool have(const std::string& tool);

std::optional<image> parse_ppm(const bytes& file);
std::optional<image> read_ppm(const std::string& path);
// A 24-bit bottom-up BMP as rastelle writes it; nothing when the layout is not that.
std::optional<image> read_bmp(const std::string& path);

// A command's status, standard output and standard error.
struct tool_run {
    int status = -1;
    bytes out;
    std::string err;
};
tool_run run_tool(const std::string& command);

// ffmpeg's decode of the first picture of a file, as a P6 PPM.
tool_run ffmpeg_decode(const std::string& path);
