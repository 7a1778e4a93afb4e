// The command line of the built program: help, version, usage errors, bundled options,
// several files in one run, -o, -d, -q, standard input and output, --, thumbnails' names,
// a report that cannot be written, binary output refused on a terminal, and the picture
// size limits.
#include <gtest/gtest.h>

#include <filesystem>

#include "built_outputs.h"
#include "program_folder.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/wait.h>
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
        command_result r = run_rastelle(help);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.out.starts_with("Usage: rastelle [OPTIONS] FILE...\n")) << r.out;
        for (const char* option : {"-o, --output PATH", "-d, --output-dir DIR", "-q, --quiet", "--alpha",
                                   "-h, --help", "--version", "find pics", "--max-pixels N",
                                   "--max-memory BYTES", "PATH.thumb.png"}) {
            EXPECT_NE(r.out.find(option), std::string::npos) << option;
        }
        EXPECT_EQ(r.err, "");
    }
    command_result r = run_rastelle("--version");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "rastelle 1.2\n");

    const std::string hint = " (rastelle --help shows the options)\n";
    struct usage {
        std::string args, err;
    };
    const usage errors[] = {
        {"--foo a.iff",
         "rastelle: unknown option --foo (use -- before file names that start with -; rastelle --help shows the "
         "options)\n"},
        {"-qx a.iff",
         "rastelle: unknown option -x in -qx (use -- before file names that start with -; rastelle --help shows the "
         "options)\n"},
        {"--max-memory 12X a.iff",
         "rastelle: --max-memory takes a number of bytes, such as 512M (K, M, G: powers of 1024), not 12X" + hint},
        {"-o x.bmp a.iff b.iff", "rastelle: -o takes one input file, not 2" + hint},
        {"-", "rastelle: reading standard input (-) needs -o PATH" + hint},
        {"-q", "rastelle: no input file" + hint},
    };
    for (const usage& u : errors) {
        r = run_rastelle(u.args);
        EXPECT_EQ(r.status, 2) << u.args;
        EXPECT_EQ(r.err, u.err) << u.args;
    }
    // No file at all also shows the classic usage line.
    r = run_rastelle("");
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
    ASSERT_EQ(run_rastelle(b).status, 0);
    const bytes alone = read_all(b + ".bmp");
    std::filesystem::remove(b + ".bmp");

    command_result r = run_rastelle(a + " " + dir + "/missing.iff " + b + " " + c);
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
    EXPECT_TRUE(r.out.ends_with("Saving as  " + c + ".bmp ...\nSaving...\nConverted 3 of 4 pictures; 1 failed\n"))
        << r.out;
    EXPECT_NE(r.out.find("Saving...\nFile: " + dir + "/missing.iff\nCould not open the file...\nFile: " + b +
                         "\nLoading Bitmap Header"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.err, "rastelle: " + dir + "/missing.iff: No such file or directory\nrastelle: 1 of 4 pictures failed\n");

    // All good: status 0.
    r = run_rastelle("-q " + a + " " + b);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
}

