// FORM RGFX, CD-i's FORM IMAG and Maya's FOR4 CIMG: their chunks before the pixels, and the
// pixels decoded whole.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>

#include "iff/ilbm.h"

namespace rastelle {

// What a chunk of such a picture does to the scan: it goes on, reaches the pixels (which
// ends it), or refuses the picture (after its message).
enum class own_step { next, pixels, refused };

// Reads one chunk of a FORM RGFX into the scan and reports it: RGHD (the header, which sets
// the layout), RCOL (the palette and its transparent entry) and RBOD (the pixels); any
// other chunk is skipped. Refuses what it cannot read as soon as RGHD names it.
own_step read_rgfx_chunk(const iff_chunk& c, chunk_scan& scan, report& out);
// The same for CD-i's FORM IMAG: IHDR (the header), PLTE (the palette), YUVS (DYUV start
// values a line) and IDAT (the pixels).
own_step read_cdi_chunk(const iff_chunk& c, chunk_scan& scan, report& out);

// The pixels of such a picture into the zeroed `planar` buffer of header.pic_bytes bytes, in
// the layout of header.kind (palette indexes as PBM's, or red, green and blue bytes), and for
// true colour its alpha into `mask` (a byte a pixel) when one is given. Missing data leaves
// index 0, or black and opaque, with a warning. Refuses, after its message, only what cannot
// be unpacked at all.
bool unpack_rgfx(std::span<const uint8_t> body, int64_t body_size, const bitmap_header& header,
                 std::span<uint8_t> planar, std::span<uint8_t> mask, report& out);
bool unpack_cdi(std::span<const uint8_t> body, int64_t body_size, const bitmap_header& header,
                std::span<uint8_t> planar, std::span<uint8_t> mask, report& out);

// Maya's FOR4 CIMG, whose chunks are padded to 4 bytes, read whole from the file (which
// starts "FOR4", size, "CIMG"): its header TBHD into scan.header, and its FOR4 TBMP of
// tiles as the scan's body. False, after the refusal, for what cannot be read.
bool read_maya(std::span<const uint8_t> file, chunk_scan& scan, report& out);
// The tiles of that body into RGB8's layout and the alpha into `mask`; pixels no tile
// reaches are black and opaque, and a damaged tile is skipped, with a warning.
bool unpack_maya(std::span<const uint8_t> body, int64_t body_size, const bitmap_header& header,
                 std::span<uint8_t> planar, std::span<uint8_t> mask, report& out);

// Where a decoder of these kinds puts pixel i (0 to width x height - 1, rows top first):
// an index into PBM's layout, or red, green, blue and alpha into RGB8's.
struct own_pixel_writer {
    const bitmap_header& header;
    std::span<uint8_t> planar;
    std::span<uint8_t> mask;

    void index(int64_t i, uint8_t value) const {
        const int64_t y = i / header.width;
        planar[static_cast<size_t>(y * chunky_row(header.width) + i % header.width)] = value;
    }
    void colour(int64_t i, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha = 255) const {
        uint8_t* rgb = planar.data() + 3 * i;
        rgb[0] = red;
        rgb[1] = green;
        rgb[2] = blue;
        if (!mask.empty()) mask[static_cast<size_t>(i)] = alpha;
    }
    // True colour pixels from `from` on that the data never reached: black and opaque.
    void finish(int64_t from) const {
        const int64_t total = header.width * header.height;
        if (from >= total) return;
        std::fill(planar.begin() + 3 * from, planar.begin() + 3 * total, uint8_t{0});
        if (!mask.empty()) std::fill(mask.begin() + from, mask.begin() + total, uint8_t{255});
    }
};

// The warning every kind gives for pixel data that ends early: `given` of the `needed`
// bytes came from the file.
void warn_short(int64_t given, int64_t needed, report& out);
// The warning every kind gives for a chunk of pixel data the file cuts short: "the file ends
// 100 bytes into a BODY of 4000 bytes", `what` naming the chunk ("a BODY", "an IDAT").
void warn_cut_short(const iff_chunk& c, std::string_view what, report& out);

}  // namespace rastelle
