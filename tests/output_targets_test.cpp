// Where the built program may write and where it must not: devices, FIFOs and links to
// them are written through, the input and read-only files are refused; files that are
// not IFF are refused on their first bytes; an interrupted run leaves no temporary file;
// names and pictures without pixels on the console.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "program_folder.h"

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

class output_targets : public program_folder {
  protected:
    // The temporary files, whose names start with a dot.
    std::vector<std::string> hidden_names() const {
        std::vector<std::string> out;
        for (const std::string& name : names()) {
            if (name.starts_with(".")) out.push_back(name);
        }
        return out;
    }
};

ilbm_picture picture(int width, int height) {
    ilbm_picture p{.width = width, .height = height, .planes = 4, .compression = 1};
    p.pixels = fixture_values(width, height, 4, 11);
    p.colours = fixture_colours(16);
    return p;
}

#ifndef _WIN32
// 2048 x 2048, 24 planes of zero rows: a 12 MiB BMP from a few hundred bytes packed.
bytes big_zero_picture() {
    bytes body;
    for (int row = 0; row < 2048 * 24; ++row) body.insert(body.end(), {0x81, 0, 0x81, 0});
    return form({bmhd(2048, 2048, 24, 1), chunk("BODY", body)});
}

// Reads a FIFO to its end on a thread of its own, as a waiting reader does.
struct fifo_reader {
    bytes got;
    std::thread thread;
    explicit fifo_reader(const std::string& path) {
        thread = std::thread([this, path] { got = read_all(path); });
    }
    ~fifo_reader() {
        if (thread.joinable()) thread.join();
    }
    const bytes& wait() {
        thread.join();
        return got;
    }
};
#endif

}  // namespace

TEST_F(output_targets, each_kind_of_output_is_written_through_refused_or_replaced) {
#ifdef _WIN32
    GTEST_SKIP() << "FIFOs, device nodes, links and modes are POSIX features";
#else
    const std::string source = put("pic.iff", make_ilbm(picture(21, 5)));
    ASSERT_EQ(run_rastelle("-q -o " + dir + "/want.bmp " + source).status, 0);
    const bytes want = read_all(dir + "/want.bmp");
    const bytes source_bytes = read_all(source);
    const bytes old = {'o', 'l', 'd'};
    const bool is_root = geteuid() == 0;

    struct target {
        const char* name;
        std::function<bool(const std::string&)> make;  // false: cannot be made here
        int status;
        std::string err;  // with NAME for the output's path
        std::function<void(const std::string&)> check;
        bool fifo_reader = false;
    };
    auto fifo = [](const std::string& at) { return mkfifo(at.c_str(), 0666) == 0; };
    auto is_fifo = [](const std::string& at) {
        struct stat info {};
        EXPECT_EQ(lstat(at.c_str(), &info), 0);
        EXPECT_TRUE(S_ISFIFO(info.st_mode)) << at;
    };
    const target targets[] = {
        {"a FIFO with a reader", fifo, 0, "", is_fifo, true},
        {"a device node",
         [](const std::string& at) { return mknod(at.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; }, 0, "",
         [](const std::string& at) {
             struct stat info {};
             ASSERT_EQ(lstat(at.c_str(), &info), 0);
             EXPECT_TRUE(S_ISCHR(info.st_mode));
             EXPECT_EQ(info.st_rdev, makedev(1, 3));
         }},
        {"a link to a FIFO",
         [&](const std::string& at) { return fifo(at + ".fifo") && symlink((at + ".fifo").c_str(), at.c_str()) == 0; },
         0, "",
         [&](const std::string& at) {
             EXPECT_TRUE(std::filesystem::is_symlink(at));
             is_fifo(at + ".fifo");
         },
         true},
        {"a read-only file",
         [&](const std::string& at) {
             write_file(at, old);
             return chmod(at.c_str(), 0444) == 0;
         },
         1, "rastelle: NAME: is read-only, not replaced\n",
         [&](const std::string& at) { EXPECT_EQ(read_all(at), old); }},
        {"a link to a regular file, replaced",
         [&](const std::string& at) {
             write_file(at + ".target", old);
             return symlink((at + ".target").c_str(), at.c_str()) == 0;
         },
         0, "",
         [&](const std::string& at) {
             EXPECT_FALSE(std::filesystem::is_symlink(at));
             EXPECT_EQ(read_all(at), want);
             EXPECT_EQ(read_all(at + ".target"), old);
         }},
    };
    int k = 0;
    for (const target& t : targets) {
        const std::string at = dir + "/out" + std::to_string(k++);
        if (!t.make(at)) {
            if (!is_root) continue;  // device nodes need privileges
            ADD_FAILURE() << t.name << " could not be made";
            continue;
        }
        std::unique_ptr<fifo_reader> reader;
        if (t.fifo_reader) reader = std::make_unique<fifo_reader>(at);
        command_result r = run_rastelle("-q -o " + at + " " + source);
        EXPECT_EQ(r.status, t.status) << t.name << "\n" << r.err;
        std::string err = t.err;
        if (const size_t name = err.find("NAME"); name != std::string::npos) err.replace(name, 4, at);
        EXPECT_EQ(r.err, err) << t.name;
        if (reader) EXPECT_EQ(reader->wait(), want) << t.name;
        t.check(at);
        EXPECT_EQ(hidden_names(), std::vector<std::string>{}) << t.name;
    }

    // The input itself, under its own name or another, is refused before anything is
    // written.
    ASSERT_EQ(link(source.c_str(), (dir + "/hard.iff").c_str()), 0);
    for (const std::string& output : {source, dir + "/hard.iff"}) {
        command_result r = run_rastelle("-o " + output + " " + source);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "rastelle: " + source + ": the output would replace the input\n");
        EXPECT_EQ(read_all(source), source_bytes);
    }
    // Beside its input, as part of a batch, the refusal is one file's failure.
    write_file(dir + "/ro.iff", source_bytes);
    write_file(dir + "/ro.iff.bmp", old);
    ASSERT_EQ(chmod((dir + "/ro.iff.bmp").c_str(), 0444), 0);
    command_result r = run_rastelle("-q " + dir + "/ro.iff " + source);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "rastelle: " + dir + "/ro.iff.bmp: is read-only, not replaced\nrastelle: 1 of 2 pictures failed\n");
    EXPECT_EQ(read_all(source + ".bmp"), want);
