// Rewrites an ILBM made by ppmtoilbm as another kind of picture for the benchmarks.
// Usage: make_variant KIND IN OUT, KIND one of:
//   pbm   the same pixels as a ByteRun1-packed chunky PBM
//   sham  a HAM6 picture with a SHAM chunk: new base colours on every row
//   pchg  a HAM6 picture with a PCHG chunk: one base colour changed on every row
//   vdat  the same planes as vertical runs (compression 2)
//   rgb8  a 24-plane picture's colours as FORM RGB8 run entries
//   deep  a 24-plane picture's colours as FORM DEEP, red, green, blue and alpha in runs
//         (compression 1) that stay within a row
#include <cstdio>
#include <optional>
#include <string>

#include "iff/ilbm.h"
#include "ilbm_fixture.h"
#include "true_colour_fixture.h"

using namespace rastelle;

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("Usage: make_variant pbm|sham|pchg|vdat|rgb8|deep IN OUT\n", stderr);
        return 2;
    }
    const std::string how = argv[1];
    const bytes file = read_all(argv[2]);
    report said;
    std::optional<chunk_scan> scan = read_chunks(file, said);
    if (!scan) return 1;
    const bitmap_header& h = scan->header;
    bytes planar(static_cast<size_t>(h.pic_bytes));
    unpack_body(scan->body, scan->body_size, h, planar, said);

    std::vector<palette_entry> colours(scan->palette.begin(), scan->palette.end());
    if (how == "pbm") {
        std::vector<uint32_t> values = values_of_planes(planar, h);
        const int width = static_cast<int>(h.width), height = static_cast<int>(h.height);
        bytes body = byterun1(chunky_rows(values, width, height),
                              static_cast<size_t>(chunky_row(width)));
        write_file(argv[3], group("FORM", "PBM ", {bmhd(width, height, 8, 1), cmap(colours),
                                                   chunk("BODY", body)}));
        return 0;
    }
    const int width = static_cast<int>(h.width), height = static_cast<int>(h.height);
    if (how == "vdat") {
        write_file(argv[3], form({bmhd(width, height, static_cast<int>(h.planes), 2), cmap(colours),
                                  chunk("BODY", vdat_body(planar, width, height, static_cast<int>(h.planes)))}));
        return 0;
    }
    if (how == "rgb8" || how == "deep") {
        // Planes 0..7 are red, 8..15 green, 16..23 blue.
        std::vector<uint32_t> values = values_of_planes(planar, h);
        if (how == "rgb8") {
            for (uint32_t& v : values) v = (v & 0xFF) << 16 | (v & 0xFF00) | (v >> 16 & 0xFF);
            write_file(argv[3], make_rgbn(width, height, values, true));
            return 0;
        }
        deep_picture deep{.width = width, .height = height, .elements = {{1, 8}, {2, 8}, {3, 8}, {4, 8}},
                          .compression = 1, .pixels = {}, .rows_apart = true};
        for (uint32_t v : values) {
            deep.pixels.insert(deep.pixels.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                                                   static_cast<uint8_t>(v >> 16), 255});
        }
        write_file(argv[3], make_deep(deep));
        return 0;
    }
    // Per-line palettes on the picture as it is: base colours drift from row to row.
    bytes per_line;
    if (how == "sham") {
        std::vector<std::vector<uint16_t>> lines(static_cast<size_t>(height));
        for (int y = 0; y < height; ++y) {
            for (int r = 0; r < 16; ++r) {
                lines[static_cast<size_t>(y)].push_back(static_cast<uint16_t>((y + r * 5) % 16 << 8 | r << 4 | (y / 16) % 16));
            }
        }
        per_line = sham(lines);
    } else if (how == "pchg") {
        std::vector<pchg_line> lines;
        for (int y = 0; y < height; ++y) {
            lines.push_back({.line = y, .changes = {{y % 16, static_cast<uint32_t>(y * 0x123) & 0xFFF}}});
        }
        per_line = pchg(false, 0, height, lines);
    } else {
        return 2;
    }
    colours.resize(16);
    write_file(argv[3], form({bmhd(width, height, static_cast<int>(h.planes), static_cast<int>(h.compression)),
                              cmap(colours), camg(0x800), per_line,
                              chunk("BODY", bytes(scan->body.begin(), scan->body.end()))}));
    return 0;
}
