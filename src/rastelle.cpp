#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <memory>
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

struct free_bytes {
    void operator()(uint8_t* p) const { std::free(p); }
};
using byte_buffer = std::unique_ptr<uint8_t[], free_bytes>;

// A zero-filled buffer, or none when the memory cannot be had. calloc hands big
// buffers over straight from the kernel, already zero, so no page is touched twice.
byte_buffer zeroed(int64_t bytes) {
    return byte_buffer(static_cast<uint8_t*>(std::calloc(static_cast<size_t>(bytes) + 1, 1)));
}

// The whole input file. A regular file is read into one buffer of its size;
// anything else (a pipe, a device) in growing pieces.
std::optional<std::vector<uint8_t>> read_file(int fd) {
    struct stat info {};
    size_t expected = 0;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        expected = static_cast<size_t>(info.st_size);
    }
    std::vector<uint8_t> data;
    try {
        data.resize(expected > 0 ? expected : 65536);
        size_t used = 0;
        while (true) {
            if (used == data.size()) {
                if (expected > 0) break;
                data.resize(data.size() * 2);
            }
            ssize_t n = read(fd, data.data() + used, data.size() - used);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return std::nullopt;
            if (n == 0) break;
            used += static_cast<size_t>(n);
        }
        data.resize(used);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    return data;
}

int convert(const std::string& path, int input) {
    std::optional<std::vector<uint8_t>> file = read_file(input);
    if (!file) {
        say("Could not read the file...");
        return 1;
    }
    std::optional<chunk_scan> scan = read_chunks(*file);
    if (!scan) return 1;
    const bitmap_header& header = scan->header;

    byte_buffer planar = zeroed(header.pic_bytes);
    if (!planar) {
        say("Not enough memory for the picture so aborting!");
        return 1;
    }
    std::span<uint8_t> planar_bytes(planar.get(), static_cast<size_t>(header.pic_bytes));
    if (!unpack_body(scan->body, scan->body_size, header, planar_bytes)) return 1;

    // Both sizes were checked against max_image_bytes by the scan.
    int64_t image_bytes = byte_width(header.width) * header.height;
    byte_buffer image = zeroed(image_bytes);
    if (!image) {
        say("Not enough memory for the picture so aborting!");
        return 1;
    }
    std::span<uint8_t> image_bytes_span(image.get(), static_cast<size_t>(image_bytes));
    cydraw(planar_bytes, image_bytes_span, header.width, header.height, header.planes);
    return write_bmp(path, header, image_bytes_span) ? 0 : 1;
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
