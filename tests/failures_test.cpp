// What the built program does when things fail: an old BMP survives a failed write, a
// link at the output name is replaced rather than written through, every failure is
// named on standard error, damaged pictures warn, and a terminal gets no raw bytes.
#include <gtest/gtest.h>

#include <filesystem>

#include "program_folder.h"

#ifndef _WIN32
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

// Each test builds its input in memory, puts it in the fixture's folder and runs the built
// executable on it. What counts is seen from outside: exit status, standard output, standard error
// and what the folder holds afterwards. Status 1 goes with a refused or unsaved picture and status
// 0 with a written BMP, even when warnings were printed. The messages are compared as exact text,
// so rewording one in the program means changing it here too.
class failures : public program_folder {};

// The palette has one colour for each value the planes can hold: 2 planes give 1 << 2 = 4 colours,
// 4 planes give 16. The seed is fixed, so two pictures of the same size and depth hold the same
// pixels whatever their compression.
ilbm_picture small_picture(int width, int height, int planes, int compression) {
    ilbm_picture p{.width = width, .height = height, .planes = planes, .compression = compression};
    p.pixels = fixture_values(width, height, planes, 7);
    p.colours = fixture_colours(1 << planes);
    return p;
}

// Deliberately not a BMP: if the program writes even part of its output over this file, the
// comparison with these seven bytes fails.
const bytes old_bmp = {'o', 'l', 'd', ' ', 'b', 'm', 'p'};

}  // namespace

TEST_F(failures, a_failed_write_keeps_the_old_bmp_and_leaves_no_temporary_file) {
    if (!posix_shell) GTEST_SKIP() << "file size limits are set with the POSIX shell's ulimit";
    std::string path = put("pic.iff", make_ilbm(small_picture(200, 100, 4, 1)));  // a 60054-byte BMP
    write_file(path + ".bmp", old_bmp);
    // The limit is set inside the child shell, so the test process keeps its own. It is inherited
    // through exec, which also makes the status the program's own. Eight blocks are a few
    // kilobytes, far less than the BMP, so the write fails partway. Going over the limit also
    // raises SIGXFSZ, which kills a process by default: status 1 and the message need the program
    // to outlive that signal.
    command_result r = run_command("ulimit -f 8 && exec " + std::string(RASTELLE_EXE) + " " + path);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.ends_with("Saving...Error Writing Save File:\nwrite " + path +
                                ".bmp: File too large\n"))
        << r.out;
    EXPECT_EQ(r.err, "rastelle: " + path + ".bmp: could not be written: File too large\n");
    EXPECT_EQ(read_all(path + ".bmp"), old_bmp);
    // The whole folder listing is compared, so a leftover temporary file fails the test under
    // whatever name it has.
    EXPECT_EQ(names(), (std::vector<std::string>{"pic.iff", "pic.iff.bmp"}));
}

TEST_F(failures, a_link_at_the_output_name_is_replaced_and_its_target_kept) {
#ifdef _WIN32
    GTEST_SKIP() << "symbolic links need privileges on Windows";
#else
    std::string path = put("pic.iff", make_ilbm(small_picture(9, 2, 2, 1)));
    std::string victim = put("victim.txt", old_bmp);
    // The target is relative, so it resolves against the link's own folder and leads to the victim
    // file there.
    std::filesystem::create_symlink("victim.txt", path + ".bmp");
    command_result r = run_rastelle(path);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(read_all(victim), old_bmp);
    // is_symlink looks at the link itself, not its target, so this holds only if the name now
    // belongs to a real file.
    EXPECT_FALSE(std::filesystem::is_symlink(path + ".bmp"));
    // A row of 9 pixels takes 27 bytes, padded to 28 because BMP rows are multiples of four; two
    // rows and the 54 bytes of headers make 110.
    EXPECT_EQ(read_all(path + ".bmp").size(), 54u + 28u * 2u);
#endif
}

