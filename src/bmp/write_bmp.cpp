#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "bmp/bmp.h"

namespace {

void put_le(std::span<uint8_t> out, size_t at, uint32_t value, size_t bytes) {
    for (size_t k = 0; k < bytes; ++k) out[at + k] = static_cast<uint8_t>(value >> (8 * k));
}

// Writes everything, in as few calls as the system allows; false with errno set on an error.
bool write_all(int fd, std::span<const uint8_t> headers, std::span<const uint8_t> pixels) {
    iovec parts[2] = {{const_cast<uint8_t*>(headers.data()), headers.size()},
                      {const_cast<uint8_t*>(pixels.data()), pixels.size()}};
    int first = 0;
    while (first < 2) {
        ssize_t n = writev(fd, parts + first, 2 - first);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        auto done = static_cast<size_t>(n);
        while (first < 2 && done >= parts[first].iov_len) done -= parts[first++].iov_len;
        if (first < 2) {
            parts[first].iov_base = static_cast<uint8_t*>(parts[first].iov_base) + done;
            parts[first].iov_len -= done;
        }
    }
    return true;
}

}  // namespace

std::array<uint8_t, bmp_headers_bytes> bmp_headers(const bitmap_header& header) {
    std::array<uint8_t, bmp_headers_bytes> out{};
    out[0] = 'B';
    out[1] = 'M';
    // The file's length: readers such as ffmpeg and ImageMagick refuse a file whose
    // size field disagrees with it. The image is below 2^31 bytes, so it fits.
    const int64_t file_bytes = bmp_headers_bytes + byte_width(header.width) * header.height;
    put_le(out, 2, static_cast<uint32_t>(file_bytes), 4);
    put_le(out, 10, bmp_headers_bytes, 4);
    put_le(out, 14, 40, 4);
    // width and height are at most 65535, so they fit the signed fields.
    put_le(out, 18, static_cast<uint32_t>(header.width), 4);
    put_le(out, 22, static_cast<uint32_t>(header.height), 4);
    put_le(out, 26, 1, 2);
    put_le(out, 28, 24, 2);
    return out;
}

bool write_bmp(const std::string& path, const bitmap_header& header,
               std::span<const uint8_t> bgr) {
    std::string name = path + ".bmp";
    say("Saving as ", name, "...");
    std::fputs("Saving...", stdout);

    int fd = open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        std::string text = "open " + name + ": " + std::strerror(errno);
        std::printf("Error Creating Save File:\n%s\n", text.c_str());
        return false;
    }
    auto headers = bmp_headers(header);
    const char* step = "write ";
    bool ok = write_all(fd, headers, bgr);
    if (ok) {
        step = "close ";
        ok = close(fd) == 0;
    } else {
        int error = errno;
        close(fd);
        errno = error;
    }
    if (!ok) {
        // A truncated BMP must not pass for a finished conversion.
        std::string text = step + name + ": " + std::strerror(errno);
        unlink(name.c_str());
        std::printf("Error Writing Save File:\n%s\n", text.c_str());
        return false;
    }
    return true;
}
