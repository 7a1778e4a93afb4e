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
    put_report("Saving...");

    output_file out;
    std::string reason;
    if (!create_output(name, out, reason)) {
        put_report("Error Creating Save File:\nopen " + name + ": " + reason + "\n");
        report_failure_on(name, "could not be created: " + reason);
        return false;
    }
    auto headers = bmp_headers(header);
    const char* step = "write ";
    bool ok = write_output(out, headers, bgr, reason);
    if (ok) {
        step = "close ";
        ok = close_output(out, reason);
    }
    if (ok) {
        step = "rename ";
        ok = commit_output(out, reason);
    }
    if (!ok) {
        // Nothing half written is left, and a file of the name keeps its old bytes.
        discard_output(out);
        put_report("Error Writing Save File:\n" + (step + name) + ": " + reason + "\n");
        report_failure_on(name, "could not be written: " + reason);
        return false;
    }
    // On a terminal the prompt that follows starts on a line of its own.
    if (console.terminal) put_report("\n");
    return true;
}
