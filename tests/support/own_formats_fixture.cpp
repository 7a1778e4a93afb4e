/*
 * Builds small picture files in memory and runs files through the C API. Each make_ function turns
 * a picture description into finished chunks and wraps them in a group last, so that sizes come
 * from complete contents. decode_through_api takes a file through create, read, info and decode
 * and gathers the results in one struct; decode_damaged_forms calls it repeatedly with altered
 * copies. The functions share no state, and a description's fields may contradict each other,
 * which lets a test make an inconsistent file.
 */
#include "own_formats_fixture.h"

#include <algorithm>

#include "cli/render.h"
#include "picture_handle.h"

bytes rghd(uint32_t width, uint32_t height, uint32_t type, uint32_t compression) {
    // Fields a reader takes from the type are written as the viewer writes them for 8-bit
    // layouts; bytes per line says width x bytes, which the 128-bit files get wrong anyway.
    bytes data;
    for (uint32_t v : {0u, 0u, width, height, width, height, 24u, 24u, width * 3, compression, 1u, 1u, type}) {
        data = data + be32(v);
    }
    return chunk("RGHD", data);
}

bytes zlib_stored(const bytes& raw) {
    // Read as one big-endian number the header is 0x7801 = 30721, a multiple of 31 as zlib
    // requires.
    bytes out = {0x78, 0x01};
    size_t at = 0;
    // The body runs once even for empty input, since the stream needs a final block; that block
    // then has length 0.
    do {
        // A stored block's length has 16 bits, so 65536 bytes become a block of 65535 and a last
        // one of 1.
        const size_t n = std::min<size_t>(raw.size() - at, 65535);
        const bool last = at + n == raw.size();
        out.push_back(last ? 1 : 0);
        // The length and then its complement go low byte first, unlike the big-endian checksum at
        // the end.
        out.push_back(static_cast<uint8_t>(n));
        out.push_back(static_cast<uint8_t>(n >> 8));
        out.push_back(static_cast<uint8_t>(~n));
        out.push_back(static_cast<uint8_t>(~n >> 8));
        out.insert(out.end(), raw.begin() + static_cast<ptrdiff_t>(at), raw.begin() + static_cast<ptrdiff_t>(at + n));
        at += n;
    } while (at < raw.size());
    // This is Adler-32 over the raw bytes, not the stream. For the single byte 97 both sums are
    // 98, giving 0x00620062; for no bytes it is 1.
    uint32_t a = 1, b = 0;
    for (uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return out + be32(b << 16 | a);
}

bytes make_rgfx(const rgfx_picture& p) {
    std::vector<bytes> chunks = {rghd(p.width, p.height, p.type, p.compression),
                                 chunk("RSCM", be32(0x50011000) + be32(0xFFFFFFFF) + be32(0xFFFFFFFF))};
    if (!p.colours.empty()) {
        bytes rcol = be32(p.transparency) + be32(p.transparent);
        // The chunk holds 256 entries however few colours are given: 8 + 768 = 776 bytes. Colours
        // past the 256th are left out.
        for (size_t i = 0; i < 256; ++i) {
            const palette_entry c = i < p.colours.size() ? p.colours[i] : palette_entry{};
            rcol = rcol + bytes{c.red, c.green, c.blue};
        }
        chunks.push_back(chunk("RCOL", rcol));
    }
    chunks.push_back(chunk("RFLG", be32(0x10) + be32(0)));
    // The size in front is that of the raw pixels, not of the zlib stream. A compression value
    // other than 2 is recorded in RGHD, but the pixels go in as they are.
    const bytes body = p.compression == 2 ? be32(static_cast<uint32_t>(p.pixels.size())) + zlib_stored(p.pixels)
                                          : p.pixels;
    chunks.push_back(chunk("RBOD", body));
    bytes file = group("FORM", "RGFX", chunks);
    // Replaces the size that the group holds at offsets 4 to 7, leaving the file's length alone. A
    // 100-byte file with short_form 4 states 88 instead of 92.
    const uint32_t size = static_cast<uint32_t>(file.size() - 8 - p.short_form);
    for (int k = 0; k < 4; ++k) file[static_cast<size_t>(4 + k)] = static_cast<uint8_t>(size >> (24 - 8 * k));
    return file;
}

bytes ihdr(const cdi_picture& p) {
    return chunk("IHDR", be16(p.width) + be16(p.line_size) + be16(p.height) + be16(p.model) + be16(p.depth) +
                             bytes{p.dyuv_kind, p.yuv[0], p.yuv[1], p.yuv[2]});
}

bytes make_cdi(const cdi_picture& p) {
    std::vector<bytes> chunks = {ihdr(p)};
    if (!p.colours.empty()) {
        bytes plte = be16(p.first_register) + be16(static_cast<uint32_t>(p.colours.size()));
        for (const palette_entry& c : p.colours) plte = plte + bytes{c.red, c.green, c.blue};
        chunks.push_back(chunk("PLTE", plte));
    }
    if (!p.line_yuv.empty()) chunks.push_back(chunk("YUVS", p.line_yuv));
    chunks.push_back(chunk("USER", {'t', 'e', 's', 't', 0}));
    chunks.push_back(chunk("IDAT", p.data));
    return group("FORM", "IMAG", chunks);
}

bytes chunk4(std::string_view id, const bytes& data) {
    bytes out(id.begin(), id.end());
    out = out + be32(static_cast<uint32_t>(data.size())) + data;
    // The size was written before padding, so it leaves the zeros out. Five data bytes make 4 + 4
    // + 5 = 13 bytes, padded to 16, with a stated size of 5.
    out.resize((out.size() + 3) / 4 * 4, 0);
    return out;
}

bytes group4(std::string_view type, const std::vector<bytes>& members) {
    bytes data(type.begin(), type.end());
    for (const bytes& m : members) data = data + m;
    return chunk4("FOR4", data);
}

bytes tbhd(const maya_picture& p) {
    // Zero counts as a given value too, so a test can state a tile count that disagrees with the
    // tiles present.
    const auto count = static_cast<uint32_t>(p.tile_count >= 0 ? p.tile_count : std::ssize(p.tiles));
    bytes data = be32(p.width) + be32(p.height) + be16(1) + be16(1) + be32(p.flags) + be16(p.sample_bytes) +
                 be16(count & 0xFFFF) + be32(p.compression);
    // The fields so far take 24 bytes; these two make the 32-byte form.
    if (p.origin) data = data + be32(0) + be32(0);
    return chunk4("TBHD", data);
}

bytes make_maya(const maya_picture& p) {
    std::vector<bytes> tiles;
    for (const maya_tile& t : p.tiles) {
        tiles.push_back(chunk4("RGBA", be16(t.x1) + be16(t.y1) + be16(t.x2) + be16(t.y2) + t.data));
        // The extra bytes are inserted untouched, so they must already be whole chunks padded to 4
        // bytes, or the tiles after them lose their alignment.
        if (!p.extra.empty()) tiles.push_back(p.extra);
    }
    return group4("CIMG", {tbhd(p), chunk4("AUTH", {'t', 'e', 's', 't', 0}), group4("TBMP", tiles)});
}

bytes maya_runs(const bytes& plane) {
    bytes out;
    size_t at = 0;
    // Counts the equal bytes starting at k, from 1 up to 128, the most one control byte can state.
    // The index k must lie inside the plane.
    const auto run_at = [&](size_t k) {
        size_t n = 1;
        while (k + n < plane.size() && n < 128 && plane[k + n] == plane[k]) ++n;
        return n;
    };
    while (at < plane.size()) {
        if (const size_t n = run_at(at); n >= 2) {
            // The high bit marks a repeat and the low seven bits hold the length less one: five
            // equal bytes give 0x84 and the byte.
            out.push_back(static_cast<uint8_t>(0x80 | (n - 1)));
            out.push_back(plane[at]);
            at += n;
            continue;
        }
        // Literals stop just before the next pair of equal bytes. The first byte needs no test,
        // because the check above found no run there, so n ends at 1 or more and the loop
        // advances. The plane 1, 2, 3, 3 packs as 01 01 02, then 81 03.
        size_t n = 0;
        while (at + n < plane.size() && n < 128 && (n == 0 || run_at(at + n) < 2)) ++n;
        out.push_back(static_cast<uint8_t>(n - 1));
        out.insert(out.end(), plane.begin() + static_cast<ptrdiff_t>(at), plane.begin() + static_cast<ptrdiff_t>(at + n));
        at += n;
    }
    return out;
}

void decode_damaged_forms(const bytes& file) {
    // The lengths run from the empty file to the whole one, both included.
    for (size_t n = 0; n <= file.size(); ++n) decode_through_api(bytes(file.begin(), file.begin() + static_cast<ptrdiff_t>(n)));
    for (size_t i = 0; i < file.size(); ++i) {
        bytes flipped = file;
        flipped[i] ^= 0xFF;
        decode_through_api(flipped);
    }
}

api_decode decode_through_api(const bytes& file) {
    api_decode d;
    rastelle_options options{};
    options.struct_size = sizeof options;
    options.flags = RASTELLE_RECORD_EVENTS;
    const picture_handle p(rastelle_create(&options));
    d.read = rastelle_read_memory(p.get(), file.data(), file.size());
    // When the read fails, the info stays zero, the pixel buffers stay empty and status stays -1.
    if (d.read == RASTELLE_OK) {
        d.info = info_of(p);
        // Bytes the decoder does not write keep 0xEE, so a gap shows up instead of passing for
        // zeros. The product starts from a size_t, so it is not computed in a narrower type.
        d.rgba.assign(size_t{4} * d.info.width * d.info.height, 0xEE);
        d.status = rastelle_decode(p.get(), 0, RASTELLE_RGBA8, d.rgba.data(), size_t{4} * d.info.width,
                                   d.rgba.size());
        // The buffer has its full 768 bytes before the call that fills it, and is emptied again
        // when no palette comes back, so an empty palette means there was none to fetch.
        d.palette.assign(768, 0);
        uint32_t count = 0;
        if (d.status == RASTELLE_OK && rastelle_get_palette(p.get(), d.palette.data(), &count) == RASTELLE_OK) {
            d.indexes.assign(size_t{d.info.width} * d.info.height, 0xEE);
            rastelle_decode(p.get(), 0, RASTELLE_INDEX8, d.indexes.data(), d.info.width, d.indexes.size());
        } else {
            d.palette.clear();
        }
    }
    d.message = rastelle_message(p.get());
    // The palette calls come after the RGBA decode, so the last message may not be about it. It is
    // kept only when the read or that decode failed.
    if (d.read == RASTELLE_OK && d.status == RASTELLE_OK) d.message.clear();
    for (size_t i = 0; i < rastelle_event_count(p.get()); ++i) d.report += event_text(*rastelle_event_at(p.get(), i), false);
    for (size_t i = 0; i < rastelle_warning_count(p.get()); ++i) d.warnings.emplace_back(rastelle_warning_at(p.get(), i));
    return d;
}

bytes rgba_of(const std::vector<std::array<uint8_t, 4>>& pixels) {
    bytes out;
    for (const auto& p : pixels) out.insert(out.end(), p.begin(), p.end());
    return out;
}
