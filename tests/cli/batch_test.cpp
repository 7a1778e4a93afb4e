// Runs of many files through the built program: each report named, the closing count,
// the progress line on a terminal, -r over a tree of folders, and palette files skipped.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>

#ifndef _WIN32
#include <unistd.h>
#endif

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
    EXPECT_TRUE(r.out.ends_with(last + "\r" + std::string(last.size(), ' ') + "\rrastelle: 1 of 21 pictures failed\r\n"))
        << r.out;

    // With the report on the terminal, or off a terminal, or with few files: no progress.
    r = run_on_terminal(std::string(RASTELLE_EXE) + files);
    EXPECT_EQ(r.out.find("[1/21]"), std::string::npos);
    EXPECT_EQ(count(r.out, "\r\nFile: "), 21u);
    EXPECT_TRUE(r.out.ends_with("Converted 20 of 21 pictures; 1 failed\r\nrastelle: 1 of 21 pictures failed\r\n")) << r.out;
    r = run_rastelle("-q" + files);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.find('['), std::string::npos);
    // -q and no file: nothing on standard output.
    r = run_rastelle("-q");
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
    command_result r = run_rastelle("-r -d " + dir + "/out " + pics);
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
        ASSERT_EQ(run_rastelle("-q -o " + dir + "/alone.bmp " + pics + "/" + name).status, 0);
        EXPECT_EQ(read_all(dir + "/out/" + name + ".bmp"), read_all(dir + "/alone.bmp")) << name;
    }
    // The skipped counted by kind, the link too where there is one.
    const auto skipped = [](int not_iff) {
        const std::string files = std::to_string(not_iff) + " files not IFF";
#ifdef _WIN32
        return "1 other IFF file (FORM 8SVX) and " + files + " skipped\n";
#else
        return "1 other IFF file (FORM 8SVX), " + files + " and 1 symbolic link skipped\n";
#endif
    };
    EXPECT_TRUE(r.out.ends_with("Converted 5 of 5 pictures; " + skipped(2))) << r.out;
    EXPECT_FALSE(std::filesystem::exists(dir + "/out/linked"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/out/sound.iff.bmp"));

    // Without -d each BMP goes beside its input; a second run skips those BMPs.
    r = run_rastelle("-q -r " + pics);
    EXPECT_EQ(r.status, 0) << r.err;
    for (const std::string& name : order) EXPECT_TRUE(std::filesystem::exists(pics + "/" + name + ".bmp")) << name;
    EXPECT_FALSE(std::filesystem::exists(dir + "/elsewhere/hidden.iff.bmp"));
    r = run_rastelle("-r " + pics + "/");
    // The BMPs are files not IFF now.
    EXPECT_TRUE(r.out.ends_with("Converted 5 of 5 pictures; " + skipped(7))) << r.out;
    EXPECT_NE(r.out.find("File: " + pics + "/a/title.lbm\n"), std::string::npos) << r.out;

    // A mirrored folder that cannot be made fails that file alone.
    write_file(dir + "/out2", {});
    std::filesystem::create_directory(dir + "/out3");
    write_file(dir + "/out3/a", {'x'});
    r = run_rastelle("-q -r -d " + dir + "/out3 " + pics);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("rastelle: " + dir + "/out3/a: could not be made: ")) << r.err;
    EXPECT_TRUE(r.err.ends_with("rastelle: 1 of 5 pictures failed\n")) << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir + "/out3/b/deep/SHOUT.LBM.bmp"));
    // -o has one output, not a tree.
    EXPECT_EQ(run_rastelle("-r -o x.bmp " + pics).status, 2);
}