TEST_F(failures, a_new_bmp_takes_its_mode_from_the_umask) {
#ifdef _WIN32
    GTEST_SKIP() << "no umask on Windows";
#else
    std::string path = put("pic.iff", make_ilbm(small_picture(9, 2, 2, 1)));
    // Each expected mode is 0666 with the mask's bits cleared: 027 takes write from the group and
    // everything from others, leaving 0640. A file made by mkstemp and merely renamed would stay
    // at 0600 and fail all three.
    for (auto [mask, mode] : {std::pair{"022", 0644u}, std::pair{"027", 0640u}, std::pair{"000", 0666u}}) {
        // The BMP of the round before must go first, or its mode could carry over into this one.
        std::filesystem::remove(path + ".bmp");
        command_result r = run_command(std::string("umask ") + mask + " && exec " + RASTELLE_EXE + " " + path);
        EXPECT_EQ(r.status, 0);
        struct stat info {};
        ASSERT_EQ(stat((path + ".bmp").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, mode) << mask;
    }
#endif
}

TEST_F(failures, a_read_only_folder_fails_cleanly) {
#ifdef _WIN32
    GTEST_SKIP() << "folder permissions differ on Windows";
#else
    std::string path = put("pic.iff", make_ilbm(small_picture(9, 2, 2, 1)));
    write_file(path + ".bmp", old_bmp);
    // The BMP itself may be written by anyone: only the folder stands in the way.
    std::filesystem::permissions(path + ".bmp", std::filesystem::perms::all & ~std::filesystem::perms::owner_exec &
                                                    ~std::filesystem::perms::group_exec &
                                                    ~std::filesystem::perms::others_exec);
    // Mode 0555: the folder can be listed and entered, but no name in it can be created, replaced
    // or removed. Read and enter stay open to others because the program may run below as a
    // different user.
    std::filesystem::permissions(dir, std::filesystem::perms::owner_read |
                                          std::filesystem::perms::owner_exec |
                                          std::filesystem::perms::group_read |
                                          std::filesystem::perms::group_exec |
                                          std::filesystem::perms::others_read |
                                          std::filesystem::perms::others_exec);
    // Root writes anywhere: it runs the program as nobody instead, where it can.
    std::string as_user;
    if (geteuid() == 0) {
        as_user = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
        // Two probes, the second tried only if the first fails: --version should end with 0, a run
        // without arguments with 2. If neither does, setpriv is unusable or that user cannot reach
        // the program, and a failure further on would say nothing about the folder.
        if (run_command(as_user + "sh -c 'exec " + RASTELLE_EXE + " --version' >/dev/null 2>&1").status != 0 &&
            run_command(as_user + "sh -c 'exec " + RASTELLE_EXE + "' >/dev/null 2>&1").status != 2) {
            GTEST_SKIP() << "running as root, and the program cannot run as nobody here";
        }
    }
    command_result r = run_command(as_user + RASTELLE_EXE + " " + path);
    EXPECT_EQ(r.status, 1);
    // The message names the BMP the user asked for, so a temporary file's name must not show up
    // here.
    EXPECT_TRUE(r.out.ends_with("Saving...Error Creating Save File:\nopen " + path +
                                ".bmp: Permission denied\n"))
        << r.out;
    EXPECT_EQ(r.err, "rastelle: " + path + ".bmp: could not be created: Permission denied\n");
    EXPECT_EQ(read_all(path + ".bmp"), old_bmp);
#endif
}

TEST_F(failures, every_failure_is_named_on_standard_error) {
    ilbm_picture good = small_picture(9, 2, 2, 1);
    bytes whole = make_ilbm(good);
    // The reason is only the part of the message after the path; the loop adds the program's name,
    // the path and the newline.
    struct failure {
        const char* name;
        bytes file;
        std::string reason;
    };
    // Some numbers in the reasons come from the bytes: 68 65 6C 6C is "hell", the first four bytes
    // of the text file. A CMYK entry takes four bytes, so nine bytes hold 2 colours and one left
    // over. The declared BODY size 0xFFFFFFF0 is 4294967280. The escape character in a group's
    // type must come out as the four characters \x1B, never as the raw byte.
    const failure cases[] = {
        {"jpeg.iff", {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0},
         "not an IFF file (a JPEG picture)"},
        {"text.iff", {'h', 'e', 'l', 'l', 'o', '\n'}, "not an IFF file (it starts with 68 65 6C 6C)"},
        {"empty.iff", {}, "not an IFF file (it is empty)"},
        // Crunched whole: named for the cruncher to undo, whatever the packed file holds.
        {"powerpacker.iff", {'P', 'P', '2', '0', 9, 10, 12, 12, 0x12, 0x34, 0x56, 0x78, 0x00, 0x01, 0x20, 0x08},
         "a PowerPacker-crunched file: decrunch it first"},
        {"xpk.iff", bytes{'X', 'P', 'K', 'F', 0, 0, 0, 60, 'S', 'Q', 'S', 'H', 0, 0, 0, 80} + form({bmhd(9, 2, 2, 1)}),
         "an XPK-crunched file (SQSH): decrunch it first"},
        {"cut.iff", bytes(whole.begin(), whole.begin() + 60), "the file ends before its BODY chunk"},
        // Whole files without a BODY: named for what they hold.
        {"palette.iff", form({bmhd(9, 2, 2, 1), cmap(good.colours), chunk("CRNG", bytes(8, 0))}),
         "a colour map of 4 colours without a picture"},
        {"inks.iff", form({chunk("CMYK", bytes(9, 0))}), "a colour map of 2 colours without a picture"},
        {"one.iff", form({cmap({{1, 2, 3}})}), "a colour map of 1 colour without a picture"},
        {"drawing.iff", group("FORM", "DR2D", {chunk("DRHD", bytes(16, 0)), cmap(good.colours)}),
         "FORM DR2D is not a picture kind Rastelle reads"},
        {"sounds.iff", group("CAT ", "8SVX", {group("FORM", "8SVX", {chunk("VHDR", bytes(20, 0))})}),
         "FORM 8SVX is not a picture kind Rastelle reads"},
        {"escape.iff", group("FORM", std::string_view("\x1B[2J", 4), {}),
         "FORM \\x1B[2J is not a picture kind Rastelle reads"},
        {"empty_anim.iff", group("FORM", "ANIM", {}), "the file ends before its BODY chunk"},
        {"method.iff", form({bmhd(9, 2, 2, 7), cmap(good.colours), chunk("BODY", {1, 2, 3})}),
         "unknown compression 7"},
        {"large.iff", form({bmhd(40000, 40000, 24, 1), chunk("BODY", {0x80})}),
         "picture too large: 40000 x 40000 x 24"},
        {"size.iff", form({bmhd(9, 2, 2, 1), chunk_declared("BODY", 0xFFFFFFF0, {})}),
         "chunk BODY has a size out of range (4294967280 bytes)"},
    };
    for (const failure& f : cases) {
        std::string path = put(f.name, f.file);
        command_result r = run_rastelle(path);
        EXPECT_EQ(r.status, 1) << f.name;
        // Comparing the entire stream also proves that the reason is given once, with no warning
        // beside it.
        EXPECT_EQ(r.err, "rastelle: " + path + ": " + f.reason + "\n") << f.name;
        EXPECT_FALSE(std::filesystem::exists(path + ".bmp")) << f.name;
    }

    // The system's own reasons for files that cannot be opened or read.
    command_result r = run_rastelle(dir + "/nosuch.iff");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "rastelle: " + dir + "/nosuch.iff: No such file or directory\n");
    r = run_rastelle(dir);
    EXPECT_EQ(r.status, 1);
    // Whether a folder fails on opening or on reading, and with what words, depends on the system,
    // so only the start of the message and its single line are fixed.
    EXPECT_TRUE(r.err.starts_with("rastelle: " + dir + ": ")) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);

    // A clean picture says nothing there.
    r = run_rastelle(put("good.iff", whole));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

