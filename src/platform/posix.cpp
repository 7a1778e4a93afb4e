// The system layer on Linux, macOS and other POSIX systems.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/platform.h"
#include "platform/read_whole.h"

namespace {

constexpr size_t huge_page_bytes = size_t{2} << 20;

size_t to_huge_page(size_t bytes) {
    return (bytes + huge_page_bytes - 1) / huge_page_bytes * huge_page_bytes;
}

std::string reason_of(int error) { return std::strerror(error); }

}  // namespace

byte_buffer::~byte_buffer() {
    if (mapped > 0) {
        munmap(data, mapped);
    } else {
        std::free(data);
    }
}

bool make_zeroed(byte_buffer& buffer, size_t bytes) {
    buffer.size = bytes;
    if (bytes < huge_page_bytes) {
        buffer.data = static_cast<uint8_t*>(std::calloc(bytes + 1, 1));
        return buffer.data != nullptr;
    }
    const size_t rounded = to_huge_page(bytes);
    const size_t span = rounded + huge_page_bytes;
    void* start = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED) return false;
    // Keep the 2 MiB-aligned part, give back the rest.
    const auto address = reinterpret_cast<uintptr_t>(start);
    const uintptr_t aligned = to_huge_page(address);
    if (aligned > address) munmap(start, aligned - address);
    const size_t tail = span - (aligned - address) - rounded;
    if (tail > 0) munmap(reinterpret_cast<void*>(aligned + rounded), tail);
    buffer.data = reinterpret_cast<uint8_t*>(aligned);
    buffer.mapped = rounded;
#ifdef MADV_HUGEPAGE
    madvise(buffer.data, rounded, MADV_HUGEPAGE);
#endif
    return true;
}

void prepare_process() {
    // Past a file size limit a write should fail and be reported, not kill the run
    // and leave a truncated BMP behind.
    std::signal(SIGXFSZ, SIG_IGN);
}

std::vector<std::string> command_line(int argc, char** argv) { return {argv, argv + argc}; }

input_status read_input(const std::string& path, byte_buffer& file) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return input_status::not_opened;
    auto read_some = [fd](uint8_t* to, size_t count) {
        ssize_t n = 0;
        do n = read(fd, to, count);
        while (n < 0 && errno == EINTR);
        return n;
    };
    struct stat info {};
    std::optional<size_t> known_size;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) known_size = static_cast<size_t>(info.st_size);
    const bool ok = read_whole(read_some, known_size, file);
    close(fd);
    return ok ? input_status::read : input_status::not_read;
}

bool create_output(const std::string& path, int& handle, std::string& reason) {
    handle = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (handle < 0) reason = reason_of(errno);
    return handle >= 0;
}

bool write_output(int handle, std::span<const uint8_t> first, std::span<const uint8_t> second,
                  std::string& reason) {
    iovec parts[2] = {{const_cast<uint8_t*>(first.data()), first.size()},
                      {const_cast<uint8_t*>(second.data()), second.size()}};
    int next = 0;
    while (next < 2) {
        ssize_t n = writev(handle, parts + next, 2 - next);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            reason = reason_of(n < 0 ? errno : EIO);
            return false;
        }
        auto done = static_cast<size_t>(n);
        while (next < 2 && done >= parts[next].iov_len) done -= parts[next++].iov_len;
        if (next < 2) {
            parts[next].iov_base = static_cast<uint8_t*>(parts[next].iov_base) + done;
            parts[next].iov_len -= done;
        }
    }
    return true;
}

bool close_output(int handle, std::string& reason) {
    if (close(handle) == 0) return true;
    reason = reason_of(errno);
    return false;
}

void remove_output(const std::string& path) { unlink(path.c_str()); }
