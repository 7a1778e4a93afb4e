// Reading the command line: options and files, usage errors, and each output's name.
#include "cli/options.h"

namespace {

// A whole number from `low` to `high` written in decimal digits alone, or -1.
int number_in(const std::string& text, int low, int high) {
    if (text.empty() || text.size() > 6) return -1;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value >= low && value <= high ? value : -1;
}

// True when `name` ends in ".png", in any case.
bool png_name(const std::string& name) {
    if (name.size() < 4) return false;
    std::string end = name.substr(name.size() - 4);
    for (char& c : end) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return end == ".png";
}

}  // namespace

parsed_options parse_options(std::span<const std::string> arguments) {
    parsed_options parsed;
    options& chosen = parsed.chosen;
    bool options_end = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (options_end || a == "-" || a.empty() || a[0] != '-') {
            chosen.files.push_back(a);
            continue;
        }
        // A path that an option takes: the next argument, or what follows "=".
        auto value_of = [&](const std::string& name, std::string& into, const char* noun = "a path") {
            if (a.size() > name.size() && a.compare(0, name.size() + 1, name + "=") == 0) {
                into = a.substr(name.size() + 1);
            } else if (i + 1 < arguments.size()) {
                into = arguments[++i];
            } else {
                parsed.problem = "option " + a + " needs " + noun;
                return false;
            }
            if (into.empty()) parsed.problem = "option " + name + " needs " + noun;
            return !into.empty();
        };
        const bool long_output = a == "--output" || a.starts_with("--output=");
        const bool long_dir = a == "--output-dir" || a.starts_with("--output-dir=");
        const bool long_format = a == "--format" || a.starts_with("--format=");
        const bool png_level = a == "--png-level" || a.starts_with("--png-level=");
        const bool thumbnail = a == "--thumbnail" || a.starts_with("--thumbnail=");
        std::string value;
        if (a == "--") {
            options_end = true;
        } else if (a == "-h" || a == "--help") {
            chosen.help = true;
        } else if (a == "--version") {
            chosen.version = true;
        } else if (a == "-q" || a == "--quiet") {
            chosen.quiet = true;
        } else if (a == "--alpha") {
            chosen.alpha = true;
        } else if (a == "--frames") {
            chosen.frames = true;
        } else if (a == "-r" || a == "--recursive") {
            chosen.recursive = true;
        } else if (a == "-o" || long_output) {
            if (!value_of(long_output ? "--output" : "-o", chosen.output)) return parsed;
        } else if (a == "-d" || long_dir) {
            if (!value_of(long_dir ? "--output-dir" : "-d", chosen.output_dir)) return parsed;
        } else if (a == "-f" || long_format) {
            if (!value_of(long_format ? "--format" : "-f", value, "a format (bmp or png)")) return parsed;
            if (value != "bmp" && value != "png") {
                parsed.problem = "unknown format " + value + " (bmp or png)";
                return parsed;
            }
            chosen.format = value;
        } else if (png_level) {
            if (!value_of("--png-level", value, "a level (0 to 9)")) return parsed;
            chosen.png_level = number_in(value, 0, 9);
            if (chosen.png_level < 0) {
                parsed.problem = "--png-level takes 0 to 9, not " + value;
                return parsed;
            }
        } else if (thumbnail) {
            if (!value_of("--thumbnail", value, "a size")) return parsed;
            chosen.thumbnail = number_in(value, 1, max_thumbnail);
            if (chosen.thumbnail < 0) {
                parsed.problem = "--thumbnail takes a size of 1 to " + std::to_string(max_thumbnail) + ", not " + value;
                return parsed;
            }
        } else {
            parsed.problem = "unknown option " + a;
            return parsed;
        }
    }
    if (chosen.help || chosen.version) return parsed;
    // A thumbnail is a picture for a file manager, which shows PNG files; and a quiet one.
    if (chosen.thumbnail > 0) {
        if (chosen.format == "bmp") {
            parsed.problem = "--thumbnail writes PNG, not BMP";
            return parsed;
        }
        chosen.quiet = true;
    }
    if (chosen.frames && chosen.thumbnail > 0) {
        parsed.problem = "--frames cannot be used with --thumbnail";
    } else if (chosen.frames && !chosen.output.empty()) {
        parsed.problem = "--frames writes a file a frame, so -o cannot be used (use -d DIR)";
    } else if (!chosen.output.empty() && !chosen.output_dir.empty()) {
        parsed.problem = "-o and -d cannot be used together";
    } else if (chosen.files.empty()) {
        parsed.problem = "no input file";
        parsed.no_files = true;
    } else if (!chosen.output.empty() && chosen.recursive) {
        parsed.problem = "-o cannot be used with -r (use -d DIR)";
    } else if (!chosen.output.empty() && chosen.files.size() > 1) {
        parsed.problem = "-o takes one input file, not " + std::to_string(chosen.files.size());
    } else if (chosen.output.empty()) {
        for (const std::string& file : chosen.files) {
            if (file == "-") parsed.problem = "reading standard input (-) needs -o PATH";
        }
    }
    return parsed;
}

