// Reading the command line: options and files, usage errors, and each output's name.
#include "options.h"

#include <string_view>

namespace {

// A whole number from `low` to `high` written in decimal digits alone, or -1.
int number_in(const std::string& text, int low, int high) {
    // The cap of six digits keeps the sum at 999999 at most, so `value` cannot overflow an int.
    // Leading zeros count towards it: "007" reads as 7, but "0000007" is refused for its length.
    if (text.empty() || text.size() > 6) return -1;
    int value = 0;
    for (char c : text) {
        // A sign, a space or a decimal point ends the reading here, so -1 cannot be mistaken for a
        // number that was typed.
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value >= low && value <= high ? value : -1;
}

// The format an output name's extension names, in any case ("x.GIF": "gif"), or "" for
// none of the four.
std::string format_of_name(const std::string& name) {
    // The folders are dropped first so that a dot in one of them is not taken for an extension:
    // "out.gif/pic" has none.
    const std::string file = file_name(name);
    const size_t dot = file.rfind('.');
    if (dot == std::string::npos) return {};
    std::string extension = file.substr(dot + 1);
    // Only the letters A to Z are lowered, so the result does not depend on the locale.
    for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (const char* format : {"bmp", "png", "gif", "webp"}) {
        if (extension == format) return extension;
    }
    return {};
}

// An option: its letter (none for a long option alone), its long name, and either what its
// value is called in messages or, for an option that takes none, the switch it sets.
struct option_form {
    char letter;
    const char* name;
    // Null marks a switch. read_option goes by this to decide whether to look for a value, so each
    // row of the table sets either this or `flag`, not both.
    const char* value;
    bool options::*flag = nullptr;
};

// Both form_of functions search this table. A switch needs only its row here, since apply sets it
// through `flag`; an option with a value also needs its own branch in apply, where it is told
// apart by its long name.
constexpr option_form forms[] = {
    {'o', "output", "a path"},
    {'d', "output-dir", "a path"},
    {'f', "format", "a format (bmp, png, gif or webp)"},
    {'q', "quiet", nullptr, &options::quiet},
    {'r', "recursive", nullptr, &options::recursive},
    {'h', "help", nullptr, &options::help},
    {0, "alpha", nullptr, &options::alpha},
    {0, "frames", nullptr, &options::frames},
    {0, "cycle", nullptr, &options::cycle},
    {0, "version", nullptr, &options::version},
    {0, "png-level", "a level (0 to 9)"},
    {0, "thumbnail", "a size"},
    {0, "max-pixels", "a number of pixels"},
    {0, "max-memory", "a number of bytes"},
};

const option_form* form_of(char letter) {
    for (const option_form& form : forms) {
        if (form.letter == letter) return &form;
    }
    return nullptr;
}

// The whole name must match, without the leading dashes: "output" finds its row, "out" finds none.
// Comparing through string_view compares the characters, not the pointers.
const option_form* form_of(std::string_view name) {
    for (const option_form& form : forms) {
        if (name == form.name) return &form;
    }
    return nullptr;
}

// Sets what the option `form`, written `given` (-o or --output), asks for; false, with the
// problem, when its value is wrong.
bool apply(const option_form& form, const std::string& given, const std::string& value, parsed_options& parsed) {
    options& chosen = parsed.chosen;
    const std::string_view name = form.name;
    // An empty value stands for a missing one. This covers "-o" as the last argument, where
    // read_option passes an empty string, as well as "--output=" and an empty argument after the
    // option.
    if (form.value != nullptr && value.empty()) {
        parsed.problem = "option " + given + " needs " + form.value;
        return false;
    }
    if (form.flag != nullptr) {
        // The pointer to member picks the field of `chosen` to set, so one line serves every
        // switch. Giving a switch twice changes nothing, while a repeated option with a value
        // keeps the last one.
        chosen.*form.flag = true;
    } else if (name == "output") {
        chosen.output = value;
    } else if (name == "output-dir") {
        chosen.output_dir = value;
    } else if (name == "format") {
        if (value != "bmp" && value != "png" && value != "gif" && value != "webp") {
            parsed.problem = "unknown format " + value + " (bmp, png, gif or webp)";
            return false;
        }
        chosen.format = value;
    } else if (name == "png-level") {
        // The -1 that number_in returns for bad text is also the field's "not given" value, so the
        // error has to be reported here: afterwards the two could not be told apart.
        chosen.png_level = number_in(value, 0, 9);
        if (chosen.png_level < 0) {
            parsed.problem = "--png-level takes 0 to 9, not " + value;
            return false;
        }
    } else if (name == "thumbnail") {
        // The range starts at 1 because 0 in this field means that no thumbnail is wanted.
        chosen.thumbnail = number_in(value, 1, max_thumbnail);
        if (chosen.thumbnail < 0) {
            parsed.problem = "--thumbnail takes a size of 1 to " + std::to_string(max_thumbnail) + ", not " + value;
            return false;
        }
    } else {
        // Whatever reaches this branch is --max-pixels or --max-memory. A new option with a value
        // needs a branch above, or it would be read as the memory limit.
        const bool pixels = name == "max-pixels";
        uint64_t& limit = pixels ? chosen.max_pixels : chosen.max_memory;
        limit = amount_in(value);
        // Zero means both "not an amount" and, in the options, "no limit". An explicit 0 is
        // therefore refused like any bad text, and leaving the option out is how to have no limit.
        if (limit == 0) {
            parsed.problem = "--" + std::string(name) + " takes a number of " + (pixels ? "pixels, such as 100M" : "bytes, such as 512M") +
                             " (K, M, G: powers of 1024), not " + value;
            return false;
        }
    }
    return true;
}

// Reads one argument that starts with "-" (but is not "-" or "--"), taking the next
// argument as a value where one is needed; false, with the problem, when it is wrong.
bool read_option(std::span<const std::string> arguments, size_t& i, parsed_options& parsed) {
    // The reference stays bound to the option itself. When `next` moves `i` on to the value, `a`
    // still names the argument that held the option.
    const std::string& a = arguments[i];
    auto unknown = [&](const std::string& option) {
        parsed.problem = "unknown option " + option;
        parsed.advice = "use -- before file names that start with -";
        return false;
    };
    // The value that follows, when the argument itself holds none.
    auto next = [&]() { return i + 1 < arguments.size() ? arguments[++i] : std::string(); };
    if (a.starts_with("--")) {
        // The first "=" splits name from value, so "--output=a=b" gives the path "a=b". Without
        // one, `equals` is npos and `given` is the whole argument.
        const size_t equals = a.find('=');
        const std::string given = a.substr(0, equals);
        const option_form* form = form_of(std::string_view(given).substr(2));
        if (form == nullptr) return unknown(given);
        if (form->value == nullptr) {
            if (equals == std::string::npos) return apply(*form, given, {}, parsed);
            parsed.problem = "option " + given + " takes no value";
            return false;
        }
        // Only the chosen side of the conditional runs, so `i` moves on only when the argument has
        // no "=". The next argument is taken whatever it looks like: "--output --quiet" writes to
        // a path named "--quiet".
        return apply(*form, given, equals == std::string::npos ? next() : a.substr(equals + 1), parsed);
    }
    // Letters, each an option; the first that takes a value takes the rest of the argument,
    // or the next argument when nothing is left.
    for (size_t k = 1; k < a.size(); ++k) {
        const option_form* form = form_of(a[k]);
        const std::string given = std::string("-") + a[k];
        if (form == nullptr) {
            // A byte of a longer character shows as the argument it is part of.
            const bool ascii = static_cast<unsigned char>(a[k]) < 0x80;
            // For "-qx" the message says "-x in -qx", and for "-x" alone just "-x".
            return unknown(!ascii ? a : a.size() > 2 ? given + " in " + a : given);
        }
        // A switch uses up one letter and the loop goes on, so "-qr" sets both.
        if (form->value == nullptr) {
            if (!apply(*form, given, {}, parsed)) return false;
            continue;
        }
        // In "-qdout" the d is at k = 2 and takes "out"; in "-qd" nothing is left, so the next
        // argument is taken. Returning here keeps the value's characters from being read as more
        // options.
        return apply(*form, given, k + 1 < a.size() ? a.substr(k + 1) : next(), parsed);
    }
    return true;
}

}  // namespace

uint64_t amount_in(const std::string& text) {
    constexpr uint64_t most = ~uint64_t{0};
    size_t digits = 0;
    uint64_t value = 0;
    for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '9'; ++digits) {
        const auto digit = static_cast<uint64_t>(text[digits] - '0');
        // Tested before multiplying, since an unsigned overflow would wrap silently. With `value`
        // at 1844674407370955161, a digit of 5 gives exactly 2^64 - 1 and passes; for a 6 the
        // quotient is one less, and the text is refused.
        if (value > (most - digit) / 10) return 0;
        value = value * 10 + digit;
    }
    // There must be at least one digit and at most one character after the digits, so "M", "1.5G"
    // and "12MB" all give 0.
    if (digits == 0 || text.size() > digits + 1) return 0;
    int shift = 0;
    if (text.size() == digits + 1) {
        switch (text.back()) {
            case 'K': case 'k': shift = 10; break;
            case 'M': case 'm': shift = 20; break;
            case 'G': case 'g': shift = 30; break;
            default: return 0;
        }
    }
    // The shift binds tighter than the comparison: `value` is held against the largest number that
    // can be shifted without losing bits. For G that is 2^34 - 1, so "17179869183G" passes and
    // "17179869184G" does not.
    if (value > most >> shift) return 0;
    return value << shift;
}

