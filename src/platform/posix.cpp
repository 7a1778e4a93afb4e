// The system layer on Linux, macOS and other POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform.h"
#include "read_whole.h"

namespace {

constexpr size_t huge_page_bytes = size_t{2} << 20;

size_t to_huge_page(size_t bytes) {
    return (bytes + huge_page_bytes - 1) / huge_page_bytes * huge_page_bytes;
}

std::string reason_of(int error) { return std::strerror(error); }

// The temporary output file being written, for the signal handler to remove: an
// interrupted run must not leave it behind.
char pending_output[4096];
volatile std::sig_atomic_t output_pending = 0;

// While the program holds them, the signals that ask a run to stop wait for it to reach a
// place where what it wrote is whole; a second one ends the run at once. A hung-up
// terminal (SIGHUP) is not asked: nobody waits for the report.
volatile std::sig_atomic_t holding_stop = 0;
volatile std::sig_atomic_t held_signal = 0;

void remove_pending_output(int signal_number) {
    if (holding_stop && held_signal == 0 && signal_number != SIGHUP) {
        held_signal = signal_number;
        return;
    }
    if (output_pending) unlink(pending_output);
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

void set_pending_output(const std::string& path) {
    output_pending = 0;
    if (path.size() >= sizeof pending_output) return;
    std::memcpy(pending_output, path.c_str(), path.size() + 1);
    output_pending = 1;
}

}  // namespace

void* allocate_zeroed(void*, size_t bytes) {
    if (bytes < huge_page_bytes) return std::calloc(bytes + 1, 1);
    const size_t rounded = to_huge_page(bytes);
    const size_t span = rounded + huge_page_bytes;
    void* start = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED) return nullptr;
    // Keep the 2 MiB-aligned part, give back the rest.
    const auto address = reinterpret_cast<uintptr_t>(start);
    const uintptr_t aligned = to_huge_page(address);
    if (aligned > address) munmap(start, aligned - address);
    const size_t tail = span - (aligned - address) - rounded;
    if (tail > 0) munmap(reinterpret_cast<void*>(aligned + rounded), tail);
#ifdef MADV_HUGEPAGE
    madvise(reinterpret_cast<void*>(aligned), rounded, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<void*>(aligned);
}

void release_zeroed(void*, void* block, size_t bytes) {
    if (block == nullptr) return;
    if (bytes < huge_page_bytes) {
        std::free(block);
    } else {
        munmap(block, to_huge_page(bytes));
    }
}

void keep_freed_memory() {
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
}

void prepare_process() {
    // Started with standard input, output or error closed, the first files opened would
    // take their descriptors and get the report or the messages in their bytes. They get
    // /dev/null read-only instead: nothing is read from it, and a write there still fails,
    // so a report that cannot be written is still said so.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            const int null = open("/dev/null", O_RDONLY);
            if (null >= 0 && null != fd) {
                dup2(null, fd);
                close(null);
            }
        }
    }
    // Past a file size limit a write should fail and be reported, not kill the run
    // and leave a truncated BMP behind.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);  // a closed pipe is a failed write (EPIPE) to report
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        if (std::signal(signal_number, remove_pending_output) == SIG_IGN) {
            std::signal(signal_number, SIG_IGN);  // ignored by whoever started us: keep it so
        }
    }
}

void hold_stop_signals(bool hold) { holding_stop = hold ? 1 : 0; }

int stop_requested() { return held_signal; }

void end_by_signal(int signal_number) {
    if (output_pending) unlink(pending_output);
    std::fflush(stdout);
    // Ended by the signal itself, as an unhandled one would: the shell sees 128 + its
    // number, and a script's loop stops as it does for any program stopped so.
    std::signal(signal_number, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal_number);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    std::raise(signal_number);
    std::_Exit(128 + signal_number);
}

bool stdout_is_terminal() { return isatty(STDOUT_FILENO) == 1; }

bool stderr_is_terminal() { return isatty(STDERR_FILENO) == 1; }