#endif
}

TEST_F(output_targets, a_large_file_that_is_not_iff_is_refused_on_its_first_bytes) {
#ifdef _WIN32
    GTEST_SKIP() << "the child's resource use is measured with POSIX calls";
#else
    // 64 MiB of zeros that take no disk: read whole, the run would take 64 MiB of memory.
    const std::string zeros = dir + "/zeros.iff";
    {
        std::ofstream(zeros, std::ios::binary).close();
        std::filesystem::resize_file(zeros, std::uintmax_t{64} << 20);
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execl("/bin/sh", "sh", "-c", (std::string("exec ") + RASTELLE_EXE + " " + zeros + " 2>" + dir + "/err").c_str(),
              nullptr);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    ASSERT_EQ(wait4(child, &status, 0, &usage), child);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // Not a speed check (a loaded machine is slow): reading the whole endless device below
    // would never end, and 64 MiB of zeros would show in the memory.
    EXPECT_LT(seconds, 30.0);
#if !defined(RASTELLE_SANITIZED) && !defined(RASTELLE_EMULATED)
    EXPECT_LT(usage.ru_maxrss, 10 * 1024) << "KiB";  // the sanitizers and emulators take more themselves
#endif
    const bytes err = read_all(dir + "/err");
    EXPECT_EQ(std::string(err.begin(), err.end()), "rastelle: " + zeros + ": not an IFF file (it starts with 00 00 00 00)\n");
    // An endless device is the same.
    command_result r = run_rastelle("/dev/zero");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "rastelle: /dev/zero: not an IFF file (it starts with 00 00 00 00)\n");
    EXPECT_TRUE(r.out.ends_with("-\nNot an IFF file so aborting!\n")) << r.out;
#endif
}

TEST_F(output_targets, sigquit_removes_the_temporary_file) {
#ifdef _WIN32
    GTEST_SKIP() << "signals are a POSIX feature";
#else
    // A picture whose BMP takes long enough to write to be caught in the middle.
    const std::string source = put("big.iff", big_zero_picture());
    bool caught = false;
    for (int attempt = 0; attempt < 20 && !caught; ++attempt) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const rlimit no_core{0, 0};
            setrlimit(RLIMIT_CORE, &no_core);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execl("/bin/sh", "sh", "-c", (std::string("exec ") + RASTELLE_EXE + " " + source).c_str(), nullptr);
            _exit(127);
        }
        // Signalled as soon as the temporary file shows.
        bool seen = false;
        int status = 0;
        while (!seen && waitpid(child, &status, WNOHANG) == 0) {
            seen = !hidden_names().empty();
            if (seen) kill(child, SIGQUIT);
        }
        if (seen) waitpid(child, &status, 0);
        if (seen && WIFSIGNALED(status)) {
            caught = true;
            EXPECT_EQ(WTERMSIG(status), SIGQUIT);
            EXPECT_EQ(hidden_names(), std::vector<std::string>{});
            EXPECT_FALSE(std::filesystem::exists(source + ".bmp"));
        }
        std::filesystem::remove(source + ".bmp");
    }
    EXPECT_TRUE(caught) << "the run was never caught while writing";
