#include "convert_in_memory.h"

#include <vector>

#include "bmp/bmp.h"
#include "convert/convert.h"
#include "ilbm/ilbm.h"

outcome convert_in_memory(std::span<const uint8_t> file, int64_t max_bytes,
                          const std::string& save_as) {
    palette = {};
    ham_mode = false;
    std::optional<chunk_scan> scan = read_chunks(file);
    if (!scan) return outcome::refused;
    const bitmap_header& header = scan->header;
    const int64_t image_bytes = byte_width(header.width) * header.height;
    if (header.pic_bytes > max_bytes || image_bytes > max_bytes) return outcome::skipped;
    // Exact sizes, so that a sanitizer catches a single byte read or written past them.
    std::vector<uint8_t> planar(static_cast<size_t>(header.pic_bytes));
    if (!unpack_body(scan->body, scan->body_size, header, planar)) return outcome::refused;
    std::vector<uint8_t> bgr(static_cast<size_t>(image_bytes));
    cydraw(planar, bgr, header.width, header.height, header.planes);
    if (!save_as.empty() && !write_bmp(save_as, header, bgr)) return outcome::refused;
    return outcome::picture;
}
