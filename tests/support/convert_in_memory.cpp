#include "convert_in_memory.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bmp/bmp.h"
#include "convert/convert.h"
#include "ilbm/ilbm.h"
#include "reference_unpack.h"

namespace {

void must_equal(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want,
                const char* what) {
    if (got == want) return;
    std::fprintf(stderr, "%s differs from its reference\n", what);
    std::abort();
}

}  // namespace

outcome convert_in_memory(std::span<const uint8_t> file, int64_t max_bytes,
                          const std::string& save_as, bool cross_check) {
    palette = {};
    ham_mode = false;
    std::optional<chunk_scan> scan = read_chunks(file);
    if (!scan) return outcome::refused;
    const bitmap_header& header = scan->header;
    const int64_t image_bytes = byte_width(header.width) * header.height;
    if (header.pic_bytes > max_bytes || image_bytes > max_bytes) return outcome::skipped;
    // Exact sizes, so that a sanitizer catches a single byte read or written past them.
    std::vector<uint8_t> planar(static_cast<size_t>(header.pic_bytes));
    // The mask plane kept, as for a 32-bit BMP with alpha.
    std::vector<uint8_t> mask;
    if (mask_bytes(header) <= max_bytes) mask.resize(static_cast<size_t>(mask_bytes(header)));
    if (!unpack_body(scan->body, scan->body_size, header, planar, mask, scan->deep)) return outcome::refused;
    // The reference reads declared-but-missing bytes one by one: keep that short.
    // True colour has no planes for the reference to unpack.
    if (cross_check && !true_colour(header.kind) && scan->body_size - std::ssize(scan->body) < (1 << 16)) {
        std::vector<uint8_t> want(planar.size());
        reference_unpack(scan->body, scan->body_size, header, want);
        must_equal(planar, want, "the unpacking");
    }
    std::vector<uint8_t> bgr(static_cast<size_t>(image_bytes));
    cydraw(planar, bgr, header, scan->changes);
    if (cross_check) {
        std::vector<uint8_t> want(bgr.size());
        cydraw_on(convert_path::portable, planar, want, header, scan->changes);
        for (convert_path path : {convert_path::avx2, convert_path::avx512}) {
            if (!path_supported(path)) continue;
            std::vector<uint8_t> got(bgr.size());
            cydraw_on(path, planar, got, header, scan->changes);
            must_equal(got, want, "a conversion path");
        }
    }
    std::vector<uint8_t> alpha(static_cast<size_t>(header.width * header.height));
    draw_alpha(planar, mask, header, alpha);
    if (!save_as.empty() && !write_bmp(save_as, header, bgr)) return outcome::refused;
    return outcome::picture;
}
