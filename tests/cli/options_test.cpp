// Reading the command line: options alone and bundled, their values, the picture limits,
// and each output's name.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "cli/options.h"

namespace {

// Calls the option functions directly, without running the program. Each option_case row holds a
// command line and what parse_options must make of it, and one parameterised test takes every row:
// the problem text is compared first, and the chosen options only when the line is accepted. The
// other tests follow options further: output_name and writes_png turn them into a path and a
// format, and amount_in reads the sizes that end up in max_pixels and max_memory.
struct option_case {
    const char* name;
    // Without the program's name: the first element is already an option or a file.
    std::vector<std::string> arguments;
    std::string problem;  // empty: accepted
    // From here on the fields have defaults, so a row can stop early. Rows fill the fields by
    // position, so swapping two of the same type, such as quiet and alpha, would still compile and
    // change what the rows mean.
    std::vector<std::string> files = {};
    std::string output = {};
    std::string output_dir = {};
    bool quiet = false;
    bool alpha = false;
    bool recursive = false;
    std::string format = {};
};

// GoogleTest finds this by the argument's type and prints the row's name with a failure; the tests
// themselves are only numbered.
void PrintTo(const option_case& c, std::ostream* os) { *os << c.name; }

class parse_options_cases : public testing::TestWithParam<option_case> {};

}  // namespace

TEST_P(parse_options_cases, reads_the_command_line) {
    const option_case& c = GetParam();
    parsed_options p = parse_options(c.arguments);
    EXPECT_EQ(p.problem, c.problem);
    // A misread file name starting with "-" is the likely cause of an unknown option.
    EXPECT_EQ(p.advice.empty(), !c.problem.starts_with("unknown option"));
    // What was chosen from a refused line is not compared; those rows leave the remaining fields
    // at their defaults.
    if (!c.problem.empty()) return;
    EXPECT_EQ(p.chosen.files, c.files);
    EXPECT_EQ(p.chosen.output, c.output);
    EXPECT_EQ(p.chosen.output_dir, c.output_dir);
    EXPECT_EQ(p.chosen.quiet, c.quiet);
    EXPECT_EQ(p.chosen.alpha, c.alpha);
    EXPECT_EQ(p.chosen.recursive, c.recursive);
    EXPECT_EQ(p.chosen.format, c.format);
}

// In "-qoout.bmp", q is a flag and o takes the rest, so the output is out.bmp. In "-d", "-q", the
// second argument is d's value, so the folder is "-q" and quiet stays false. "-pic.iff" is read as
// a bundle and refused at its first letter, p. "--foo=1" is reported without its value. An empty
// value after "=" counts as missing, just like an option at the end of the line.
INSTANTIATE_TEST_SUITE_P(
    all, parse_options_cases,
    testing::Values(
        option_case{"one_file", {"pic.iff"}, "", {"pic.iff"}},
        option_case{"several_files_and_flags", {"-q", "a.iff", "--alpha", "b.iff"}, "", {"a.iff", "b.iff"}, "", "", true, true},
        option_case{"long_forms", {"--quiet", "--output", "x.bmp", "a.iff"}, "", {"a.iff"}, "x.bmp", "", true},
        option_case{"equals_forms", {"--output-dir=out", "a.iff"}, "", {"a.iff"}, "", "out"},
        option_case{"short_dir", {"-d", "out", "a.iff", "b.iff"}, "", {"a.iff", "b.iff"}, "", "out"},
        option_case{"standard_input_with_o", {"-o", "x.bmp", "-"}, "", {"-"}, "x.bmp"},
        option_case{"standard_output", {"-o", "-", "a.iff"}, "", {"a.iff"}, "-"},
        option_case{"double_dash_ends_options", {"--", "-q", "--alpha"}, "", {"-q", "--alpha"}},
        // Letters bundle as getopt's do; the first that takes a value takes the rest of the
        // argument, or else the next argument, whatever it starts with.
        option_case{"bundle_then_value", {"-qd", "out", "a.iff"}, "", {"a.iff"}, "", "out", true},
        option_case{"attached_value", {"-oout.bmp", "a.iff"}, "", {"a.iff"}, "out.bmp"},
        option_case{"bundle_with_attached_value", {"-qoout.bmp", "a.iff"}, "", {"a.iff"}, "out.bmp", "", true},
        option_case{"bundled_flags", {"-rq", "pics"}, "", {"pics"}, "", "", true, false, true},
        option_case{"attached_format", {"-fpng", "a.iff"}, "", {"a.iff"}, "", "", false, false, false, "png"},
        option_case{"bundle_to_standard_output", {"-qo", "-", "a.iff"}, "", {"a.iff"}, "-", "", true},
        option_case{"value_starting_with_hyphen", {"-d", "-q", "a.iff"}, "", {"a.iff"}, "", "-q"},
        option_case{"three_in_a_bundle", {"-rqd", "out", "pics"}, "", {"pics"}, "", "out", true, false, true},
        option_case{"long_value_after_space", {"--format", "png", "a.iff"}, "", {"a.iff"}, "", "", false, false, false, "png"},
        option_case{"unknown_option", {"--foo", "a.iff"}, "unknown option --foo"},
        option_case{"unknown_long_with_value", {"--foo=1", "a.iff"}, "unknown option --foo"},
        option_case{"unknown_short_option", {"-x", "a.iff"}, "unknown option -x"},
        option_case{"unknown_letter_in_bundle", {"-qx", "a.iff"}, "unknown option -x in -qx"},
        option_case{"file_name_read_as_options", {"-pic.iff"}, "unknown option -p in -pic.iff"},
        option_case{"flag_given_a_value", {"--quiet=yes", "a.iff"}, "option --quiet takes no value"},
        option_case{"bundle_ends_without_value", {"a.iff", "-qo"}, "option -o needs a path"},
        option_case{"empty_attached_long_value", {"--output=", "a.iff"}, "option --output needs a path"},
        option_case{"attached_unknown_format", {"-fjpeg", "a.iff"}, "unknown format jpeg (bmp, png, gif or webp)"},
        option_case{"no_file", {"-q"}, "no input file"},
        option_case{"o_with_two_files", {"-o", "x.bmp", "a.iff", "b.iff"}, "-o takes one input file, not 2"},
        option_case{"standard_input_without_o", {"-"}, "reading standard input (-) needs -o PATH"},
        option_case{"o_without_path", {"a.iff", "-o"}, "option -o needs a path"},
        option_case{"empty_dir", {"--output-dir=", "a.iff"}, "option --output-dir needs a path"},
        option_case{"o_and_d", {"-o", "x.bmp", "-d", "out", "a.iff"}, "-o and -d cannot be used together"},
        option_case{"o_and_r", {"-r", "-o", "x.bmp", "pics"}, "-o cannot be used with -r (use -d DIR)"}));

