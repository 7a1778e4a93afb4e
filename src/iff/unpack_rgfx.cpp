// FORM RGFX, the RTG pictures of an AmigaOS viewer: a header (RGHD), a palette (RCOL) and
// pixels (RBOD) of one of nine layouts, stored plain or packed whole with zlib.
#include <array>
#include <bit>
#include <cmath>
#include <new>
#include <string>

#ifdef RASTELLE_WITH_ZLIB
#include <zlib.h>
#endif

#include "iff/own_formats.h"

namespace rastelle {

namespace {

constexpr int64_t header_bytes = 52;   // RGHD: 13 ULONGs
constexpr int64_t colours_start = 8;   // RCOL: two ULONGs, then 256 RGB triples
constexpr int64_t zlib_size_bytes = 4;  // a packed RBOD's ULONG of unpacked bytes
constexpr int64_t layout_bits = 0x3FFFFFFF;
constexpr int64_t alpha_counts = 0x40000000;  // bit 30: the alpha channel means something
constexpr int64_t alpha_inverted = 0x80000000;  // bit 31: stored as max - alpha
constexpr int64_t compression_xpk = 1;
constexpr int64_t compression_zlib = 2;
constexpr int64_t palette_layout = 0x1;

// Bytes of a stored pixel of each layout: palette index, RGB and ARGB of 8 bits, 5:5:5
// words (with an unused or an alpha bit), RGB and ARGB of 16 bits and of floats. 0 for
// the planar layout (0), which no reader has been checked against, and for any other.
int64_t stored_bytes(int64_t layout) {
    switch (layout) {
        case 0x1: return 1;
        case 0x2: return 3;
        case 0x4: return 4;
        case 0x10:
        case 0x20: return 2;
        case 0x40: return 6;
        case 0x80: return 8;
        case 0x100: return 12;
        case 0x200: return 16;
        default: return 0;
    }
}

std::string hex_of(int64_t value) {
    std::string text = "0x";
    for (int shift = 24; shift >= 0; shift -= 8) text += hex_byte(static_cast<uint8_t>(value >> shift));
    return text;
}

// A float level, 0.0 to 1.0, as 0..255; NaN and anything below 0 give 0.
uint8_t float_level(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return 255;
    return static_cast<uint8_t>(std::floor(static_cast<double>(v) * 255.0 + 0.5));
}

float float_at(const uint8_t* p) {
    return std::bit_cast<float>(static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                                static_cast<uint32_t>(p[2]) << 8 | p[3]);
}

// Whole stored pixels into the picture's layout, from bytes that come in pieces of any size
// (a zlib stream's output): a pixel split between pieces waits for its rest.
class pixel_feed {
  public:
    pixel_feed(const own_pixel_writer& put, const bitmap_header& header)
        : put_(put),
          layout_(header.own.type & layout_bits),
          size_(static_cast<size_t>(stored_bytes(layout_))),
          pixels_(header.width * header.height),
          alpha_(header.own.type & alpha_counts),
          inverted_(header.own.type & alpha_inverted) {}

    void take(std::span<const uint8_t> bytes) {
        for (size_t k = 0; k < bytes.size() && done_ < pixels_;) {
            if (held_ == 0 && bytes.size() - k >= size_) {
                pixel(bytes.data() + k);
                k += size_;
                continue;
            }
            part_[held_++] = bytes[k++];
            if (held_ == size_) {
                pixel(part_.data());
                held_ = 0;
            }
        }
    }
    // The pixels the data never reached: index 0, or black and opaque.
    void finish() const {
        if (layout_ != palette_layout) put_.finish(done_);
    }

  private:
    uint8_t alpha(uint8_t stored) const {
        if (!alpha_) return 255;
        return inverted_ ? static_cast<uint8_t>(255 - stored) : stored;
    }
    uint8_t float_alpha(float stored) const {
        if (!alpha_) return 255;
        return float_level(inverted_ ? 1.0f - stored : stored);
    }
    void pixel(const uint8_t* p) {
        const int64_t i = done_++;
        switch (layout_) {
            case 0x1: put_.index(i, p[0]); break;
            case 0x2: put_.colour(i, p[0], p[1], p[2]); break;
            case 0x4: put_.colour(i, p[1], p[2], p[3], alpha(p[0])); break;
            case 0x10:
            case 0x20: {
                const int64_t word = p[0] << 8 | p[1];
                const auto gun = [&](int shift) { return static_cast<uint8_t>(widen_level(word >> shift & 31, 31)); };
                const uint8_t a = layout_ == 0x20 ? alpha(word & 0x8000 ? 255 : 0) : uint8_t{255};
                put_.colour(i, gun(10), gun(5), gun(0), a);
                break;
            }
            // 16-bit levels show their high byte, as elsewhere.
            case 0x40: put_.colour(i, p[0], p[2], p[4]); break;
            case 0x80: put_.colour(i, p[2], p[4], p[6], alpha(p[0])); break;
            case 0x100:
                put_.colour(i, float_level(float_at(p)), float_level(float_at(p + 4)), float_level(float_at(p + 8)));
                break;
            case 0x200:
                put_.colour(i, float_level(float_at(p + 4)), float_level(float_at(p + 8)),
                            float_level(float_at(p + 12)), float_alpha(float_at(p)));
                break;
            default: break;
        }
    }

