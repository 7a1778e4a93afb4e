// The command line: options, input files, and where each BMP goes.
#pragma once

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
    std::string format;              // -f: "bmp" or "png"; empty: PNG for an -o name ending ".png"
    int png_level = -1;              // --png-level 0..9; -1: the PNG writer's default
    int thumbnail = 0;               // --thumbnail SIZE: a PNG fitting SIZE x SIZE, quietly
    bool frames = false;             // --frames: every frame of an animation, numbered
    bool help = false;
    bool version = false;
};

// What the command line asks for, or why it is wrong: `problem` names a usage error, and
// `no_files` marks the one where nothing was given to convert.
struct parsed_options {
    options chosen;
    std::string problem;
    bool no_files = false;
};

// Reads the arguments after the program's name.
parsed_options parse_options(std::span<const std::string> arguments);

// The path of the BMP (or PNG) made from `input`: -o's path, or the input's file name in -d's
// folder, or the input path itself, each with ".bmp" (".png") appended but for -o. An input found
// in a folder given to -r keeps its path under that folder in -d's: `relative`, when not
// empty, is that path.
std::string output_name(const options& chosen, const std::string& input, const std::string& relative = {});

// The part of a path after its last folder separator.
std::string file_name(const std::string& path);

// True when the outputs are PNG files rather than BMPs.
bool writes_png(const options& chosen);

// The --help text.
std::string help_text();