std::string file_name(const std::string& path) {
#ifdef _WIN32
    const size_t slash = path.find_last_of("/\\");
#else
    const size_t slash = path.rfind('/');
#endif
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool writes_png(const options& chosen) {
    if (chosen.thumbnail > 0 || chosen.format == "png") return true;
    return chosen.format.empty() && png_name(chosen.output);
}

std::string output_name(const options& chosen, const std::string& input, const std::string& relative) {
    if (!chosen.output.empty()) return chosen.output;
    const char* extension = writes_png(chosen) ? ".png" : ".bmp";
    if (!chosen.output_dir.empty()) {
        std::string dir = chosen.output_dir;
        if (dir.back() != '/' && dir.back() != '\\') dir += '/';
        return dir + (relative.empty() ? file_name(input) : relative) + extension;
    }
    return input + extension;
}

std::string help_text() {
    return "Usage: rastelle [OPTIONS] FILE...\n"
           "Converts IFF pictures (ILBM, PBM, ACBM, RGBN, RGB8, DEEP and TVPP, and the first\n"
           "picture of ANIM, LIST and CAT) to uncompressed BMP files, each named after its\n"
           "input with \".bmp\" appended; with --frames, every frame of an animation.\n"
           "\n"
           "  -o, --output PATH      write the BMP to PATH (one FILE only); - is standard\n"
           "                         output, and implies -q\n"
           "  -d, --output-dir DIR   write each BMP as DIR/NAME.bmp, NAME being the input's\n"
           "                         file name; DIR must exist\n"
           "  -r, --recursive        convert every picture in the folders given, at any\n"
           "                         depth, whatever its name; other files are skipped.\n"
           "                         With -d the folders are mirrored in DIR\n"
           "  -q, --quiet            no report on standard output; errors and warnings still\n"
           "                         go to standard error\n"
           "      --alpha            write 32-bit BMPs with transparency: the mask plane, the\n"
           "                         transparent colour, or the alpha planes of 32- and\n"
           "                         64-plane pictures\n"
           "  -f, --format FORMAT    bmp (the default) or png; without it, an -o PATH ending\n"
           "                         in .png writes PNG, and other names end in .png\n"
           "      --png-level N      PNG compression, 0 (none, fastest) to 9 (smallest)\n"
           "      --thumbnail SIZE   write a PNG of the picture scaled to fit SIZE x SIZE,\n"
           "                         with no report (for file managers)\n"
           "      --frames           write every frame of an animation as PATH.0001.bmp,\n"
           "                         PATH.0002.bmp, ..., and their timing as PATH.ffconcat\n"
           "                         (for ffmpeg -f concat); a still picture as ever\n"
           "  -h, --help             show this help\n"
           "      --version          show the version\n"
           "  --                     end of the options: what follows are files\n"
           "  -                      as FILE: read the picture from standard input (needs -o)\n"
           "\n"
           "Examples:\n"
           "  rastelle pic.iff                          writes pic.iff.bmp\n"
           "  rastelle -q -r -d out pics                converts a folder tree into out/\n"
           "  mkdir -p out && find pics -iname '*.lbm' -exec rastelle -q -d out {} +\n"
           "                                            the same, of one kind of name\n"
           "  rastelle -o - pic.iff | convert - pic.png pipes the BMP into another tool\n"
           "  rastelle --alpha -d sprites sprite*.iff   keeps sprites' transparency\n"
           "  rastelle --frames walk.anim && ffmpeg -f concat -i walk.anim.ffconcat walk.gif\n"
           "                                            an animation to a GIF, timing kept\n"
           "\n"
           "With several files, each report starts with \"File: PATH\" and the run ends\n"
           "with a count of the files converted; on a terminal, -q shows a progress line.\n"
           "An output that is a device or a FIFO is written through; an output that is\n"
           "the input, or a read-only file, is refused.\n"
           "\n"
           "Exit status: 0 when every file converted, 1 when any failed, 2 for a usage error.\n";
}
