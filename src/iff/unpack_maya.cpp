// Maya's FOR4 CIMG pictures: IFF with 32-bit sizes and chunks padded to 4 bytes, a header
// (TBHD) and, in a FOR4 TBMP, the pixels in tiles (RGBA chunks) of 8 or 16 bits a channel,
// each tile raw or run-length packed plane by plane. Rows count from the picture's bottom.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "iff/own_formats.h"

namespace rastelle {

namespace {

constexpr int64_t short_header = 24;  // TBHD without its origin
constexpr int64_t long_header = 32;   // TBHD with it
constexpr int64_t tile_corners = 8;   // an RGBA chunk's x1, y1, x2, y2
constexpr int64_t flag_rgb = 1;
constexpr int64_t flag_alpha = 2;
constexpr int64_t flag_black = 0x10;
constexpr int64_t compression_rle = 1;

// A chunk of a FOR4 group: as a FORM's, but padded to a multiple of 4 bytes.
int64_t next_of(const iff_chunk& c) { return c.start + (c.size + 3) / 4 * 4; }

// Calls visit(c) for each chunk from `pos` to `end`, stopping at a header cut short or a
// negative size.
template <typename Visit>
void for_each_chunk4(std::span<const uint8_t> file, int64_t pos, int64_t end, Visit visit) {
    const std::span<const uint8_t> group = held(file, 0, end);
    for (std::optional<iff_chunk> c = chunk_at(group, pos); c && c->size >= 0; c = chunk_at(group, next_of(*c))) {
        if (!visit(*c)) return;
    }
}

int64_t channels_of(const bitmap_header& h) { return h.own.type & flag_alpha ? 4 : 3; }
int64_t sample_bytes(const bitmap_header& h) { return h.own.line_bytes; }

// TBHD: the size, the channels, their depth and the compression; refuses what cannot be read.
bool read_header(const iff_chunk& c, bitmap_header& h, report& out) {
    if (std::ssize(c.data) < short_header || (c.size != short_header && c.size != long_header)) {
        fail(out, RASTELLE_E_CHUNK_SIZE,
             "the Maya header TBHD holds " + std::to_string(c.data.size()) + " bytes, not 24 or 32");
        return false;
    }
    h.width = be32(c.data, 0);
    h.height = be32(c.data, 4);
    h.x_aspect = be16(c.data, 8);
    h.y_aspect = be16(c.data, 10);
    const int64_t flags = be32(c.data, 12);
    h.own.type = flags;
    h.own.line_bytes = be16(c.data, 16) != 0 ? 2 : 1;
    h.compression = be32(c.data, 20);
    h.own.header_read = true;
    h.kind = picture_kind::rgb8;
    h.planes = 8 * channels_of(h) * sample_bytes(h);
    note(out, RASTELLE_EVENT_DIMENSIONS, {h.width, h.height, h.planes});
    note(out, RASTELLE_EVENT_COMPRESSION, {h.compression});
    // The rest of the library counts on 16-bit sizes.
    if (h.width > 65535 || h.height > 65535) {
        fail(out, RASTELLE_E_TOO_LARGE,
             "picture too large: " + std::to_string(h.width) + " x " + std::to_string(h.height) + " (Maya)");
        return false;
    }
    if (!(flags & flag_rgb)) {
        fail(out, RASTELLE_E_UNSUPPORTED,
             std::string("Maya pictures without colour (") + (flags & flag_alpha ? "alpha" : "depth") +
                 " only) are not read");
        return false;
    }
    if (flags & flag_black) {
        fail(out, RASTELLE_E_UNSUPPORTED, "Maya pictures with the black flag (0x10) are not read");
        return false;
    }
    if (h.compression != 0 && h.compression != compression_rle) {
        fail(out, RASTELLE_E_COMPRESSION,
             h.compression == 2   ? std::string("Maya pictures packed with QRL are not read")
             : h.compression == 3 ? std::string("Maya pictures packed with QR4 are not read")
                                  : "unknown Maya compression " + std::to_string(h.compression));
        return false;
    }
    h.pic_bytes = picture_bytes(h);
    note(out, RASTELLE_EVENT_PIC_BYTES, {h.pic_bytes});
    return true;
}

// Unpacks one plane of a packed tile from `at` into `plane`; false for a run past the
// plane's end or data that ends first.
bool unpack_plane(std::span<const uint8_t> data, int64_t& at, std::span<uint8_t> plane) {
    size_t done = 0;
    while (done < plane.size()) {
        if (at >= std::ssize(data)) return false;
        const uint8_t control = data[static_cast<size_t>(at++)];
        const size_t count = (control & 0x7Fu) + 1u;
        if (count > plane.size() - done) return false;
        if (control & 0x80) {
            if (at >= std::ssize(data)) return false;
            std::fill_n(plane.begin() + static_cast<std::ptrdiff_t>(done), count, data[static_cast<size_t>(at++)]);
        } else {
            if (std::ssize(data) - at < static_cast<int64_t>(count)) return false;
            std::copy_n(data.begin() + at, count, plane.begin() + static_cast<std::ptrdiff_t>(done));
            at += static_cast<int64_t>(count);
        }
        done += count;
    }
    return true;
}

// One RGBA chunk into the picture; false, after a warning, for a tile that is skipped.
bool read_tile(const iff_chunk& c, const bitmap_header& h, const own_pixel_writer& put, int64_t& covered,
               report& out) {
    const auto skip = [&](const std::string& why) {
        warn(out, "a Maya tile is skipped: " + why, RASTELLE_WARNING_TRUNCATED);
        return false;
    };
    if (std::ssize(c.data) < tile_corners) return skip("its corners are cut short");
    const int64_t x1 = be16(c.data, 0);
    const int64_t y1 = be16(c.data, 2);
    const int64_t x2 = be16(c.data, 4);
    const int64_t y2 = be16(c.data, 6);
    if (x1 > x2 || y1 > y2 || x2 >= h.width || y2 >= h.height) {
        std::string corners = "(";
        corners += std::to_string(x1) + ", " + std::to_string(y1) + ")-(" + std::to_string(x2) + ", " +
                   std::to_string(y2) + ") is not inside the " + std::to_string(h.width) + " x " +
                   std::to_string(h.height) + " picture";
        return skip(corners);
    }
    const int64_t w = x2 - x1 + 1;
    const int64_t tile_h = y2 - y1 + 1;
    const int64_t pixels = w * tile_h;
    const int64_t channels = channels_of(h);
    const int64_t depth = sample_bytes(h);
    const int64_t raw = pixels * channels * depth;
    const std::span<const uint8_t> data = held(c.data, tile_corners, std::ssize(c.data) - tile_corners);
    // Stored planes: (A,) B, G, R, and for 16 bits the high bytes before the low ones; a
    // sample's high byte is the one shown.
    // Writers keep a tile raw whenever packing would not make it smaller.
    const bool packed = raw > c.size - tile_corners;
    // A run gives at most 128 bytes for 2: data too short for the tile is not unpacked.
    if (packed && std::ssize(data) * 64 < raw) return skip("its packed planes are cut short");
    if (!packed && std::ssize(data) < raw) return skip("its raw pixels are cut short");
    std::vector<uint8_t> samples(static_cast<size_t>(raw));
    if (packed) {
        int64_t at = 0;
        for (int64_t p = 0; p < channels * depth; ++p) {
            if (!unpack_plane(data, at, std::span<uint8_t>(samples).subspan(static_cast<size_t>(p * pixels),
                                                                               static_cast<size_t>(pixels)))) {
                return skip("its packed plane " + std::to_string(p + 1) + " runs past its end or is cut short");
            }
        }
    } else {
        // Pixel after pixel: the same planes, gathered.
        for (int64_t i = 0; i < pixels; ++i) {
            for (int64_t k = 0; k < channels; ++k) {
                for (int64_t b = 0; b < depth; ++b) {
                    samples[static_cast<size_t>((b * channels + k) * pixels + i)] =
                        data[static_cast<size_t>((i * channels + k) * depth + b)];
                }
            }
        }
    }
    const auto plane = [&](int64_t k, int64_t i) { return samples[static_cast<size_t>(k * pixels + i)]; };
    const int64_t colour = channels - 3;  // the stored plane of blue
    for (int64_t i = 0; i < pixels; ++i) {
        const int64_t x = x1 + i % w;
        const int64_t y = h.height - 1 - (y1 + i / w);
        put.colour(y * h.width + x, plane(colour + 2, i), plane(colour + 1, i), plane(colour, i),
                   channels == 4 ? plane(0, i) : uint8_t{255});
    }
    covered += pixels;
    return true;
}

}  // namespace

bool read_maya(std::span<const uint8_t> file, chunk_scan& scan, report& out) {
    bitmap_header& h = scan.header;
    h.own.format = own_format::maya;
    bool tiles = false;
    bool refused = false;
    for_each_chunk4(file, 12, std::ssize(file), [&](const iff_chunk& c) {
        const bool group = c.id == "FOR4" && text_at(c.data, 0) == "TBMP";
        const bool known = c.id == "TBHD" || group;
        note(out, known ? RASTELLE_EVENT_CHUNK : RASTELLE_EVENT_UNKNOWN_CHUNK, {}, c.id);
        note(out, RASTELLE_EVENT_SIZE, {c.size});
        if (c.id == "TBHD" && !h.own.header_read) {
            refused = !read_header(c, h, out);
            if (refused) return false;
        } else if (group) {
            tiles = true;
            if (c.cut_short()) warn_cut_short(c, "a FOR4 TBMP", out);
            scan.body = c.data;
            scan.body_size = c.size;
            scan.body_offset = c.start;
            return false;
        }
        return true;
    });
    if (refused) return false;
    if (!h.own.header_read) {
        return fail(out, RASTELLE_E_TRUNCATED,
                    tiles ? "the Maya tiles (FOR4 TBMP) come before their header (TBHD)"
                          : "the Maya picture ends before its header (TBHD)");
    }
    if (!tiles) return fail(out, RASTELLE_E_TRUNCATED, "the Maya picture ends before its tiles (FOR4 TBMP)");
    return true;
}

bool unpack_maya(std::span<const uint8_t> body, int64_t body_size, const bitmap_header& header,
                 std::span<uint8_t> planar, std::span<uint8_t> mask, report& out) {
    const own_pixel_writer put{.header = header, .planar = planar, .mask = mask};
    // Pixels no tile reaches stay black and opaque.
    put.finish(0);
    note(out, header.compression == 0 ? RASTELLE_EVENT_NOT_COMPRESSED : RASTELLE_EVENT_DECOMPRESSING);
    int64_t covered = 0;
    // The header's tile count holds only the low 16 bits of it: the RGBA chunks are counted.
    for_each_chunk4(body, 4, std::min(body_size, std::ssize(body)), [&](const iff_chunk& c) {
        if (c.id == "RGBA") read_tile(c, header, put, covered, out);
        return true;
    });
    const int64_t total = header.width * header.height;
    if (covered < total) {
        warn(out,
             "the Maya tiles cover " + std::to_string(covered) + " of the picture's " + std::to_string(total) +
                 " pixels",
             RASTELLE_WARNING_TRUNCATED);
    }
    return true;
}

}  // namespace rastelle
