#include <gtest/gtest.h>

#include "cli/options.h"

namespace {

struct option_case {
    const char* name;
    std::vector<std::string> arguments;
    std::string problem;  // empty: accepted
    std::vector<std::string> files = {};
    std::string output = {};
    std::string output_dir = {};
    bool quiet = false;
    bool alpha = false;
};

void PrintTo(const option_case& c, std::ostream* os) { *os << c.name; }

class parse_options_cases : public testing::TestWithParam<option_case> {};

}  // namespace

TEST_P(parse_options_cases, reads_the_command_line) {
    const option_case& c = GetParam();
    parsed_options p = parse_options(c.arguments);
    EXPECT_EQ(p.problem, c.problem);
    if (!c.problem.empty()) return;
    EXPECT_EQ(p.chosen.files, c.files);
    EXPECT_EQ(p.chosen.output, c.output);
    EXPECT_EQ(p.chosen.output_dir, c.output_dir);
    EXPECT_EQ(p.chosen.quiet, c.quiet);
    EXPECT_EQ(p.chosen.alpha, c.alpha);
}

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
        option_case{"unknown_option", {"--foo", "a.iff"}, "unknown option --foo"},
        option_case{"unknown_short_option", {"-x", "a.iff"}, "unknown option -x"},
        option_case{"no_file", {"-q"}, "no input file"},
        option_case{"o_with_two_files", {"-o", "x.bmp", "a.iff", "b.iff"}, "-o takes one input file, not 2"},
        option_case{"standard_input_without_o", {"-"}, "reading standard input (-) needs -o PATH"},
        option_case{"o_without_path", {"a.iff", "-o"}, "option -o needs a path"},
        option_case{"empty_dir", {"--output-dir=", "a.iff"}, "option --output-dir needs a path"},
        option_case{"o_and_d", {"-o", "x.bmp", "-d", "out", "a.iff"}, "-o and -d cannot be used together"},
        option_case{"o_and_r", {"-r", "-o", "x.bmp", "pics"}, "-o cannot be used with -r (use -d DIR)"}));

TEST(options, output_names) {
    options beside;
    EXPECT_EQ(output_name(beside, "a/b/pic.iff"), "a/b/pic.iff.bmp");
    options in_dir;
    in_dir.output_dir = "out";
    EXPECT_EQ(output_name(in_dir, "a/b/pic.iff"), "out/pic.iff.bmp");
    EXPECT_EQ(output_name(in_dir, "pic.iff"), "out/pic.iff.bmp");
    options slash_dir;
    slash_dir.output_dir = "out/";
    EXPECT_EQ(output_name(slash_dir, "a/pic.iff"), "out/pic.iff.bmp");
    options named;
    named.output = "x.bmp";
    EXPECT_EQ(output_name(named, "a/pic.iff"), "x.bmp");
    // A file found under a folder given to -r keeps its place under it in -d's folder.
    EXPECT_EQ(output_name(in_dir, "pics/a/title.lbm", "a/title.lbm"), "out/a/title.lbm.bmp");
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
    for (const char* name : {"x.png", "x.PNG", "dir.bmp/x.Png"}) {
        named.output = name;
        EXPECT_TRUE(writes_png(named)) << name;
        named.format = "bmp";
        EXPECT_FALSE(writes_png(named)) << name;
        named.format.clear();
    }
    for (const char* name : {"x.bmp", "-", "png", "x.png.bmp"}) {
        named.output = name;
        EXPECT_FALSE(writes_png(named)) << name;
    }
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