    const own_pixel_writer& put_;
    int64_t layout_;
    size_t size_;
    int64_t pixels_;
    bool alpha_;
    bool inverted_;
    int64_t done_ = 0;
    std::array<uint8_t, 16> part_{};
    size_t held_ = 0;
};

#ifdef RASTELLE_WITH_ZLIB
enum class stream_end { whole, early, broken };

// Inflates `packed` into the feed, no more than `needed` bytes (more are dropped); `got`
// counts those fed.
stream_end inflate_pixels(std::span<const uint8_t> packed, int64_t needed, pixel_feed& feed, int64_t& got) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) throw std::bad_alloc();
    std::array<uint8_t, 16384> out{};
    size_t at = 0;
    got = 0;
    stream_end end = stream_end::early;
    while (got < needed) {
        if (z.avail_in == 0 && at < packed.size()) {
            // zlib counts its input in uInt: a huge chunk is fed a gigabyte at a time.
            const size_t n = std::min<size_t>(packed.size() - at, size_t{1} << 30);
            z.next_in = const_cast<Bytef*>(packed.data() + at);
            z.avail_in = static_cast<uInt>(n);
            at += n;
        }
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        const int status = inflate(&z, Z_NO_FLUSH);
        const auto made = static_cast<int64_t>(out.size() - z.avail_out);
        const int64_t used = std::min(made, needed - got);
        feed.take(std::span<const uint8_t>(out).first(static_cast<size_t>(used)));
        got += used;
        if (status == Z_MEM_ERROR) {
            inflateEnd(&z);
            throw std::bad_alloc();
        }
        if (status == Z_STREAM_END) break;
        if (status == Z_NEED_DICT || status == Z_DATA_ERROR || status == Z_STREAM_ERROR) {
            end = stream_end::broken;
            break;
        }
        // No progress: the input has run out.
        if (status == Z_BUF_ERROR) break;
    }
    inflateEnd(&z);
    return got >= needed ? stream_end::whole : end;
}
#endif

// RGHD: the size, the layout and the compression; refuses what cannot be read.
own_step read_header(const iff_chunk& c, chunk_scan& scan, report& out) {
    if (std::ssize(c.data) < header_bytes) {
        fail(out, RASTELLE_E_CHUNK_SIZE,
             "the RGFX header RGHD holds " + std::to_string(c.data.size()) + " of its 52 bytes");
        return own_step::refused;
    }
    const auto field = [&](int64_t k) { return int64_t{be32(c.data, 4 * k)}; };
    bitmap_header& h = scan.header;
    h.width = field(2);
    h.height = field(3);
    h.compression = field(9);
    h.x_aspect = field(10);
    h.y_aspect = field(11);
    h.own.header_read = true;
    h.own.type = field(12);
    const int64_t layout = h.own.type & layout_bits;
    const int64_t size = stored_bytes(layout);
    h.kind = layout == palette_layout ? picture_kind::pbm : picture_kind::rgb8;
    h.planes = 8 * size;
    note(out, RASTELLE_EVENT_DIMENSIONS, {h.width, h.height, h.planes});
    note(out, RASTELLE_EVENT_COMPRESSION, {h.compression});
    // The rest of the library counts on 16-bit sizes.
    if (h.width > 65535 || h.height > 65535) {
        fail(out, RASTELLE_E_TOO_LARGE,
             "picture too large: " + std::to_string(h.width) + " x " + std::to_string(h.height) + " (RGFX)");
        return own_step::refused;
    }
    if (size == 0) {
        fail(out, RASTELLE_E_UNSUPPORTED,
             layout == 0 ? std::string("RGFX planar pictures (bitmap type 0) are not read")
                         : "RGFX bitmap type " + hex_of(layout) + " is not read");
        return own_step::refused;
    }
    const bool zlib = h.compression == compression_zlib;
#ifndef RASTELLE_WITH_ZLIB
    if (zlib) {
        fail(out, RASTELLE_E_COMPRESSION, "RGFX pictures packed with zlib are not read by this build");
        return own_step::refused;
    }
#endif
    if (h.compression != 0 && !zlib) {
        fail(out, RASTELLE_E_COMPRESSION,
             h.compression == compression_xpk ? std::string("RGFX pictures packed with XPK are not read")
                                              : "unknown RGFX compression " + std::to_string(h.compression));
        return own_step::refused;
    }
    h.pic_bytes = picture_bytes(h);
    note(out, RASTELLE_EVENT_PIC_BYTES, {h.pic_bytes});
    return own_step::next;
}

