// Rewrites an ILBM made by ppmtoilbm as another kind of picture for the benchmarks.
// Usage: make_variant pbm IN OUT   the same pixels as a ByteRun1-packed chunky PBM
#include <cstdio>
#include <optional>
#include <string>

#include "ilbm/ilbm.h"
#include "ilbm_fixture.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("Usage: make_variant pbm IN OUT\n", stderr);
        return 2;
    }
    const std::string how = argv[1];
    const bytes file = read_all(argv[2]);
    // The scan's report is of no interest here.
    if (!std::freopen("/dev/null", "w", stdout)) return 1;
    std::optional<chunk_scan> scan = read_chunks(file);
    if (!scan) return 1;
    const bitmap_header& h = scan->header;
    bytes planar(static_cast<size_t>(h.pic_bytes));
    unpack_body(scan->body, scan->body_size, h, planar);

    std::vector<palette_entry> colours(palette.begin(), palette.end());
    if (how == "pbm") {
        std::vector<uint32_t> values;
        const int64_t e = needed(h.width);
        for (int64_t y = 0; y < h.height; ++y) {
            for (int64_t x = 0; x < h.width; ++x) {
                uint32_t v = 0;
                for (int64_t l = 0; l < h.planes && l < 8; ++l) {
                    uint8_t b = planar[static_cast<size_t>((y * h.planes + l) * e + x / 8)];
                    v |= static_cast<uint32_t>((b >> (7 - x % 8)) & 1) << l;
                }
                values.push_back(v);
            }
        }
        const int width = static_cast<int>(h.width), height = static_cast<int>(h.height);
        bytes body = byterun1(chunky_rows(values, width, height),
                              static_cast<size_t>(chunky_row(width)));
        write_file(argv[3], group("FORM", "PBM ", {bmhd(width, height, 8, 1), cmap(colours),
                                                   chunk("BODY", body)}));
        return 0;
    }
    return 2;
}