parsed_options parse_options(std::span<const std::string> arguments) {
    parsed_options parsed;
    options& chosen = parsed.chosen;
    bool options_end = false;
    // read_option gets `i` by reference and may advance it past a value, which is then not seen
    // here as a file or an option.
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        // `options_end` comes first so that after "--" everything is a file, even "-q" or a second
        // "--". An empty argument is kept as a file too.
        if (options_end || a == "-" || a.empty() || a[0] != '-') {
            chosen.files.push_back(a);
        } else if (a == "--") {
            options_end = true;
        } else if (!read_option(arguments, i, parsed)) {
            // The first wrong option ends the reading, so its problem is the one reported and
            // later arguments are not looked at.
            return parsed;
        }
    }
    // Returning before the checks below lets --help stand alone, without "no input file" or a
    // complaint about options that conflict.
    if (chosen.help || chosen.version) return parsed;
    // A thumbnail is a picture for a file manager, which shows PNG files; and a quiet one.
    if (chosen.thumbnail > 0) {
        if (!chosen.format.empty() && chosen.format != "png") {
            parsed.problem = "--thumbnail writes PNG, not " + format_title(chosen.format);
            return parsed;
        }
        chosen.quiet = true;
    }
    // A name that says one format while the file is another would mislead every reader.
    const std::string named = format_of_name(chosen.output);
    const std::string format = output_format(chosen);
    // A name with no known extension passes with any format: "-o x.dat -f gif" is accepted, "-o
    // x.png -f gif" is not.
    if (!named.empty() && named != format) {
        // Without -f or a thumbnail, output_format takes the format from the name itself and the
        // two agree. So when there is no thumbnail here, `chosen.format` is not empty and the
        // message can quote it.
        parsed.problem = "-o " + chosen.output + " names a " + format_title(named) + " file, but " +
                         (chosen.thumbnail > 0 ? std::string("--thumbnail") : "-f " + chosen.format) + " writes " +
                         format_title(format);
        return parsed;
    }
    const bool one_file = format == "gif" || format == "webp";
    // The first condition that holds gives the message, so the order matters. "--frames -o x.bmp"
    // with no file reports the -o conflict, and `no_files` stays false.
    if (chosen.frames && one_file) {
        parsed.problem = "--frames writes a file a frame; a " + format_title(format) + " holds every frame in one file";
    } else if (chosen.frames && chosen.thumbnail > 0) {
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
        // Standard input has no name to build an output name from, so "-" is refused without -o,
        // even when -d gives a folder.
        for (const std::string& file : chosen.files) {
            if (file == "-") parsed.problem = "reading standard input (-) needs -o PATH";
        }
    }
    return parsed;
}

