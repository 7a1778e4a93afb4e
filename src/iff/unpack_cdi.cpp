// CD-i's FORM IMAG, the pictures of CD-i authoring tools: a header (IHDR), a palette (PLTE),
// DYUV start values (YUVS) and the pixels (IDAT) in one of six codings: palette indexes of
// 8, 7 or 4 bits, run-length 7-bit indexes (RL7), delta YUV (DYUV) or 24-bit RGB.
#include <array>
#include <cmath>
#include <string>

#include "iff/own_formats.h"

namespace rastelle {

namespace {

constexpr int64_t header_bytes = 14;   // IHDR
constexpr int64_t palette_start = 4;   // PLTE: first register and count, then RGB triples

enum model : int64_t {
    rgb888 = 1,
    rgb555 = 2,
    dyuv = 3,
    clut8 = 4,
    clut7 = 5,
    clut4 = 6,
    clut3 = 7,
    rl7 = 8,
    rl3 = 9,
    palette_only = 10,
};

std::string model_name(int64_t m) {
    switch (m) {
        case rgb888: return "RGB888";
        case rgb555: return "RGB555";
        case dyuv: return "DYUV";
        case clut8: return "CLUT8";
        case clut7: return "CLUT7";
        case clut4: return "CLUT4";
        case clut3: return "CLUT3";
        case rl7: return "RL7";
        case rl3: return "RL3";
        default: return "model " + std::to_string(m);
    }
}

// The bits a pixel of each model read is stored in; 0 for those not read.
int64_t depth_of(int64_t m) {
    switch (m) {
        case rgb888: return 24;
        case dyuv:
        case clut8:
        case clut7:
        case rl7: return 8;
        case clut4: return 4;
        default: return 0;
    }
}

bool palette_model(int64_t m) { return m == clut8 || m == clut7 || m == clut4 || m == rl7; }

// The bits of a palette model's indexes.
int64_t index_bits(int64_t m) { return m == clut4 ? 4 : m == clut8 ? 8 : 7; }

// The bytes of a stored line the pixels of a line need: all its indexes or colours, and
// for DYUV its whole pairs (an odd last pixel takes its pair from the padding, if any).
// RL7 lines have a size of their own.
int64_t line_needs(int64_t m, int64_t width) {
    if (m == rl7) return 0;
    if (m == dyuv) return width / 2 * 2;
    return (width * depth_of(m) + 7) / 8;
}

// The delta a DYUV nibble adds, modulo 256.
constexpr std::array<uint8_t, 16> dyuv_deltas = {0, 1, 4, 9, 16, 27, 44, 79, 128, 177, 212, 229, 240, 247, 252, 255};

uint8_t rounded_level(double v) {
    const double t = std::trunc(v + 0.5);
    return t <= 0.0 ? uint8_t{0} : t >= 255.0 ? uint8_t{255} : static_cast<uint8_t>(t);
}

void put_yuv(const own_pixel_writer& put, int64_t i, int y, int u, int v) {
    // Green from red and blue before they are rounded.
    const double blue = y + 1.733 * (u - 128);
    const double red = y + 1.371 * (v - 128);
    const double green = (y - 0.299 * red - 0.114 * blue) / 0.587;
    put.colour(i, rounded_level(red), rounded_level(green), rounded_level(blue));
}

// IHDR: the size and the model; refuses what cannot be read.
own_step read_header(const iff_chunk& c, chunk_scan& scan, report& out) {
    if (std::ssize(c.data) < header_bytes) {
        fail(out, RASTELLE_E_CHUNK_SIZE,
             "the CD-i header IHDR holds " + std::to_string(c.data.size()) + " of its 14 bytes");
        return own_step::refused;
    }
    bitmap_header& h = scan.header;
    h.width = be16(c.data, 0);
    h.own.line_bytes = be16(c.data, 2);
    h.height = be16(c.data, 4);
    h.own.type = be16(c.data, 6);
    h.planes = be16(c.data, 8);
    h.own.per_line = c.data[10] == 1;
    h.own.yuv = {c.data[11], c.data[12], c.data[13]};
    h.own.header_read = true;
    const int64_t m = h.own.type;
    h.kind = palette_model(m) ? picture_kind::pbm : picture_kind::rgb8;
    note(out, RASTELLE_EVENT_DIMENSIONS, {h.width, h.height, h.planes});
    if (m == palette_only) {
        fail(out, RASTELLE_E_PALETTE_ONLY, "a CD-i palette without a picture");
        return own_step::refused;
    }
    if (depth_of(m) == 0) {
        fail(out, RASTELLE_E_UNSUPPORTED, "CD-i " + model_name(m) + " pictures are not read");
        return own_step::refused;
    }
    if (h.planes != depth_of(m)) {
        fail(out, RASTELLE_E_UNSUPPORTED,
             "CD-i " + model_name(m) + " pictures of " + std::to_string(h.planes) + " bits a pixel are not read");
        return own_step::refused;
    }
    if (h.own.line_bytes < line_needs(m, h.width)) {
        fail(out, RASTELLE_E_UNSUPPORTED,
             "a CD-i " + model_name(m) + " line of " + std::to_string(h.own.line_bytes) +
                 " bytes is too short for " + std::to_string(h.width) + " pixels");
        return own_step::refused;
    }
    h.pic_bytes = picture_bytes(h);
    note(out, RASTELLE_EVENT_PIC_BYTES, {h.pic_bytes});
    return own_step::next;
}

// PLTE: colours loaded from a first register on; those past the 256th are dropped.
void read_colours(const iff_chunk& c, chunk_scan& scan, report& out) {
    const int64_t first = be16(c.data, 0);
    const int64_t count = be16(c.data, 2);
    note(out, RASTELLE_EVENT_COLOURS, {count});
    const int64_t given = std::min(count, std::max<int64_t>(std::ssize(c.data) - palette_start, 0) / 3);
    for (int64_t k = 0; k < given && first + k < 256; ++k) {
        const int64_t at = palette_start + 3 * k;
        scan.palette[static_cast<size_t>(first + k)] = {
            .red = c.data[static_cast<size_t>(at)], .green = c.data[static_cast<size_t>(at + 1)],
            .blue = c.data[static_cast<size_t>(at + 2)]};
    }
    scan.header.own.colours = true;
}

// IDAT: the pixels, once a header has said what they are.
own_step read_pixels(const iff_chunk& c, chunk_scan& scan, report& out) {
    bitmap_header& h = scan.header;
    if (!h.own.header_read) {
        fail(out, RASTELLE_E_TRUNCATED, "the CD-i pixels (IDAT) come before their header (IHDR)");
        return own_step::refused;
    }
    if (c.cut_short()) warn_cut_short(c, "an IDAT", out);
    // Without PLTE, a palette picture is grey from black to white over its indexes; entries
    // a PLTE does not reach stay black.
    if (palette_model(h.own.type) && !h.own.colours) {
        h.no_cmap = true;
        const int64_t top = (int64_t{1} << index_bits(h.own.type)) - 1;
        for (int64_t i = 0; i <= top; ++i) {
            const auto level = static_cast<uint8_t>(widen_level(i, top));
            scan.palette[static_cast<size_t>(i)] = {.red = level, .green = level, .blue = level};
        }
    }
    scan.body = c.data;
    scan.body_size = c.size;
    scan.body_offset = c.start;
    return own_step::pixels;
}

// RL7: per line, a byte 0ccccccc is one pixel of colour c, a byte 1ccccccc then a count n
// is n pixels of it (0: to the end of the line). A line ends once it is full, and runs past
// its end are cut there. Returns the pixels decoded.
int64_t unpack_rl7(std::span<const uint8_t> data, const bitmap_header& header, const own_pixel_writer& put) {
    const int64_t width = header.width;
    const int64_t end = std::ssize(data);
    int64_t i = 0;
    for (int64_t y = 0; y < header.height; ++y) {
        for (int64_t x = 0; x < width;) {
            if (i >= end) return y * width + x;
            const uint8_t code = data[static_cast<size_t>(i++)];
            const auto colour = static_cast<uint8_t>(code & 0x7F);
            int64_t n = 1;
            if (code & 0x80) {
                if (i >= end) return y * width + x;
                n = data[static_cast<size_t>(i++)];
                if (n == 0) n = width;
            }
            n = std::min(n, width - x);
            for (int64_t k = 0; k < n; ++k) put.index(y * width + x + k, colour);
            x += n;
        }
    }
    return width * header.height;
}

// Lines of `line` bytes: palette indexes, RGB888 or DYUV pairs. Returns the pixels whose
// bytes the data holds; the rest are left.
int64_t unpack_lines(std::span<const uint8_t> data, const bitmap_header& header, const own_pixel_writer& put) {
    const int64_t width = header.width;
    const int64_t line = header.own.line_bytes;
    const int64_t m = header.own.type;
    const int64_t end = std::ssize(data);
    const auto byte = [&](int64_t at) { return data[static_cast<size_t>(at)]; };
    for (int64_t y = 0; y < header.height; ++y) {
        const int64_t start = y * line;
        const int64_t row = y * width;
        if (m == dyuv) {
            std::array<uint8_t, 3> yuv = header.own.yuv;
            const std::span<const uint8_t> starts = header.own.line_yuv;
            if (header.own.per_line && 3 * y + 3 <= std::ssize(starts)) {
                yuv = {starts[static_cast<size_t>(3 * y)], starts[static_cast<size_t>(3 * y + 1)],
                       starts[static_cast<size_t>(3 * y + 2)]};
            }
            // Sums wrap modulo 256.
            uint8_t luma = yuv[0], u = yuv[1], v = yuv[2];
            for (int64_t x = 0; x < width; x += 2) {
                // An odd last pixel whose pair the line cannot hold is black.
                if (x + 2 > line) {
                    put.colour(row + x, 0, 0, 0);
                    continue;
                }
                if (start + x + 2 > end) return row + x;
                const uint8_t b0 = byte(start + x), b1 = byte(start + x + 1);
                u = static_cast<uint8_t>(u + dyuv_deltas[b0 >> 4]);
                luma = static_cast<uint8_t>(luma + dyuv_deltas[b0 & 15]);
                v = static_cast<uint8_t>(v + dyuv_deltas[b1 >> 4]);
                put_yuv(put, row + x, luma, u, v);
                luma = static_cast<uint8_t>(luma + dyuv_deltas[b1 & 15]);
                if (x + 1 < width) put_yuv(put, row + x + 1, luma, u, v);
            }
            continue;
        }
        for (int64_t x = 0; x < width; ++x) {
            if (m == rgb888) {
                if (start + 3 * x + 3 > end) return row + x;
                put.colour(row + x, byte(start + 3 * x), byte(start + 3 * x + 1), byte(start + 3 * x + 2));
                continue;
            }
            const int64_t at = start + (m == clut4 ? x / 2 : x);
            if (at >= end) return row + x;
            const uint8_t b = byte(at);
            put.index(row + x, static_cast<uint8_t>(m == clut4 ? (x % 2 == 0 ? b >> 4 : b & 15) : m == clut7 ? b & 0x7F : b));
        }
    }
    return width * header.height;
}

}  // namespace

own_step read_cdi_chunk(const iff_chunk& c, chunk_scan& scan, report& out) {
    scan.header.own.format = own_format::cdi;
    const bool known = c.id == "IHDR" || c.id == "PLTE" || c.id == "YUVS" || c.id == "IDAT";
    note(out, known ? RASTELLE_EVENT_CHUNK : RASTELLE_EVENT_UNKNOWN_CHUNK, {}, c.id);
    note(out, RASTELLE_EVENT_SIZE, {c.size});
    if (c.id == "IHDR") return read_header(c, scan, out);
    if (c.id == "PLTE") read_colours(c, scan, out);
    if (c.id == "YUVS") scan.header.own.line_yuv = c.data;
    if (c.id == "IDAT") return read_pixels(c, scan, out);
    return own_step::next;
}

bool unpack_cdi(std::span<const uint8_t> body, int64_t body_size, const bitmap_header& header,
                std::span<uint8_t> planar, std::span<uint8_t> mask, report& out) {
    const own_pixel_writer put{.header = header, .planar = planar, .mask = mask};
    // Nothing past the IDAT, nor past the bytes the file holds.
    const std::span<const uint8_t> data =
        body.first(static_cast<size_t>(std::clamp<int64_t>(body_size, 0, std::ssize(body))));
    const int64_t pixels = header.width * header.height;
    if (header.own.type == rl7) {
        note(out, RASTELLE_EVENT_DECOMPRESSING);
        const int64_t done = unpack_rl7(data, header, put);
        note(out, RASTELLE_EVENT_UNPACKED, {done, pixels});
        warn_short(done, pixels, out);
        return true;
    }
    note(out, RASTELLE_EVENT_NOT_COMPRESSED);
    const int64_t done = unpack_lines(data, header, put);
    if (!palette_model(header.own.type)) put.finish(done);
    // height and line size <= 65535: below 2^32.
    const int64_t needed = header.height * header.own.line_bytes;
    warn_short(std::min(std::ssize(data), needed), needed, out);
    return true;
}

}  // namespace rastelle