output_check check_output(const std::string& name, const std::string& input) {
    struct stat out_info {};
    if (name == "-" || lstat(name.c_str(), &out_info) != 0) return output_check::fine;
    struct stat in_info {};
    const int in = input == "-" ? fstat(STDIN_FILENO, &in_info) : stat(input.c_str(), &in_info);
    // A link at the output name is replaced, not followed, unless it leads to what is
    // written through: then its target is what gets the bytes.
    struct stat target = out_info;
    if (S_ISLNK(out_info.st_mode) && (stat(name.c_str(), &target) != 0 || S_ISREG(target.st_mode))) {
        target = out_info;
    }
    if (in == 0 && target.st_dev == in_info.st_dev && target.st_ino == in_info.st_ino) {
        return output_check::same_as_input;
    }
    // A file without any write permission is protected even from root, whom access()
    // lets write anything: someone made it read-only on purpose.
    if (S_ISREG(out_info.st_mode) && (access(name.c_str(), W_OK) != 0 || (out_info.st_mode & 0222) == 0)) {
        return output_check::read_only;
    }
    return output_check::fine;
}

bool path_exists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

bool is_folder(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool make_folder(const std::string& path, std::string& reason) {
    if (mkdir(path.c_str(), 0777) == 0 || (errno == EEXIST && is_folder(path))) return true;
    reason = reason_of(errno);
    return false;
}

bool list_folder(const std::string& path, std::vector<folder_entry>& entries, std::string& reason) {
    DIR* folder = opendir(path.c_str());
    if (folder == nullptr) {
        reason = reason_of(errno);
        return false;
    }
    const int fd = dirfd(folder);
    while (true) {
        errno = 0;
        const dirent* entry = readdir(folder);
        if (entry == nullptr) break;
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        // The entry itself, links not followed.
        struct stat info {};
        entry_kind kind = entry_kind::other;
        if (fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISREG(info.st_mode)) kind = entry_kind::file;
            if (S_ISDIR(info.st_mode)) kind = entry_kind::folder;
            if (S_ISLNK(info.st_mode)) kind = entry_kind::link;
        }
        entries.push_back({.name = name, .kind = kind});
    }
    const int error = errno;
    closedir(folder);
    if (error == 0) return true;
    reason = reason_of(error);
    return false;
}

file_pieces::~file_pieces() {
    if (handle >= 0) close(handle);
}

bool open_pieces(const std::string& path, file_pieces& file) {
    file.handle = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    return file.handle >= 0;
}

size_t read_piece(const file_pieces& file, int64_t offset, std::span<uint8_t> into) {
    size_t got = 0;
    while (got < into.size()) {
        const ssize_t n = pread(file.handle, into.data() + got, into.size() - got, static_cast<off_t>(offset) +
                                static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    return got;
}

std::vector<std::string> command_line(int argc, char** argv) { return {argv, argv + argc}; }

input_status read_input(const std::string& path, byte_buffer& file, std::string& reason) {
    const bool standard = path == "-";
    int fd = standard ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        reason = reason_of(errno);
        return input_status::not_opened;
    }
    auto read_some = [fd](uint8_t* to, size_t count) {
        ssize_t n = 0;
        do n = read(fd, to, count);
        while (n < 0 && errno == EINTR);
        return n;
    };
    struct stat info {};
    std::optional<size_t> known_size;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) known_size = static_cast<size_t>(info.st_size);
    errno = 0;
    const bool ok = read_whole(read_some, known_size, file);
    if (!ok) reason = reason_of(errno != 0 ? errno : ENOMEM);
    if (!standard) close(fd);
    return ok ? input_status::read : input_status::not_read;
}