TEST_F(command_line, outputs_go_where_asked) {
    ilbm_picture p = picture_with(16, 4, 4);
    std::string source = put("in/pic.iff", make_ilbm(p));
    ASSERT_EQ(run_rastelle(source).status, 0);
    const bytes want = read_all(source + ".bmp");
    std::filesystem::remove(source + ".bmp");

    // -d into a folder, while the input's folder cannot be written.
#ifndef _WIN32
    std::filesystem::permissions(dir + "/in", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
#endif
    // A folder that does not exist is not made: a typo would scatter the output. One
    // message says so before any file, and so does a file in its place.
    command_result r = run_rastelle("-q -d " + dir + "/out " + source + " " + source);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "rastelle: " + dir + "/out: no such folder (make it first)\n");
    r = run_rastelle("-d " + source + " " + source);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "rastelle: " + source + ": not a folder\n");
    std::filesystem::create_directory(dir + "/out");
    r = run_rastelle("-q -d " + dir + "/out " + source);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_all(dir + "/out/pic.iff.bmp"), want);
    EXPECT_FALSE(std::filesystem::exists(source + ".bmp"));

    // -o PATH, and its report.
    r = run_rastelle("-o " + dir + "/named.bmp " + source);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.ends_with("Saving as  " + dir + "/named.bmp ...\nSaving...")) << r.out;
    EXPECT_EQ(read_all(dir + "/named.bmp"), want);

    // Standard input in, a file out; a file in, standard output out.
    r = run_rastelle("-o " + dir + "/piped.bmp - < " + source);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_all(dir + "/piped.bmp"), want);
    r = run_rastelle("-o - " + source + " > " + dir + "/stdout.bmp");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_all(dir + "/stdout.bmp"), want);
    // Both at once, and what fails on standard input is named so.
    r = run_rastelle("-o - - < " + source + " > " + dir + "/both.bmp");
    EXPECT_EQ(read_all(dir + "/both.bmp"), want);
    write_file(dir + "/junk.iff", {1, 2, 3, 4, 5});
    r = run_rastelle("-o " + dir + "/junk.bmp - < " + dir + "/junk.iff");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "rastelle: standard input: not an IFF file (it starts with 01 02 03 04)\n");

    // A file whose name starts with a hyphen, after --.
    std::string odd = put("-pic.iff", make_ilbm(p));
    r = run_rastelle("-q -d " + dir + "/out -- " + odd);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_all(dir + "/out/-pic.iff.bmp"), want);
}

TEST_F(command_line, two_inputs_never_replace_each_others_bmp) {
    std::string first = put("a/pic.iff", make_ilbm(picture_with(16, 4, 5)));
    std::string second = put("b/pic.iff", make_ilbm(picture_with(16, 4, 6)));
    ASSERT_EQ(run_rastelle("-q -o " + dir + "/first.bmp " + first).status, 0);
    std::filesystem::create_directory(dir + "/out");
    command_result r = run_rastelle("-q -d " + dir + "/out " + first + " " + second + " " + first);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_all(dir + "/out/pic.iff.bmp"), read_all(dir + "/first.bmp"));
    EXPECT_EQ(r.err, "rastelle: " + second + ": " + dir + "/out/pic.iff.bmp was already written from " + first +
                         " in this run, so it is not replaced\nrastelle: 1 of 3 pictures failed\n");
}

TEST_F(command_line, bundled_options_work_as_getopt_reads_them) {
    const std::string source = put("pic.iff", make_ilbm(picture_with(16, 4, 7)));
    ASSERT_EQ(run_rastelle(source).status, 0);
    const bytes want = read_all(source + ".bmp");
    std::filesystem::create_directory(dir + "/out");
    struct bundle_case {
        std::string args, made;  // the arguments before the file, and what they write
        bool quiet;
    };
    const bundle_case cases[] = {
        {"-qd " + dir + "/out", dir + "/out/pic.iff.bmp", true},
        {"-o" + dir + "/attached.bmp", dir + "/attached.bmp", false},
        {"-qo" + dir + "/both.bmp", dir + "/both.bmp", true},
        {"-rqd " + dir + "/out", dir + "/out/pic.iff.bmp", true},
    };
    for (const bundle_case& c : cases) {
        std::filesystem::remove(c.made);
        const command_result r = run_rastelle(c.args + " " + source);
        EXPECT_EQ(r.status, 0) << c.args << r.err;
        EXPECT_EQ(r.out.empty(), c.quiet) << c.args;
        EXPECT_EQ(read_all(c.made), want) << c.args;
    }
    // Standard output as the attached option's value.
    command_result r = run_rastelle("-qo - " + source + " > " + dir + "/piped.bmp");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_all(dir + "/piped.bmp"), want);
}

