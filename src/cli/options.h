// The command line: options, input files, and where each BMP goes.
#pragma once

#include <span>
#include <string>
#include <vector>

struct options {
    std::vector<std::string> files;  // "-" is standard input
    std::string output;              // -o: the BMP's path, "-" for standard output
    std::string output_dir;          // -d: the folder every BMP goes to
    bool quiet = false;              // -q: nothing on standard output
    bool alpha = false;              // --alpha: 32-bit BMP with transparency
    bool recursive = false;          // -r: the pictures in the folders given, at any depth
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

// The path of the BMP made from `input`: -o's path, or the input's file name in -d's
// folder, or the input path itself, each with ".bmp" appended but for -o. An input found
// in a folder given to -r keeps its path under that folder in -d's: `relative`, when not
// empty, is that path.
std::string output_name(const options& chosen, const std::string& input, const std::string& relative = {});

// The --help text.
std::string help_text();