// RCOL: 256 colours, and an entry that is transparent when the first ULONG says so.
void read_colours(const iff_chunk& c, chunk_scan& scan, report& out) {
    const int64_t size = std::clamp<int64_t>(c.size - colours_start, 0, 3 * 256);
    note(out, RASTELLE_EVENT_COLOURS, {size / 3});
    load_colours(scan.palette, held(c.data, colours_start, size), size, false);
    scan.header.own.colours = size >= 3;
    const int64_t transparent = be32(c.data, 4);
    const bool on = be32(c.data, 0) != 0 && transparent <= 255;
    scan.header.masking = on ? 2 : 0;
    scan.header.transparent = on ? transparent : 0;
}

// RBOD: the pixels, once a header has said what they are.
own_step read_pixels(const iff_chunk& c, chunk_scan& scan, report& out) {
    bitmap_header& h = scan.header;
    if (!h.own.header_read) {
        fail(out, RASTELLE_E_TRUNCATED, "the RGFX pixels (RBOD) come before their header (RGHD)");
        return own_step::refused;
    }
    if (c.cut_short()) warn_cut_short(c, "an RBOD", out);
    // width, height <= 65535 and a pixel <= 16 bytes: below 2^37.
    const int64_t rows = h.width * h.height * stored_bytes(h.own.type & layout_bits);
    if (h.compression == compression_zlib) {
        if (std::ssize(c.data) < zlib_size_bytes) {
            fail(out, RASTELLE_E_TRUNCATED, "the RBOD ends before its zlib size field");
            return own_step::refused;
        }
        if (be32(c.data, 0) != rows) {
            fail(out, RASTELLE_E_CHUNK_SIZE,
                 "the RBOD's zlib size field says " + std::to_string(be32(c.data, 0)) + " bytes, not the " +
                     std::to_string(rows) + " of the picture's rows");
            return own_step::refused;
        }
    }
    // The transparent entry is a palette picture's; without RCOL, a palette picture is grey.
    if (h.kind != picture_kind::pbm) {
        h.masking = 0;
        h.transparent = 0;
    } else if (!h.own.colours) {
        h.no_cmap = true;
        grey_palette(h, scan.palette);
    }
    scan.body = c.data;
    scan.body_size = c.size;
    scan.body_offset = c.start;
    return own_step::pixels;
}

}  // namespace

own_step read_rgfx_chunk(const iff_chunk& c, chunk_scan& scan, report& out) {
    scan.header.own.format = own_format::rgfx;
    const bool known = c.id == "RGHD" || c.id == "RCOL" || c.id == "RBOD";
    note(out, known ? RASTELLE_EVENT_CHUNK : RASTELLE_EVENT_UNKNOWN_CHUNK, {}, c.id);
    note(out, RASTELLE_EVENT_SIZE, {c.size});
    if (c.id == "RGHD") return read_header(c, scan, out);
    if (c.id == "RCOL") read_colours(c, scan, out);
    if (c.id == "RBOD") return read_pixels(c, scan, out);
    return own_step::next;
}

bool unpack_rgfx(std::span<const uint8_t> body, int64_t body_size, const bitmap_header& header,
                 std::span<uint8_t> planar, std::span<uint8_t> mask, report& out) {
    const own_pixel_writer put{.header = header, .planar = planar, .mask = mask};
    pixel_feed feed(put, header);
    // Nothing past the RBOD, nor past the bytes the file holds.
    const std::span<const uint8_t> data = body.first(static_cast<size_t>(std::clamp<int64_t>(body_size, 0, std::ssize(body))));
    const int64_t needed = header.width * header.height * stored_bytes(header.own.type & layout_bits);
    if (header.compression == 0) {
        note(out, RASTELLE_EVENT_NOT_COMPRESSED);
        const int64_t given = std::min(std::ssize(data), needed);
        feed.take(data.first(static_cast<size_t>(given)));
        feed.finish();
        warn_short(given, needed, out);
        return true;
    }
#ifdef RASTELLE_WITH_ZLIB
    note(out, RASTELLE_EVENT_DECOMPRESSING);
    int64_t got = 0;
    const stream_end end = inflate_pixels(held(data, zlib_size_bytes, std::ssize(data)), needed, feed, got);
    feed.finish();
    note(out, RASTELLE_EVENT_UNPACKED, {got, needed});
    if (end == stream_end::broken) {
        warn(out, "the RBOD's zlib data is damaged after " + std::to_string(got) + " of its " +
                      std::to_string(needed) + " bytes", RASTELLE_WARNING_TRUNCATED);
    } else {
        warn_short(got, needed, out);
    }
    return true;
#else
    return fail(out, RASTELLE_E_COMPRESSION, "RGFX pictures packed with zlib are not read by this build");
#endif
}

}  // namespace rastelle