TEST_F(batch_run, palette_files_and_what_else_a_folder_holds_are_counted_by_kind) {
    const bytes palette = form({cmap(fixture_colours(4))});
    const bytes pic = make_ilbm(picture(1));
    put("game/pics/ship.lbm", make_ilbm(picture(2)));
    put("game/pics/title.lbm", pic);
    // Cut after its header: a picture that fails, beside the skipped files.
    put("game/pics/torn.lbm", bytes(pic.begin(), pic.begin() + 40));
    put("game/pals/level1.pal", palette);
    put("game/pals/level2.pal", palette);
    // Other kinds are named in order of first appearance, three at most.
    put("game/drawing.dr2d", group("FORM", "DR2D", {chunk("DRHD", bytes(16, 0))}));
    const bytes sound = group("FORM", "8SVX", {chunk("VHDR", bytes(20, 0)), chunk("BODY", {1, 2})});
    put("game/sfx/boom.iff", sound);
    put("game/sfx/zap.iff", sound);
    put("game/tune.smus", group("FORM", "SMUS", {chunk("SHDR", bytes(4, 0))}));
    put("game/words.ftxt", group("FORM", "FTXT", {chunk("CHRS", {'h', 'i'})}));
    put("game/readme.txt", {'h', 'i', '\n'});
    std::string last_kinds = " and 1 file not IFF";
#ifndef _WIN32
    // A link to a picture is not converted either: it is counted.
    std::filesystem::create_symlink(dir + "/game/pics/title.lbm", dir + "/game/link.lbm");
    last_kinds = ", 1 file not IFF and 1 symbolic link";
    // Root reads a folder whatever its mode; a tree nested past the walk's depth is not
    // read either, for everyone.
    const bool by_mode = geteuid() != 0;
#else
    const bool by_mode = false;
#endif
    std::string unread = dir + "/game/locked";
    if (by_mode) {
        std::filesystem::create_directories(unread + "/inner");
        write_file(unread + "/inner/hidden.lbm", pic);
        std::filesystem::permissions(unread, std::filesystem::perms::none);
    } else {
        std::cout << "running as root (or on Windows): a folder too deep stands for an unreadable one\n";
        std::string deep = dir + "/game/deep";
        for (int depth = 3; depth <= 70; ++depth) {
            deep += "/d";
            if (depth == 65) unread = deep;  // the first the walk leaves
        }
        std::filesystem::create_directories(deep);
        write_file(deep + "/hidden.lbm", pic);
    }
    command_result r = run_rastelle("-r " + dir + "/game");
    if (by_mode) std::filesystem::permissions(dir + "/game/locked", std::filesystem::perms::owner_all);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.ends_with("Converted 2 of 3 pictures; 1 failed; 2 palette files, 5 other IFF files (FORM DR2D, "
                                "8SVX, SMUS, ...)" +
                                last_kinds + " skipped; 1 folder not read\n"))
        << r.out;
    // Each palette file's report says what was read, and nothing goes to standard error.
    EXPECT_NE(r.out.find("File: " + dir + "/game/pals/level2.pal\nLoading Colour Map\n"), std::string::npos) << r.out;
    const std::string why = by_mode ? "Permission denied" : "folders nested too deep, not entered";
    EXPECT_EQ(r.err, "rastelle: " + unread + ": " + why + "\nrastelle: " + dir +
                         "/game/pics/torn.lbm: the file ends before its BODY chunk\n"
                         "rastelle: 1 of 3 pictures failed; 1 folder not read\n");
    EXPECT_TRUE(std::filesystem::exists(dir + "/game/pics/title.lbm.bmp"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/game/pals/level1.pal.bmp"));

    // Among files named on the command line a palette file is skipped; named alone it fails.
    const std::string pal = dir + "/game/pals/level1.pal";
    r = run_rastelle(pal + " " + dir + "/game/pics/ship.lbm");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out.ends_with("Converted 1 of 1 picture; 1 palette file skipped\n")) << r.out;
    r = run_rastelle(pal);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "rastelle: " + pal + ": a colour map of 4 colours without a picture\n");
}

// An XPK file whose copy of its first unpacked bytes shows a picture is tried, and fails
// naming the cruncher to undo; one that shows something else is skipped as any file that
// is not IFF. A PowerPacker file, which tells nothing of what it holds, is counted as
// crunched; named alone, it fails by name.
TEST_F(batch_run, crunched_files_fail_by_name_or_are_counted) {
    const bytes pic = make_ilbm(picture(3));
    // XPK's header keeps the unpacked file's first 16 bytes at 16.
    const auto xpk = [](const bytes& unpacked) {
        return bytes{'X', 'P', 'K', 'F', 0, 0, 0, 60, 'S', 'Q', 'S', 'H', 0, 0, 0, 80} +
               bytes(unpacked.begin(), unpacked.begin() + 16) + bytes(40, 0x55);
    };
    put("disk/pic.iff", pic);
    put("disk/packed.iff", bytes{'P', 'P', '2', '0', 9, 10, 12, 13} + bytes(24, 0x42));
    put("disk/squashed.ilbm", xpk(pic));
    put("disk/sound.8svx", xpk(group("FORM", "8SVX", {chunk("VHDR", bytes(20, 0))})));
    const command_result r = run_rastelle("-r " + dir + "/disk");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.ends_with("Converted 1 of 2 pictures; 1 failed; 1 crunched file and 1 file not IFF skipped\n"))
        << r.out;
    EXPECT_EQ(r.err, "rastelle: " + dir + "/disk/squashed.ilbm: an XPK-crunched file (SQSH): decrunch it first\n" +
                         "rastelle: 1 of 2 pictures failed\n");
    const command_result alone = run_rastelle(dir + "/disk/packed.iff");
    EXPECT_EQ(alone.status, 1);
    EXPECT_NE(alone.out.find("Not an IFF file so aborting!\n"), std::string::npos) << alone.out;
    EXPECT_EQ(alone.err, "rastelle: " + dir + "/disk/packed.iff: a PowerPacker-crunched file: decrunch it first\n");
}