// A path that ends in a separator gives an empty name. On Windows both kinds of slash separate
// folders; elsewhere a backslash is an ordinary character of the name.
std::string file_name(const std::string& path) {
#ifdef _WIN32
    const size_t slash = path.find_last_of("/\\");
#else
    const size_t slash = path.rfind('/');
#endif
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string format_title(const std::string& format) {
    if (format == "webp") return "WebP";
    std::string title = format;
    for (char& c : title) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return title;
}

// The order is the precedence: a thumbnail, then -f, then the extension of -o's name, then BMP.
// parse_options uses the same function for its checks, so they agree with what is named later.
std::string output_format(const options& chosen) {
    if (chosen.thumbnail > 0) return "png";
    if (!chosen.format.empty()) return chosen.format;
    const std::string named = format_of_name(chosen.output);
    return named.empty() ? "bmp" : named;
}

bool writes_png(const options& chosen) { return output_format(chosen) == "png"; }

std::string output_name(const options& chosen, const std::string& input, const std::string& relative) {
    // The path given with -o is used exactly as typed, with no extension added.
    if (!chosen.output.empty()) return chosen.output;
    std::string extension = ".";
    extension += chosen.thumbnail > 0 ? "thumb.png" : output_format(chosen);
    if (!chosen.output_dir.empty()) {
        std::string dir = chosen.output_dir;
        if (dir.back() != '/' && dir.back() != '\\') dir += '/';
        // With -d out, "pics/a.iff" becomes "out/a.iff.bmp". If `relative` is "sub/a.iff" it
        // becomes "out/sub/a.iff.bmp", so files of the same name in different subfolders stay
        // apart.
        return dir + (relative.empty() ? file_name(input) : relative) + extension;
    }
    // The extension is appended, not swapped: "a.iff" gives "a.iff.bmp", so "a.iff" and "a.lbm" in
    // one folder do not share an output.
    return input + extension;
}

std::string help_text() {
    // The adjacent literals join into one string, so each line needs its own "\n". The option
    // names, formats and ranges are written out by hand here and have to be changed together with
    // the table and the checks in apply.
    return "Usage: rastelle [OPTIONS] FILE...\n"
           "Converts IFF pictures (ILBM, PBM, ACBM, RGBN, RGB8, DEEP and TVPP, RGFX, CD-i\n"
           "IMAG and Maya CIMG, and the first picture of ANIM, LIST and CAT) to uncompressed\n"
           "BMP files, each named after its input with \".bmp\" appended; with --frames,\n"
           "every frame of an animation; as GIF or WebP, a whole animation in one file.\n"
           "\n"
           "  -o, --output PATH      write the BMP to PATH (one FILE only); - is standard\n"
           "                         output (a pipe or a file, not a terminal), and\n"
           "                         implies -q\n"
           "  -d, --output-dir DIR   write each BMP as DIR/NAME.bmp, NAME being the input's\n"
           "                         file name; DIR must exist\n"
           "  -r, --recursive        convert every picture in the folders given, at any\n"
           "                         depth, whatever its name; other files, palette files\n"
           "                         and links are skipped and counted. With -d the\n"
           "                         folders are mirrored in DIR\n"
           "  -q, --quiet            no report on standard output; errors and warnings still\n"
           "                         go to standard error\n"
           "      --alpha            write 32-bit BMPs with transparency: the mask plane, the\n"
           "                         transparent colour, or the alpha planes of 32- and\n"
           "                         64-plane pictures\n"
           "  -f, --format FORMAT    bmp (the default), png, gif or webp. Without -f, an -o\n"
           "                         PATH ending in .png, .gif or .webp (any case) chooses\n"
           "                         that format, and with -f a name ending in another's is\n"
           "                         refused; names beside the input or in DIR end in\n"
           "                         .png, .gif or .webp\n"
           "                         gif: every frame of an animation (a still picture:\n"
           "                         one), looping, exact: a frame of more than 256\n"
           "                         colours (HAM, true colour) is refused, never\n"
           "                         reduced; frames last at least 1/50 s, as browsers\n"
           "                         show them, with a warning where that slows it\n"
           "                         webp: every frame, lossless, each at its own time\n"
           "      --png-level N      PNG compression, 0 (none, fastest) to 9 (smallest)\n"
           "      --thumbnail SIZE   write a PNG of the picture scaled to fit SIZE x SIZE,\n"
           "                         with no report (for file managers); without -o it is\n"
           "                         PATH.thumb.png (DIR/NAME.thumb.png with -d), so it\n"
           "                         never replaces a full-size PNG\n"
           "      --frames           write every frame of an animation as PATH.0001.bmp,\n"
           "                         PATH.0002.bmp, ..., and their timing as PATH.ffconcat\n"
           "                         (for ffmpeg -f concat); a still picture as ever\n"
           "      --cycle            a picture whose colour ranges cycle (CRNG, CCRT, DRNG)\n"
           "                         is an animation of one whole cycle (at most 60 s or\n"
           "                         3,600 frames) for --frames, gif and webp; the report\n"
           "                         lists its ranges. Thumbnails stay still\n"
           "      --max-pixels N     refuse a picture of more than N pixels (width x\n"
           "                         height); K, M and G multiply by 1024, 1024^2, 1024^3\n"
           "      --max-memory BYTES refuse a picture whose data needs more than BYTES\n"
           "                         (such as 512M); with --thumbnail, at most 256M pixels\n"
           "                         and 1G bytes whatever these say\n"
           "  -h, --help             show this help\n"
           "      --version          show the version\n"
           "  --                     end of the options: what follows are files\n"
           "  -                      as FILE: read the picture from standard input (needs -o)\n"
           "Short options combine as -qd DIR or -qr, and take values as -oPATH too.\n"
           "\n"
           "Examples:\n"
           "  rastelle pic.iff                          writes pic.iff.bmp\n"
           "  rastelle -q -r -d out pics                converts a folder tree into out/\n"
           "  mkdir -p out && find pics -iname '*.lbm' -exec rastelle -q -d out {} +\n"
           "                                            the .lbm files of a tree, flattened:\n"
           "                                            every BMP in out/ itself\n"
           "  rastelle -o - pic.iff | convert - pic.png pipes the BMP into another tool\n"
           "  rastelle --alpha -d sprites sprite*.iff   keeps sprites' transparency\n"
           "  rastelle --thumbnail 256 pic.iff          writes pic.iff.thumb.png\n"
           "  rastelle --max-pixels 64M -r -d out pics  refuses pictures over 64 megapixels\n"
           "  rastelle -f gif walk.anim                 writes walk.anim.gif, every frame\n"
           "  rastelle -o walk.webp walk.anim           a lossless animated WebP\n"
           "  rastelle --cycle -o falls.gif falls.iff   the picture's colour cycling as a GIF\n"
           "\n"
           "With several files, each report starts with \"File: PATH\" and the run ends\n"
           "with a count of the pictures converted and of the files skipped (palette\n"
           "files among several are skipped, not failed); on a terminal, -q shows a\n"
           "progress line for more than 20 files. Ctrl-C stops between files or frames:\n"
           "what was written stays whole, and an animation's frames keep their list.\n"
           "An output that is a device or a FIFO is written through; an output that is\n"
           "the input, or a read-only file, is refused.\n"
           "\n"
           "Exit status: 0 when every file converted, 1 when any failed or the report\n"
           "could not be written (a full disk, a closed pipe), 2 for a usage error.\n";
}
