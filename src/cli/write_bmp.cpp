#include "bmp.h"
#include "console.h"
#include "save_file.h"
#include "platform.h"

namespace {

void put_le(std::span<uint8_t> out, size_t at, uint32_t value, size_t bytes) {
    for (size_t k = 0; k < bytes; ++k) out[at + k] = static_cast<uint8_t>(value >> (8 * k));
}

// The fields both layouts share: the file header, then the information header's size,
// width, height (positive: rows bottom-up), planes and bits per pixel.
void put_common(std::span<uint8_t> out, const bmp_size& header, int64_t headers_bytes,
                int64_t info_bytes, int64_t image_bytes, int64_t bits) {
    out[0] = 'B';
    out[1] = 'M';
    // The file's length: readers such as ffmpeg and ImageMagick refuse a file whose
    // size field disagrees with it. The image is below 2^31 bytes, so it fits.
    put_le(out, 2, static_cast<uint32_t>(headers_bytes + image_bytes), 4);
    put_le(out, 10, static_cast<uint32_t>(headers_bytes), 4);
    put_le(out, 14, static_cast<uint32_t>(info_bytes), 4);
    // width and height are at most 65535, so they fit the signed fields.
    put_le(out, 18, static_cast<uint32_t>(header.width), 4);
    put_le(out, 22, static_cast<uint32_t>(header.height), 4);
    put_le(out, 26, 1, 2);
    put_le(out, 28, static_cast<uint32_t>(bits), 2);
}

}  // namespace

int64_t bmp_row_bytes(int64_t width) {
    const int64_t bytes = (width * 3 + 3) / 4 * 4;
    return bytes < 4 ? 4 : bytes;
}

int bmp_too_large(void*, uint32_t width, uint32_t height) {
    // A row is at most 196608 bytes, and height <= 2^32: below 2^50.
    return bmp_row_bytes(width) * int64_t{height} > max_bmp_bytes ? 1 : 0;
}

std::array<uint8_t, bmp_headers_bytes> bmp_headers(const bmp_size& header) {
    std::array<uint8_t, bmp_headers_bytes> out{};
    put_common(out, header, bmp_headers_bytes, 40, bmp_row_bytes(header.width) * header.height, 24);
    return out;
}

std::array<uint8_t, bmp_alpha_headers_bytes> bmp_alpha_headers(const bmp_size& header) {
    std::array<uint8_t, bmp_alpha_headers_bytes> out{};
    const int64_t image_bytes = 4 * header.width * header.height;
    put_common(out, header, bmp_alpha_headers_bytes, 108, image_bytes, 32);
    put_le(out, 30, 3, 4);  // BI_BITFIELDS
    put_le(out, 34, static_cast<uint32_t>(image_bytes), 4);
    put_le(out, 54, 0x00FF0000, 4);  // red
    put_le(out, 58, 0x0000FF00, 4);  // green
    put_le(out, 62, 0x000000FF, 4);  // blue
    put_le(out, 66, 0xFF000000, 4);  // alpha
    put_le(out, 70, 0x73524742, 4);  // colour space "sRGB"
    return out;
}

bool write_bmp(const std::string& path, const bmp_size& header,
               std::span<const uint8_t> bgr) {
    return save_bmp(path + ".bmp", header, bgr);
}

bool save_bmp(const std::string& name, const bmp_size& header, std::span<const uint8_t> image,
              bool alpha, bool announce) {
    return save_bmp_bands(name, header, image, [](std::span<const uint8_t>& rows) {
        rows = {};
        return true;
    }, alpha, announce);
}

bool save_bmp_bands(const std::string& name, const bmp_size& header, std::span<const uint8_t> first,
                    const bmp_rows& next, bool alpha, bool announce) {
    output_file out;
    if (!open_save(name, out, announce)) return false;
    return write_bmp_bands(name, out, header, first, next, alpha);
}

bool write_bmp_bands(const std::string& name, output_file& out, const bmp_size& header,
                     std::span<const uint8_t> first, const bmp_rows& next, bool alpha) {
    std::string reason;
    bool written = alpha ? write_output(out, bmp_alpha_headers(header), first, reason)
                         : write_output(out, bmp_headers(header), first, reason);
    for (std::span<const uint8_t> rows; written;) {
        if (!next(rows)) {
            // The rows' own message has been given: the file goes, as for any failure.
            discard_output(out);
            return false;
        }
        if (rows.empty()) break;
        written = write_output(out, rows, {}, reason);
    }
    if (!finish_save(name, out, written, reason)) return false;
    if (header.width == 0 || header.height == 0) {
        warn("the picture has no pixels (" + std::to_string(header.width) + " x " + std::to_string(header.height) +
             "); viewers will not open the BMP");
    }
    return true;
}