TEST_F(failures, damaged_pictures_convert_with_a_warning) {
    ilbm_picture p = small_picture(16, 20, 4, 1);
    bytes packed = make_ilbm(p);
    // Packs the same rows again to learn the BODY's length, which the expected warning must state.
    // A row of 16 pixels is 2 bytes in each plane.
    const size_t body_size = byterun1(planar_rows(p.pixels, 16, 20, 4), 2).size();
    ilbm_picture plain_picture = small_picture(16, 20, 4, 0);
    bytes plain = make_ilbm(plain_picture);
    // An uncompressed BODY that says it is short of the picture: 100 of 160 bytes.
    bytes short_plain = form({bmhd(16, 20, 4, 0), cmap(p.colours), chunk("BODY", bytes(100, 0x55))});
    // Line 1's record claims 3 small changes and holds 1.
    bytes pchg_data = be16(0) + be16(1) + be16(0) + be16(2) + be16(1) + be16(0) + be16(15) +
                      be16(3) + be32(3) + be32(0x40000000) + bytes{3, 0} + be16(0x1F00);
    ilbm_picture changed = small_picture(16, 4, 4, 1);
    changed.extra = {chunk("PCHG", pchg_data)};
    // Vertical runs whose plane 1 asks for 60000 words of a plane of 3.
    bytes overrun = form({bmhd(16, 3, 2, 2), cmap(p.colours),
                          chunk("BODY", chunk("VDAT", be16(3) + bytes{0x03} + be16(0x5555)) +
                                            chunk("VDAT", be16(3) + bytes{0x01} + be16(60000) + be16(0x1234)))});
    // An empty second warning means that one more is expected but its numbers are not predicted:
    // how much a cut stream unpacks to depends on where the cut falls among its packets.
    struct damage {
        const char* name;
        bytes file;
        std::vector<std::string> warnings;
    };
    // The packed file loses 40 bytes of data, plus the pad byte if the BODY's length is odd. The
    // plain BODY is 2 bytes x 4 planes x 20 rows = 160, so cutting 60 leaves 100. The short one
    // declares its 100 bytes honestly, so it gets no warning about the file's end. Planes count
    // from 0: the second VDAT is plane 1.
    const damage cases[] = {
        {"packed_cut.iff", bytes(packed.begin(), packed.end() - static_cast<long>(body_size % 2) - 40),
         {"the file ends " + std::to_string(body_size - 40) + " bytes into a BODY of " +
              std::to_string(body_size) + " bytes",
          ""}},
        // Zeros stand for the missing bytes, which the second warning does not count.
        {"plain_cut.iff", bytes(plain.begin(), plain.end() - 60),
         {"the file ends 100 bytes into a BODY of 160 bytes",
          "the unpacked data filled 100 of the 160 bytes the picture needs"}},
        {"plain_short.iff", short_plain, {"the unpacked data filled 100 of the 160 bytes the picture needs"}},
        {"pchg.iff", make_ilbm(changed), {"the PCHG chunk claims more palette changes than its 28 bytes hold"}},
        {"vdat.iff", overrun, {"the VDAT chunk of plane 1 holds more words than the plane"}},
    };
    for (const damage& d : cases) {
        std::string path = put(d.name, d.file);
        command_result r = run_rastelle(path);
        EXPECT_EQ(r.status, 0) << d.name;
        EXPECT_TRUE(std::filesystem::exists(path + ".bmp")) << d.name;
        std::string want;
        for (const std::string& w : d.warnings) {
            if (!w.empty()) want += "rastelle: " + path + ": warning: " + w + "\n";
        }
        // Here only the first warning is matched in full; the second is found by its opening
        // words, and the line count rules out a third.
        if (d.warnings.size() == 2 && d.warnings[1].empty()) {
            // A cut ByteRun1 stream also leaves the picture short of data.
            EXPECT_TRUE(r.err.starts_with(want)) << d.name << "\n" << r.err;
            EXPECT_NE(r.err.find("warning: the unpacked data filled "), std::string::npos) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
        } else {
            EXPECT_EQ(r.err, want) << d.name;
        }
    }
}