TEST_F(command_line, thumbnails_have_names_of_their_own) {
    if (!png_built) GTEST_SKIP() << "built without libpng";
    const std::string source = put("pic.iff", make_ilbm(picture_with(16, 4, 8)));
    ASSERT_EQ(run_rastelle("-q -f png " + source).status, 0);
    const bytes full = read_all(source + ".png");
    ASSERT_FALSE(full.empty());
    command_result r = run_rastelle("--thumbnail 8 " + source);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_all(source + ".png"), full);
    const bytes thumb = read_all(source + ".thumb.png");
    ASSERT_GT(thumb.size(), 8u);
    EXPECT_NE(thumb, full);
    EXPECT_EQ(bytes(thumb.begin() + 1, thumb.begin() + 4), (bytes{'P', 'N', 'G'}));
    // A tree under -r keeps the same names in -d's folder.
    put("tree/a/pic.iff", make_ilbm(picture_with(16, 4, 8)));
    std::filesystem::create_directory(dir + "/out");
    r = run_rastelle("-r -d " + dir + "/out --thumbnail 8 " + dir + "/tree");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_all(dir + "/out/a/pic.iff.thumb.png"), thumb);
}

namespace {

#ifndef _WIN32
std::string text_of(const std::string& path) {
    const bytes data = read_all(path);
    return {data.begin(), data.end()};
}

// Runs a shell command with its standard output on a pipe whose reading end is closed
// before it starts: every write there fails with EPIPE, with no race. Standard error
// goes to `err_path`.
int run_into_closed_pipe(const std::string& command, const std::string& err_path) {
    int ends[2];
    if (pipe(ends) != 0) return -1;
    close(ends[0]);
    const pid_t child = fork();
    if (child == 0) {
        dup2(ends[1], STDOUT_FILENO);
        close(ends[1]);
        const std::string full = command + " 2>" + err_path;
        execl("/bin/sh", "sh", "-c", full.c_str(), nullptr);
        _exit(127);
    }
    close(ends[1]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
#endif

}  // namespace

TEST_F(command_line, a_report_that_cannot_be_written_fails_the_run_but_keeps_the_files) {
    if (!posix_shell || !std::filesystem::exists("/dev/full")) GTEST_SKIP() << "needs /dev/full";
#ifndef _WIN32
    const std::string a = put("a.iff", make_ilbm(picture_with(16, 4, 9)));
    const std::string b = put("b.iff", make_ilbm(picture_with(8, 3, 10)));
    ASSERT_EQ(run_rastelle("-q -o " + dir + "/want.bmp " + a).status, 0);
    const bytes want = read_all(dir + "/want.bmp");
    const std::string full = "rastelle: standard output: the report could not be written: No space left on device\n";
    command_result r = run_rastelle(a + " > /dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, full);
    EXPECT_EQ(read_all(a + ".bmp"), want);
    // Said once, the first time it shows (here on the way to another failure), and the
    // files after it are still converted.
    std::filesystem::remove(a + ".bmp");
    r = run_rastelle(dir + "/missing.iff " + a + " " + b + " > /dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with(full + "rastelle: " + dir + "/missing.iff: No such file or directory\n")) << r.err;
    EXPECT_EQ(count(r.err, "could not be written"), 1u) << r.err;
    EXPECT_EQ(read_all(a + ".bmp"), want);
    EXPECT_TRUE(std::filesystem::exists(b + ".bmp"));
    // The help goes to standard output as well; with -q nothing does.
    EXPECT_EQ(run_rastelle("--help > /dev/full").status, 1);
    r = run_rastelle("-q " + b + " > /dev/full");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");

    // A reader that has gone: not a silent death by SIGPIPE, but the same failure.
    std::filesystem::remove(a + ".bmp");
    const std::string err_path = dir + "/err.txt";
    EXPECT_EQ(run_into_closed_pipe(std::string(RASTELLE_EXE) + " " + a, err_path), 1);
    EXPECT_EQ(text_of(err_path), "rastelle: standard output: the report could not be written: Broken pipe\n");
    EXPECT_EQ(read_all(a + ".bmp"), want);
    // Closed: each output file in turn gets descriptor 1, and must not get the report
    // when the report's buffer fills, as it does over a few dozen files.
    std::string many;
    for (int k = 0; k < 40; ++k) many += " " + put("many/" + std::to_string(k) + ".iff", read_all(a));
    r = run_rastelle(many + " >&-");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "rastelle: standard output: the report could not be written: Bad file descriptor\n");
    for (int k = 0; k < 40; ++k) EXPECT_EQ(read_all(dir + "/many/" + std::to_string(k) + ".iff.bmp"), want) << k;
#endif
}

TEST_F(command_line, binary_output_is_refused_on_a_terminal) {
    if (!posix_shell) GTEST_SKIP() << "pseudo-terminals are POSIX";
    const std::string source = put("pic.iff", make_ilbm(picture_with(16, 4, 11)));
    // Refused before any file is read: a missing one is not even noticed.
    command_result r = run_on_terminal(std::string(RASTELLE_EXE) + " -o - " + dir + "/missing.iff");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "rastelle: standard output is a terminal; the BMP is binary (use -o FILE or a pipe)\r\n");
    if (png_built) {
        r = run_on_terminal(std::string(RASTELLE_EXE) + " --thumbnail 8 -o - " + source);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "rastelle: standard output is a terminal; the PNG is binary (use -o FILE or a pipe)\r\n");
    }
    // Only standard output counts: sent to a file from the terminal, it is written.
    r = run_on_terminal(std::string(RASTELLE_EXE) + " -o - " + source + " > " + dir + "/out.bmp");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(read_all(dir + "/out.bmp").empty());
}

TEST_F(command_line, size_limits_refuse_huge_pictures_before_writing) {
    // 16000 x 16000 x 24 in 50 bytes: without a limit, a 733 MB BMP of black.
    const bytes huge = form({bmhd(16000, 16000, 24, 1), chunk("BODY", {0x81, 0})});
    ASSERT_EQ(huge.size(), 50u);
    const std::string path = put("huge.iff", huge);
    struct limit_case {
        std::string options, reason;
    };
    const limit_case cases[] = {
        {"--max-pixels 100M", "picture over the limit of 104857600 pixels: 16000 x 16000"},
        {"--max-pixels=255999999", "picture over the limit of 255999999 pixels: 16000 x 16000"},
        {"--max-memory 700M", "picture over the memory limit of 734003200 bytes: it needs 768000000"},
        {"--max-memory=732m --max-pixels 1G", "picture over the memory limit of 767557632 bytes: it needs 768000000"},
    };
    for (const limit_case& c : cases) {
        const command_result r = run_rastelle("-q " + c.options + " " + path);
        EXPECT_EQ(r.status, 1) << c.options;
        EXPECT_EQ(r.err, "rastelle: " + path + ": " + c.reason + "\n") << c.options;
        EXPECT_EQ(names(), std::vector<std::string>{"huge.iff"}) << c.options;
    }
    // A picture within the limits converts; a thumbnail has the smaller of each limit.
    const std::string small = put("small.iff", make_ilbm(picture_with(16, 4, 12)));
    EXPECT_EQ(run_rastelle("-q --max-pixels 105 --max-memory 1K " + small).status, 0);
    command_result r = run_rastelle("-q --max-pixels 104 " + small);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "rastelle: " + small + ": picture over the limit of 104 pixels: 21 x 5\n");
    if (png_built) {
        r = run_rastelle("--thumbnail 8 --max-pixels 100 -o " + dir + "/t.png " + small);
        EXPECT_EQ(r.err, "rastelle: " + small + ": picture over the limit of 100 pixels: 21 x 5\n");
        const std::string wide = put("wide.iff", form({bmhd(20000, 14000, 8, 1), chunk("BODY", {0x81, 0})}));
        r = run_rastelle("--thumbnail 8 --max-pixels 1G -o " + dir + "/t.png " + wide);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "rastelle: " + wide + ": picture over the limit of 268435456 pixels: 20000 x 14000\n");
        EXPECT_FALSE(std::filesystem::exists(dir + "/t.png"));
    }
}