// A name given by -o is used as it stands; otherwise the name is the input's with an ending added,
// in -d's folder if there is one and beside the input if not.
TEST(options, output_names) {
    options beside;
    // The ending is added to the whole name, not put in place of .iff, so pic.iff and pic.lbm in
    // one folder get different outputs.
    EXPECT_EQ(output_name(beside, "a/b/pic.iff"), "a/b/pic.iff.bmp");
    options in_dir;
    in_dir.output_dir = "out";
    // Without a third argument only the last part of the path is kept, so the folders a/b do not
    // reappear under out.
    EXPECT_EQ(output_name(in_dir, "a/b/pic.iff"), "out/pic.iff.bmp");
    EXPECT_EQ(output_name(in_dir, "pic.iff"), "out/pic.iff.bmp");
    options slash_dir;
    slash_dir.output_dir = "out/";
    // A slash already at the end of the folder is not doubled.
    EXPECT_EQ(output_name(slash_dir, "a/pic.iff"), "out/pic.iff.bmp");
    options named;
    named.output = "x.bmp";
    EXPECT_EQ(output_name(named, "a/pic.iff"), "x.bmp");
    // A file found under a folder given to -r keeps its place under it in -d's folder.
    EXPECT_EQ(output_name(in_dir, "pics/a/title.lbm", "a/title.lbm"), "out/a/title.lbm.bmp");
    // With no output folder the place under the -r folder changes nothing: the output stays beside
    // its input.
    EXPECT_EQ(output_name(beside, "pics/a/title.lbm", "a/title.lbm"), "pics/a/title.lbm.bmp");
    for (const char* r : {"-r", "--recursive"}) {
        EXPECT_TRUE(parse_options(std::vector<std::string>{r, "pics"}).chosen.recursive);
    }
    // PNG: by -f, or by -o's name when -f is not given; then names end in .png.
    options png = in_dir;
    png.format = "png";
    EXPECT_TRUE(writes_png(png));
    EXPECT_EQ(output_name(png, "a/b/pic.iff"), "out/pic.iff.png");
    png.output_dir.clear();
    EXPECT_EQ(output_name(png, "a/b/pic.iff"), "a/b/pic.iff.png");
    // The ending counts in any mix of case, and only the file's own: the .bmp in the folder's name
    // does not matter.
    for (const char* name : {"x.png", "x.PNG", "dir.bmp/x.Png"}) {
        named.output = name;
        EXPECT_TRUE(writes_png(named)) << name;
        // A format given by -f wins over the ending of the name.
        named.format = "bmp";
        EXPECT_FALSE(writes_png(named)) << name;
        // Cleared so that the next name is again judged by its ending alone, here and in the loop
        // below.
        named.format.clear();
    }
    // A bare "png" has no ending, "-" is standard output, and in "x.png.bmp" the last ending
    // decides.
    for (const char* name : {"x.bmp", "-", "png", "x.png.bmp"}) {
        named.output = name;
        EXPECT_FALSE(writes_png(named)) << name;
    }
    // A thumbnail has a name of its own, which no full-size PNG has.
    options thumb;
    thumb.thumbnail = 256;
    EXPECT_EQ(output_name(thumb, "a/b/pic.iff"), "a/b/pic.iff.thumb.png");
    thumb.output_dir = "out";
    EXPECT_EQ(output_name(thumb, "a/b/pic.iff"), "out/pic.iff.thumb.png");
    EXPECT_EQ(output_name(thumb, "pics/a/title.lbm", "a/title.lbm"), "out/a/title.lbm.thumb.png");
    thumb.output_dir.clear();
    thumb.output = "t.png";
    EXPECT_EQ(output_name(thumb, "a/pic.iff"), "t.png");
    // The name "t" has no ending and no -f is given, yet the output is PNG: --thumbnail alone
    // decides that. It also turns quiet on without -q.
    const parsed_options thumbnail = parse_options(std::vector<std::string>{"--thumbnail=128", "-o", "t", "a.iff"});
    EXPECT_EQ(thumbnail.problem, "");
    EXPECT_EQ(thumbnail.chosen.thumbnail, 128);
    EXPECT_TRUE(thumbnail.chosen.quiet);
    EXPECT_TRUE(writes_png(thumbnail.chosen));
    EXPECT_EQ(parse_options(std::vector<std::string>{"--png-level", "3", "a.iff"}).chosen.png_level, 3);
    // Help and version need no files.
    EXPECT_TRUE(parse_options(std::vector<std::string>{"--help"}).problem.empty());
    EXPECT_TRUE(parse_options(std::vector<std::string>{"-h"}).chosen.help);
    EXPECT_TRUE(parse_options(std::vector<std::string>{"--version"}).chosen.version);
}

