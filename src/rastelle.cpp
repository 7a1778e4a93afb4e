#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bmp/bmp.h"
#include "convert/convert.h"
#include "ilbm/ilbm.h"
#include "picture/picture.h"

namespace {

// A zero-filled buffer made once at its full size. Big ones are fresh anonymous
// memory on 2 MiB boundaries with huge-page advice: first touch of memory costs a page
// fault per page, and one fault per 2 MiB instead of per 4 KiB is most of the floor.
struct byte_buffer {
    uint8_t* data = nullptr;
    size_t size = 0;
    size_t mapped = 0;  // bytes mapped, 0 when the buffer came from calloc

    byte_buffer() = default;
    byte_buffer(const byte_buffer&) = delete;
    byte_buffer& operator=(const byte_buffer&) = delete;
    ~byte_buffer() {
        if (mapped > 0) {
            munmap(data, mapped);
        } else {
            std::free(data);
        }
    }
    std::span<uint8_t> bytes() const { return {data, size}; }
};

constexpr size_t huge_page_bytes = size_t{2} << 20;

size_t to_huge_page(size_t bytes) {
    return (bytes + huge_page_bytes - 1) / huge_page_bytes * huge_page_bytes;
}

// False when the memory cannot be had.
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
    madvise(buffer.data, rounded, MADV_HUGEPAGE);
    return true;
}

// The whole input file. A regular file is read into one buffer of its size; anything
// else (a pipe, a device) in pieces of a growing vector, copied into one at the end.
bool read_file(int fd, byte_buffer& file) {
    struct stat info {};
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        if (!make_zeroed(file, static_cast<size_t>(info.st_size))) return false;
        size_t used = 0;
        while (used < file.size) {
            ssize_t n = read(fd, file.data + used, file.size - used);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            if (n == 0) break;  // the file shrank meanwhile
            used += static_cast<size_t>(n);
        }
        file.size = used;
        return true;
    }
    std::vector<uint8_t> data;
    try {
        size_t used = 0;
        data.resize(65536);
        while (true) {
            if (used == data.size()) data.resize(data.size() * 2);
            ssize_t n = read(fd, data.data() + used, data.size() - used);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            if (n == 0) break;
            used += static_cast<size_t>(n);
        }
        data.resize(used);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!make_zeroed(file, data.size())) return false;
    std::copy(data.begin(), data.end(), file.data);
    return true;
}

// A picture buffer, or one line saying there is no memory for it.
bool make_picture_buffer(byte_buffer& buffer, int64_t bytes) {
    if (make_zeroed(buffer, static_cast<size_t>(bytes))) return true;
    say("Not enough memory for the picture so aborting!");
    return false;
}

int convert(const std::string& path, int input) {
    byte_buffer file;
    if (!read_file(input, file)) {
        say("Could not read the file...");
        return 1;
    }
    std::optional<chunk_scan> scan = read_chunks(file.bytes());
    if (!scan) return 1;
    const bitmap_header& header = scan->header;

    byte_buffer planar;
    if (!make_picture_buffer(planar, header.pic_bytes)) return 1;
    if (!unpack_body(scan->body, scan->body_size, header, planar.bytes())) return 1;

    // Both sizes were checked against max_image_bytes by the scan.
    byte_buffer image;
    if (!make_picture_buffer(image, byte_width(header.width) * header.height)) return 1;
    cydraw(planar.bytes(), image.bytes(), header, scan->changes);
    return write_bmp(path, header, image.bytes()) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    say("Rastelle 1.0 (2026-12-15), IFF ILBM to BMP, by the Rastelle team");
    say("---------------------------------------------------------");
    if (argc != 2) {
        say("Usage: Rastelle myfile.iff");
        return 2;
    }
    ham_mode = false;
    // Past a file size limit a write should fail and be reported, not kill the run
    // and leave a truncated BMP behind.
    std::signal(SIGXFSZ, SIG_IGN);

    std::string path = argv[1];
    int input = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (input < 0) {
        say("Could not open the file...");
        return 1;
    }
    int status = convert(path, input);
    close(input);
    return status;
}
