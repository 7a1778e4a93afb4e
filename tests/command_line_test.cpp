// The command line of the built program: help, version, usage errors, several files in
// one run, -o, -d, -q, standard input and output, and --.
#include <gtest/gtest.h>

#include <filesystem>

#include "program_folder.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

class command_line : public program_folder {};

ilbm_picture picture_with(int colours, int planes, uint32_t seed) {
    ilbm_picture p{.width = 21, .height = 5, .planes = planes, .compression = 1};
    p.pixels = fixture_values(21, 5, planes, seed);
    p.colours = fixture_colours(colours);
    return p;
}

}  // namespace

TEST_F(command_line, help_version_and_usage_errors) {
    for (const char* help : {"--help", "-h"}) {
        command_result r = rastelle(help);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.out.starts_with("Usage: rastelle [OPTIONS] FILE...\n")) << r.out;
        for (const char* option : {"-o, --output PATH", "-d, --output-dir DIR", "-q, --quiet", "--alpha",
                                   "-h, --help", "--version", "find pics"}) {
            EXPECT_NE(r.out.find(option), std::string::npos) << option;
        }
        EXPECT_EQ(r.err, "");
    }
    command_result r = rastelle("--version");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "rastelle 1.2\n");

    const std::string hint = " (rastelle --help shows the options)\n";
    struct usage {
        std::string args, err;
    };
    const usage errors[] = {
        {"--foo a.iff", "rastelle: unknown option --foo" + hint},
        {"-o x.bmp a.iff b.iff", "rastelle: -o takes one input file, not 2" + hint},
        {"-", "rastelle: reading standard input (-) needs -o PATH" + hint},
        {"-q", "rastelle: no input file" + hint},
    };
    for (const usage& u : errors) {
        r = rastelle(u.args);
        EXPECT_EQ(r.status, 2) << u.args;
        EXPECT_EQ(r.err, u.err) << u.args;
    }
    // No file at all also shows the classic usage line.
    r = rastelle("");
    EXPECT_TRUE(r.out.ends_with("Usage: Rastelle myfile.iff\n"));
    EXPECT_EQ(r.err, "rastelle: no input file" + hint);
}

TEST_F(command_line, several_files_convert_in_one_run_with_fresh_state) {
    // The second picture has two colours where the first had 32: entries 2 and up of
    // the second must be black, not left over from the first.
    ilbm_picture rich = picture_with(32, 5, 1), poor = picture_with(2, 5, 2);
    std::string a = put("a.iff", make_ilbm(rich));
    std::string b = put("b.iff", make_ilbm(poor));
    std::string c = put("c.iff", make_ilbm(picture_with(8, 3, 3)));
    ASSERT_EQ(rastelle(b).status, 0);
    const bytes alone = read_all(b + ".bmp");
    std::filesystem::remove(b + ".bmp");

    command_result r = rastelle(a + " " + dir + "/missing.iff " + b + " " + c);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_all(b + ".bmp"), alone);
    EXPECT_TRUE(std::filesystem::exists(a + ".bmp"));
    EXPECT_TRUE(std::filesystem::exists(c + ".bmp"));
    EXPECT_EQ(count(r.out, "Rastelle 1.2"), 1u);
    EXPECT_EQ(count(r.out, "Saving...\n"), 3u);
    // Each report opens with its file's name, and the run closes with a count.
    EXPECT_EQ(count(r.out, "\nFile: "), 4u);
    EXPECT_TRUE(r.out.starts_with("Rastelle 1.2")) << r.out;
    EXPECT_NE(r.out.find("-\nFile: " + a + "\nLoading Bitmap Header"), std::string::npos) << r.out;
    EXPECT_TRUE(r.out.ends_with("Saving as  " + c + ".bmp ...\nSaving...\nConverted 3 of 4 files; 1 failed\n"))
        << r.out;
    EXPECT_NE(r.out.find("Saving...\nFile: " + dir + "/missing.iff\nCould not open the file...\nFile: " + b +
                         "\nLoading Bitmap Header"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.err, "rastelle: " + dir + "/missing.iff: No such file or directory\nrastelle: 1 of 4 files failed\n");

    // All good: status 0.
    r = rastelle("-q " + a + " " + b);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
}

TEST_F(command_line, outputs_go_where_asked) {
    ilbm_picture p = picture_with(16, 4, 4);
    std::string source = put("in/pic.iff", make_ilbm(p));
    ASSERT_EQ(rastelle(source).status, 0);
    const bytes want = read_all(source + ".bmp");
    std::filesystem::remove(source + ".bmp");

    // -d into a folder, while the input's folder cannot be written.
#ifndef _WIN32
    std::filesystem::permissions(dir + "/in", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
#endif
    // A folder that does not exist is not made: a typo would scatter the output. One
    // message says so before any file, and so does a file in its place.
    command_result r = rastelle("-q -d " + dir + "/out " + source + " " + source);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "rastelle: " + dir + "/out: no such folder (make it first)\n");
    r = rastelle("-d " + source + " " + source);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "rastelle: " + source + ": not a folder\n");
    std::filesystem::create_directory(dir + "/out");
    r = rastelle("-q -d " + dir + "/out " + source);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_all(dir + "/out/pic.iff.bmp"), want);
    EXPECT_FALSE(std::filesystem::exists(source + ".bmp"));

    // -o PATH, and its report.
    r = rastelle("-o " + dir + "/named.bmp " + source);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.ends_with("Saving as  " + dir + "/named.bmp ...\nSaving...")) << r.out;
    EXPECT_EQ(read_all(dir + "/named.bmp"), want);

    // Standard input in, a file out; a file in, standard output out.
    r = rastelle("-o " + dir + "/piped.bmp - < " + source);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_all(dir + "/piped.bmp"), want);
    r = rastelle("-o - " + source + " > " + dir + "/stdout.bmp");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_all(dir + "/stdout.bmp"), want);
    // Both at once, and what fails on standard input is named so.
    r = rastelle("-o - - < " + source + " > " + dir + "/both.bmp");
    EXPECT_EQ(read_all(dir + "/both.bmp"), want);
    write_file(dir + "/junk.iff", {1, 2, 3, 4, 5});
    r = rastelle("-o " + dir + "/junk.bmp - < " + dir + "/junk.iff");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "rastelle: standard input: not an IFF file (it starts with 01 02 03 04)\n");

    // A file whose name starts with a hyphen, after --.
    std::string odd = put("-pic.iff", make_ilbm(p));
    r = rastelle("-q -d " + dir + "/out -- " + odd);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_all(dir + "/out/-pic.iff.bmp"), want);
}

TEST_F(command_line, two_inputs_never_replace_each_others_bmp) {
    std::string first = put("a/pic.iff", make_ilbm(picture_with(16, 4, 5)));
    std::string second = put("b/pic.iff", make_ilbm(picture_with(16, 4, 6)));
    ASSERT_EQ(rastelle("-q -o " + dir + "/first.bmp " + first).status, 0);
    std::filesystem::create_directory(dir + "/out");
    command_result r = rastelle("-q -d " + dir + "/out " + first + " " + second + " " + first);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_all(dir + "/out/pic.iff.bmp"), read_all(dir + "/first.bmp"));
    EXPECT_EQ(r.err, "rastelle: " + second + ": " + dir + "/out/pic.iff.bmp was already written from " + first +
                         " in this run, so it is not replaced\nrastelle: 1 of 3 files failed\n");
}
