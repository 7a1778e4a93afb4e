// The command line: options, input files, and where each BMP goes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The largest --thumbnail size: freedesktop's largest thumbnails are 1024 pixels.
constexpr int max_thumbnail = 4096;

struct options {
    std::vector<std::string> files;  // "-" is standard input
    std::string output;              // -o: the BMP's path, "-" for standard output
    std::string output_dir;          // -d: the folder every BMP goes to
    bool quiet = false;              // -q: nothing on standard output
    bool alpha = false;              // --alpha: 32-bit BMP with transparency
    bool recursive = false;          // -r: the pictures in the folders given, at any depth
    std::string format;              // -f: "bmp", "png", "gif" or "webp"; empty: as -o's name ends, else BMP
    int png_level = -1;              // --png-level 0..9; -1: the PNG writer's default
    int thumbnail = 0;               // --thumbnail SIZE: a PNG fitting SIZE x SIZE, quietly
    bool frames = false;             // --frames: every frame of an animation, numbered
    bool cycle = false;              // --cycle: a picture's colour cycling as frames
    uint64_t max_pixels = 0;         // --max-pixels: width x height refused above it; 0: none
    uint64_t max_memory = 0;         // --max-memory: bytes of picture data refused above it; 0: none
    bool help = false;
    bool version = false;
};

// What the command line asks for, or why it is wrong: `problem` names a usage error,
// `advice` (which may be empty) says how to get it right, and `no_files` marks the error
// where nothing was given to convert.
struct parsed_options {
    options chosen;
    std::string problem;
    std::string advice;
    bool no_files = false;
};

// Reads the arguments after the program's name, as getopt_long does: short options bundle
// (-qr) and take their value attached or as the next argument (-oout.bmp, -o out.bmp, -qd
// out); long ones take it as --name=value or --name value.
parsed_options parse_options(std::span<const std::string> arguments);

// The path of the BMP (or PNG, GIF, WebP) made from `input`: -o's path, or the input's file
// name in -d's folder, or the input path itself, each with ".bmp" (".png", ".gif", ".webp",
// and ".thumb.png" for a thumbnail, so that it never replaces a full-size PNG) appended but
// for -o. An input found
// in a folder given to -r keeps its path under that folder in -d's: `relative`, when not
// empty, is that path.
std::string output_name(const options& chosen, const std::string& input, const std::string& relative = {});

// The part of a path after its last folder separator.
std::string file_name(const std::string& path);

// The format of the outputs: "bmp", "png", "gif" or "webp". -f gives it; without -f, an -o
// name ending in ".png", ".gif" or ".webp" (any case) does; else BMP. A thumbnail is a PNG.
std::string output_format(const options& chosen);
// True when the outputs are PNG files.
bool writes_png(const options& chosen);
// A format as messages name it: "BMP", "PNG", "GIF", "WebP".
std::string format_title(const std::string& format);

// A count for --max-pixels and --max-memory: decimal digits and an optional K, M or G (any
// case) multiplying by 1024, 1024^2 or 1024^3. 0 when the text is not one, is zero, or
// passes 2^64 - 1.
uint64_t amount_in(const std::string& text);

// The --help text.
std::string help_text();