TEST_F(failures, a_terminal_sees_no_raw_bytes_and_gets_a_last_newline) {
#ifdef _WIN32
    GTEST_SKIP() << "pseudo-terminals are a POSIX feature";
#else
    ilbm_picture p = small_picture(9, 2, 2, 1);
    // The chunk's name is the terminal sequence that clears the screen, so printing it raw would
    // act on the terminal.
    p.extra = {chunk(std::string_view("\x1B[2J", 4), {1, 2})};
    std::string path = put("escape.iff", make_ilbm(p));
    int terminal = -1;
    // The child gets the pseudo-terminal as its standard input, output and error, so both output
    // streams arrive mixed in what is read below.
    pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        execl("/bin/sh", "sh", "-c", (std::string(RASTELLE_EXE) + " " + path).c_str(), nullptr);
        // Reached only if the shell could not be started. _exit keeps the child from running the
        // test program's exit handlers or flushing its copied buffers.
        _exit(127);
    }
    std::string seen;
    char buffer[4096];
    // Reading goes on until the child's side closes, which shows as 0 or, on Linux, as an error;
    // both end the loop. It must come before waitpid: a child blocked on a full terminal buffer
    // would never exit.
    ssize_t n = 0;
    while ((n = read(terminal, buffer, sizeof buffer)) > 0) seen.append(buffer, static_cast<size_t>(n));
    int status = 0;
    waitpid(child, &status, 0);
    close(terminal);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(seen.find('\x1B'), std::string::npos) << seen;
    EXPECT_NE(seen.find("Unknown Chunk!  \\x1B[2J"), std::string::npos) << seen;
    // The terminal driver turns the program's newline into \r\n. That last newline is written for
    // terminals only: the run below, with its output captured, ends right after the dots.
    EXPECT_TRUE(seen.ends_with("Saving...\r\n")) << seen;

    // Off a terminal the bytes are the file's own.
    command_result r = run_rastelle(path);
    EXPECT_NE(r.out.find("Unknown Chunk!  \x1B[2J\n"), std::string::npos);
    EXPECT_TRUE(r.out.ends_with("Saving..."));
#endif
}