#endif
}

TEST_F(output_targets, a_file_cut_short_by_a_size_limit_keeps_the_old_one_and_the_report_s_order) {
#ifdef _WIN32
    GTEST_SKIP() << "file size limits are a POSIX feature";
#else
    // A 12 MiB BMP, written where its rows go, and a PNG of 12 KiB.
    const std::string source = put("big.iff", big_zero_picture());
    std::vector<std::string> outputs = {source + ".bmp"};
#ifdef RASTELLE_WITH_PNG
    outputs.push_back(source + ".png");
#endif
    for (const std::string& old : outputs) {
        put(std::filesystem::path(old).filename().string(), {'o', 'l', 'd'});
        // At most 4 KiB a file, and the signal for passing it ignored: writes fail instead.
        const command_result r = run_command("(trap '' XFSZ; ulimit -f 4; " + std::string(RASTELLE_EXE) + " -o " +
                                             old + " " + source + ")");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "rastelle: " + old + ": could not be written: File too large\n");
        const size_t unpacked = r.out.find("Uncompressed bytes");
        const size_t saving = r.out.find("Saving as");
        ASSERT_NE(unpacked, std::string::npos) << r.out;
        EXPECT_LT(unpacked, saving) << r.out;
        EXPECT_TRUE(r.out.ends_with("Error Writing Save File:\nwrite " + old + ": File too large\n")) << r.out;
        EXPECT_EQ(read_all(old), (bytes{'o', 'l', 'd'}));
        EXPECT_EQ(hidden_names(), std::vector<std::string>{});
    }

    // Unlimited, the file (written where its rows go) holds what standard output (written in
    // order) gets.
    command_result r = run_rastelle("-q " + source);
    EXPECT_EQ(r.status, 0);
    r = run_rastelle("-q -o - " + source + " > " + source + ".stdout.bmp");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_all(source + ".bmp"), read_all(source + ".stdout.bmp"));
    EXPECT_EQ(read_all(source + ".bmp").size(), size_t{54 + 2048 * 2048 * 3});
#endif
}

TEST_F(output_targets, a_picture_without_pixels_warns) {
    for (const bytes& file : {form({chunk("BODY", {})}), form({bmhd(0, 0, 4, 0), chunk("BODY", {})}),
                              form({bmhd(320, 0, 4, 0), chunk("BODY", {})})}) {
        const std::string path = put("empty.iff", file);
        command_result r = run_rastelle(path);
        EXPECT_EQ(r.status, 0);
        const int64_t width = file.size() > 20 ? (file[20] << 8 | file[21]) : 0;
        EXPECT_EQ(r.err, "rastelle: " + path + ": warning: the picture has no pixels (" + std::to_string(width) +
                             " x 0); viewers will not open the BMP\n");
        EXPECT_EQ(read_all(path + ".bmp").size(), 54u);
    }
}

TEST_F(output_targets, names_on_a_terminal_and_standard_output_in_messages) {
#ifdef _WIN32
    GTEST_SKIP() << "pseudo-terminals are a POSIX feature";
#else
    const std::string source = put("pic.iff", make_ilbm(picture(9, 2)));
    const std::string odd = dir + "/a\x1B[2Jb.bmp";
    command_result r = run_on_terminal(std::string(RASTELLE_EXE) + " -o '" + odd + "' " + source);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find('\x1B'), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Saving as  " + dir + "/a\\x1B[2Jb.bmp ...\r\n"), std::string::npos) << r.out;
    EXPECT_TRUE(std::filesystem::exists(odd));
    // Off a terminal the name is as given.
    r = run_rastelle("-o '" + odd + "' " + source);
    EXPECT_NE(r.out.find("Saving as  " + odd + " ..."), std::string::npos);

    r = run_rastelle("-o - " + source + " >/dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "rastelle: standard output: could not be written: No space left on device\n");
#endif
}
