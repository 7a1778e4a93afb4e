#include <cstdio>

#include "bmp/bmp.h"
#include "platform/platform.h"

namespace {

void put_le(std::span<uint8_t> out, size_t at, uint32_t value, size_t bytes) {
    for (size_t k = 0; k < bytes; ++k) out[at + k] = static_cast<uint8_t>(value >> (8 * k));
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

    int handle = -1;
    std::string reason;
    if (!create_output(name, handle, reason)) {
        std::printf("Error Creating Save File:\n%s\n", ("open " + name + ": " + reason).c_str());
        return false;
    }
    auto headers = bmp_headers(header);
    const char* step = "write ";
    bool ok = write_output(handle, headers, bgr, reason);
    if (ok) {
        step = "close ";
        ok = close_output(handle, reason);
    } else {
        std::string ignored;
        close_output(handle, ignored);
    }
    if (!ok) {
        // A truncated BMP must not pass for a finished conversion.
        remove_output(name);
        std::printf("Error Writing Save File:\n%s\n", (step + name + ": " + reason).c_str());
        return false;
    }
    return true;
}