bool create_output(const std::string& name, output_file& out, std::string& reason) {
    out = {.handle = -1, .name = name, .temporary = {}, .through = false};
    if (name == "-") {
        std::fflush(stdout);
        out.handle = STDOUT_FILENO;
        return true;
    }
    struct stat info {};
    if (lstat(name.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            reason = reason_of(EISDIR);
            return false;
        }
        // A device, FIFO or socket, or a link to one, cannot be replaced by a file: the
        // bytes go through it, with no temporary file.
        struct stat target = info;
        const bool link = S_ISLNK(info.st_mode);
        if (!link || stat(name.c_str(), &target) == 0) {
            const bool no_file = !S_ISREG(target.st_mode) && !S_ISDIR(target.st_mode) && !S_ISLNK(target.st_mode);
            if (no_file) {
                do out.handle = open(name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
                while (out.handle < 0 && errno == EINTR);
                if (out.handle < 0) {
                    reason = reason_of(errno);
                    return false;
                }
                out.through = true;
                return true;
            }
        }
    }
    // ".NAME.XXXXXX" beside the output: a rename within one file system, and a name that
    // says what the file is should a crash leave it. Long names are cut to stay valid.
    const size_t slash = name.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : name.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    out.temporary = folder + "." + base.substr(0, 200) + ".XXXXXX";
    // A signal that ends the program between making the file and noting it for removal
    // would leave it behind: those signals wait until it is noted.
    sigset_t ending, before;
    sigemptyset(&ending);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&ending, signal_number);
    pthread_sigmask(SIG_BLOCK, &ending, &before);
    out.handle = mkstemp(out.temporary.data());
    const int error = errno;
    if (out.handle >= 0) set_pending_output(out.temporary);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (out.handle < 0) {
        reason = reason_of(error);
        return false;
    }
    fcntl(out.handle, F_SETFD, FD_CLOEXEC);
    // The mode a file created directly would have, not mkstemp's 0600.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(out.handle, 0666 & ~mask);
    return true;
}

namespace {

// Writes both parts whole, where the file stands or, from `offset` on, where one is given
// (-1: none), through short writes and interruptions.
bool write_parts(int handle, std::span<const uint8_t> first, std::span<const uint8_t> second, off_t offset,
                 std::string& reason) {
    iovec parts[2] = {{const_cast<uint8_t*>(first.data()), first.size()},
                      {const_cast<uint8_t*>(second.data()), second.size()}};
    int next = 0;
    while (next < 2) {
        const ssize_t n = offset < 0 ? writev(handle, parts + next, 2 - next)
                                     : pwritev(handle, parts + next, 2 - next, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            reason = reason_of(n < 0 ? errno : EIO);
            return false;
        }
        if (offset >= 0) offset += n;
        auto done = static_cast<size_t>(n);
        while (next < 2 && done >= parts[next].iov_len) done -= parts[next++].iov_len;
        if (next < 2) {
            parts[next].iov_base = static_cast<uint8_t*>(parts[next].iov_base) + done;
            parts[next].iov_len -= done;
        }
    }
    return true;
}

}  // namespace

bool write_output(const output_file& out, std::span<const uint8_t> first, std::span<const uint8_t> second,
                  std::string& reason) {
    return write_parts(out.handle, first, second, -1, reason);
}

bool write_output_at(const output_file& out, uint64_t offset, std::span<const uint8_t> bytes,
                     std::string& reason) {
    return write_parts(out.handle, bytes, {}, static_cast<off_t>(offset), reason);
}

bool close_output(output_file& out, std::string& reason) {
    const int handle = out.handle;
    out.handle = -1;
    if ((out.temporary.empty() && !out.through) || close(handle) == 0) return true;
    reason = reason_of(errno);
    return false;
}

bool commit_output(output_file& out, std::string& reason) {
    if (out.temporary.empty()) return true;  // standard output
    if (rename(out.temporary.c_str(), out.name.c_str()) != 0) {
        reason = reason_of(errno);
        return false;
    }
    output_pending = 0;
    return true;
}

void discard_output(output_file& out) {
    if (out.through && out.handle >= 0) {
        close(out.handle);
        out.handle = -1;
    }
    if (out.temporary.empty()) return;  // standard output stays open
    if (out.handle >= 0) close(out.handle);
    out.handle = -1;
    unlink(out.temporary.c_str());
    output_pending = 0;
}
