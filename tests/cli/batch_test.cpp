// Runs of many files through the built program: each report named, the closing count,
// the progress line on a terminal, and -r over a tree of folders.
#include <gtest/gtest.h>

#include <filesystem>

#include "program_folder.h"

namespace {

class batch_run : public program_folder {};

ilbm_picture picture(uint32_t seed, picture_kind kind = picture_kind::ilbm) {
    const int planes = kind == picture_kind::pbm ? 8 : 4;
    ilbm_picture p{.width = 13, .height = 3, .planes = planes, .compression = 1, .kind = kind};
    p.pixels = fixture_values(13, 3, 4, seed);
    p.colours = fixture_colours(16);
    return p;
}

}  // namespace

TEST_F(batch_run, progress_on_a_terminal_and_the_closing_count) {
#ifdef _WIN32
    GTEST_SKIP() << "pseudo-terminals are a POSIX feature";
#else
    std::string files;
    for (int k = 0; k < 21; ++k) {
        const std::string name = "p" + std::to_string(k + 10) + ".iff";
        // One that fails, in the middle of the run.
        files += " " + (k == 4 ? put(name, {'G', 'I', 'F', '8', '9', 'a'}) : put(name, make_ilbm(picture(k))));
    }
    command_result r = run_on_terminal(std::string(RASTELLE_EXE) + " -q" + files);
    EXPECT_EQ(r.status, 1);
    const std::string first = "\r[1/21] " + dir + "/p10.iff";
    EXPECT_TRUE(r.out.starts_with(first)) << r.out;
    EXPECT_NE(r.out.find("\r[21/21] " + dir + "/p30.iff"), std::string::npos) << r.out;
    // A message first clears the line; the end leaves nothing of it.
    const std::string blank = "\r" + std::string(first.size() - 1, ' ') + "\r";
    EXPECT_NE(r.out.find(blank + "rastelle: " + dir + "/p14.iff: not an IFF file (a GIF picture)\r\n"),
              std::string::npos)
        << r.out;
    const std::string last = "[21/21] " + dir + "/p30.iff";
    EXPECT_TRUE(r.out.ends_with(last + "\r" + std::string(last.size(), ' ') + "\rrastelle: 1 of 21 files failed\r\n"))
        << r.out;

    // With the report on the terminal, or off a terminal, or with few files: no progress.
    r = run_on_terminal(std::string(RASTELLE_EXE) + files);
    EXPECT_EQ(r.out.find("[1/21]"), std::string::npos);
    EXPECT_EQ(count(r.out, "\r\nFile: "), 21u);
    EXPECT_TRUE(r.out.ends_with("Converted 20 of 21 files; 1 failed\r\nrastelle: 1 of 21 files failed\r\n")) << r.out;
    r = rastelle("-q" + files);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.find('['), std::string::npos);
    // -q and no file: nothing on standard output.
    r = rastelle("-q");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
#endif
}

TEST_F(batch_run, a_tree_converts_every_picture_whatever_its_name) {
    const ilbm_picture a = picture(1), b = picture(2), chunky = picture(3, picture_kind::pbm);
    put("pics/a/title.lbm", make_ilbm(a));
    put("pics/b/title.lbm", make_ilbm(b));
    put("pics/b/deep/SHOUT.LBM", make_ilbm(chunky));
    put("pics/c/first.frame", make_anim(a));
    put("pics/list.iff", make_list(b));
    // Skipped without a word: not IFF, or IFF of another kind.
    put("pics/notes.txt", {'h', 'i', '\n'});
    put("pics/photo.jpg", {0xFF, 0xD8, 0xFF, 0xE0, 0, 0});
    put("pics/sound.iff", group("FORM", "8SVX", {chunk("VHDR", bytes(20, 0)), chunk("BODY", {1, 2})}));
    put("elsewhere/hidden.iff", make_ilbm(a));
#ifndef _WIN32
    // A linked folder is not followed.
    std::filesystem::create_directory_symlink(dir + "/elsewhere", dir + "/pics/linked");
#endif
    const std::string pics = dir + "/pics";
    std::filesystem::create_directory(dir + "/out");
    command_result r = rastelle("-r -d " + dir + "/out " + pics);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> order = {"a/title.lbm", "b/deep/SHOUT.LBM", "b/title.lbm", "c/first.frame",
                                            "list.iff"};
    size_t at = 0;
    for (const std::string& name : order) {
        const size_t next = r.out.find("File: " + pics + "/" + name + "\n", at);
        EXPECT_NE(next, std::string::npos) << name << "\n" << r.out;
        at = next == std::string::npos ? at : next;
        // Each BMP as the file alone gives it, in the mirrored tree.
        ASSERT_EQ(rastelle("-q -o " + dir + "/alone.bmp " + pics + "/" + name).status, 0);
        EXPECT_EQ(read_all(dir + "/out/" + name + ".bmp"), read_all(dir + "/alone.bmp")) << name;
    }
    EXPECT_TRUE(r.out.ends_with("Converted 5 of 5 files; 3 files without a picture skipped\n")) << r.out;
    EXPECT_FALSE(std::filesystem::exists(dir + "/out/linked"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/out/sound.iff.bmp"));

    // Without -d each BMP goes beside its input; a second run skips those BMPs.
    r = rastelle("-q -r " + pics);
    EXPECT_EQ(r.status, 0) << r.err;
    for (const std::string& name : order) EXPECT_TRUE(std::filesystem::exists(pics + "/" + name + ".bmp")) << name;
    EXPECT_FALSE(std::filesystem::exists(dir + "/elsewhere/hidden.iff.bmp"));
    r = rastelle("-r " + pics + "/");
    EXPECT_TRUE(r.out.ends_with("Converted 5 of 5 files; 8 files without a picture skipped\n")) << r.out;
    EXPECT_NE(r.out.find("File: " + pics + "/a/title.lbm\n"), std::string::npos) << r.out;

    // A mirrored folder that cannot be made fails that file alone.
    write_file(dir + "/out2", {});
    std::filesystem::create_directory(dir + "/out3");
    write_file(dir + "/out3/a", {'x'});
    r = rastelle("-q -r -d " + dir + "/out3 " + pics);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("rastelle: " + dir + "/out3/a: could not be made: ")) << r.err;
    EXPECT_TRUE(r.err.ends_with("rastelle: 1 of 5 files failed\n")) << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir + "/out3/b/deep/SHOUT.LBM.bmp"));
    // -o has one output, not a tree.
    EXPECT_EQ(rastelle("-r -o x.bmp " + pics).status, 2);
}