TEST(options, picture_limits) {
    constexpr uint64_t most = ~uint64_t{0};
    // Zero stands for refused, so no accepted amount can be 0. The limit lies at 64 bits:
    // 17179869183 is 2^34 - 1, and times 2^30 it still fits, while 17179869184G is exactly 2^64
    // and does not. Leading zeros do not mean octal: 007k is 7 * 1024 = 7168.
    const std::pair<const char*, uint64_t> amounts[] = {
        {"1", 1}, {"100", 100}, {"1K", 1024}, {"512m", uint64_t{512} << 20}, {"2G", uint64_t{2} << 30},
        {"007k", 7 * 1024}, {"18446744073709551615", most}, {"17179869183G", uint64_t{17179869183} << 30},
        // Zero, garbage and overflow are all refused.
        {"0", 0}, {"0K", 0}, {"", 0}, {"K", 0}, {"1.5M", 0}, {"12KB", 0}, {"1T", 0}, {"-1", 0}, {" 1", 0},
        {"1 ", 0}, {"0x10", 0}, {"18446744073709551616", 0}, {"17179869184G", 0}, {"99999999999999999999999", 0},
    };
    for (const auto& [text, value] : amounts) EXPECT_EQ(amount_in(text), value) << text;

    // One limit is given with "=" and the other as the next argument. M is a power of 1024 for
    // pixels too: 100M is 104857600.
    parsed_options p = parse_options(std::vector<std::string>{"--max-pixels=100M", "--max-memory", "1G", "a.iff"});
    EXPECT_EQ(p.problem, "");
    EXPECT_EQ(p.chosen.max_pixels, uint64_t{100} << 20);
    EXPECT_EQ(p.chosen.max_memory, uint64_t{1} << 30);
    p = parse_options(std::vector<std::string>{"a.iff"});
    // Zero in the chosen options means that no limit was given, which an explicit 0 cannot be
    // mistaken for, as it is refused below.
    EXPECT_EQ(p.chosen.max_pixels, 0u);
    EXPECT_EQ(p.chosen.max_memory, 0u);
    const std::string units = " (K, M, G: powers of 1024), not ";
    // The message ends with the text as it was typed, so the user sees which value was refused.
    EXPECT_EQ(parse_options(std::vector<std::string>{"--max-memory", "0", "a.iff"}).problem,
              "--max-memory takes a number of bytes, such as 512M" + units + "0");
    EXPECT_EQ(parse_options(std::vector<std::string>{"--max-pixels=lots", "a.iff"}).problem,
              "--max-pixels takes a number of pixels, such as 100M" + units + "lots");
    // A missing value has a message of its own, apart from that for a value that cannot be read.
    EXPECT_EQ(parse_options(std::vector<std::string>{"a.iff", "--max-pixels"}).problem,
              "option --max-pixels needs a number of pixels");
}
