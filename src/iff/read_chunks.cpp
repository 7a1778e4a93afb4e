// The chunk scan: a picture file's chunks read up to its pixel data, each one reported.
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "iff/file_kind.h"
#include "iff/ilbm.h"
#include "iff/own_formats.h"

namespace rastelle {

namespace {

palette_entry half_of(palette_entry colour) {
    return {.red = static_cast<uint8_t>(colour.red >> 1),
            .green = static_cast<uint8_t>(colour.green >> 1),
            .blue = static_cast<uint8_t>(colour.blue >> 1)};
}


// A CMYK chunk's entries of cyan, magenta, yellow and black ink (0 none, 255 full) as
// the palette: each gun is (255 - ink) x (255 - black) / 255, rounded up, so that no ink
// gives white and full black gives black.
void load_inks(palette_table& palette, std::span<const uint8_t> data, int64_t size) {
    auto gun = [&](int64_t i, int64_t ink) {
        const int64_t light = (255 - byte_at(data, 4 * i + ink)) * (255 - byte_at(data, 4 * i + 3));
        return static_cast<uint8_t>((light + 254) / 255);
    };
    for (int64_t i = 0; i < std::min<int64_t>(size / 4, 256); ++i) {
        palette[static_cast<size_t>(i)] = {.red = gun(i, 0), .green = gun(i, 1), .blue = gun(i, 2)};
    }
}

bitmap_header parse_bmhd(const std::array<uint8_t, 20>& data, picture_kind kind) {
    bitmap_header header{.kind = kind};
    header.width = be16(data, 0);
    header.height = be16(data, 2);
    header.planes = data[8];
    header.masking = data[9];
    header.compression = data[10];
    header.transparent = be16(data, 12);
    header.x_aspect = data[14];
    header.y_aspect = data[15];
    header.pic_bytes = picture_bytes(header);
    return header;
}

picture_kind kind_of(std::string_view type) {
    if (type == "PBM ") return picture_kind::pbm;
    if (type == "ACBM") return picture_kind::acbm;
    if (type == "RGBN") return picture_kind::rgbn;
    if (type == "RGB8") return picture_kind::rgb8;
    if (type == "DEEP" || type == "TVPP") return picture_kind::deep;
    return picture_kind::ilbm;
}

// The FORM types whose chunks and pixels readers of their own read.
own_format format_of(std::string_view type) {
    if (type == "RGFX") return own_format::rgfx;
    if (type == "IMAG") return own_format::cdi;
    return own_format::none;
}

// A group being read inside a container file: where it ends, and the kind of
// picture outside it, which holds again from there on.
struct open_group {
    int64_t end = 0;
    picture_kind outer = picture_kind::ilbm;
    own_format outer_format = own_format::none;
};

// Deeper nesting than this is skipped as an unknown chunk: real files use three levels.
constexpr size_t max_group_depth = 8;

// What the scan saw of a file in which it found no BODY.
struct no_body_clues {
    bool picture_form = false;    // a FORM of a type Rastelle reads
    std::string_view other_type;  // the first FORM type that is not one
    int64_t colours = -1;         // the entries of the last CMAP or CMYK chunk, if any
};

// Notes a FORM's type for the reason a file holds no picture.
void note_form(no_body_clues& clues, std::string_view type) {
    if (reads_form_type(type)) {
        clues.picture_form = true;
    } else if (clues.other_type.empty()) {
        clues.other_type = type;
    }
}

// Why a file ended before its picture data: it is no IFF file at all, a FORM of a kind
// that holds no picture (a sound, a text), a colour map alone (a palette file), or
// a picture cut short; with the status that says which.
struct no_body {
    int status = RASTELLE_E_TRUNCATED;
    std::string reason;
};
no_body why_no_body(std::span<const uint8_t> file, const no_body_clues& clues) {
    if (!iff_start(file)) return {RASTELLE_E_NOT_IFF, not_iff_reason(held(file, 0, file_start_bytes))};
    if (!clues.picture_form && clues.other_type.size() == 4) {
        return {RASTELLE_E_TRUNCATED, "FORM " + escaped_id(clues.other_type) + " is not a picture kind Rastelle reads"};
    }
    // A file that holds all its group's declared bytes is whole: its map is all it has.
    const int64_t declared = std::ssize(file) >= 8 ? be32(file, 4) : 0;
    if (clues.colours >= 0 && std::ssize(file) >= 8 + declared) {
        return {RASTELLE_E_PALETTE_ONLY, "a colour map of " + std::to_string(clues.colours) +
                                             (clues.colours == 1 ? " colour" : " colours") + " without a picture"};
    }
    return {RASTELLE_E_TRUNCATED, "the file ends before its BODY chunk"};
}

// The RAST chunks after a BODY, up to `end`: the only chunks read past the BODY, as Atari
// ST programs put their per-line palettes there.
std::vector<std::span<const uint8_t>> rast_after_body(std::span<const uint8_t> file, const iff_chunk& body,
                                                      int64_t end) {
    std::vector<std::span<const uint8_t>> found;
    const std::span<const uint8_t> group = file.first(static_cast<size_t>(std::min(end, std::ssize(file))));
    for_each_chunk(group, body.next(), [&](const iff_chunk& c) {
        if (c.id == "RAST") found.push_back(c.data);
    });
    return found;
}

// The caller's limits: false, after the refusal, for a picture over one of them.
bool within(const bitmap_header& h, const size_limits& limits, report& out) {
    // width and height <= 65535.
    const uint64_t pixels = static_cast<uint64_t>(h.width) * static_cast<uint64_t>(h.height);
    if (limits.max_pixels != 0 && pixels > limits.max_pixels) {
        return fail(out, RASTELLE_E_LIMIT,
                    "picture over the limit of " + std::to_string(limits.max_pixels) + " pixels: " +
                        std::to_string(h.width) + " x " + std::to_string(h.height));
    }
    const auto memory = static_cast<uint64_t>(h.pic_bytes + mask_bytes(h));
    if (limits.max_memory != 0 && memory > limits.max_memory) {
        return fail(out, RASTELLE_E_LIMIT,
                    "picture over the memory limit of " + std::to_string(limits.max_memory) +
                        " bytes: it needs " + std::to_string(memory));
    }
    return true;
}

bool too_large(const bitmap_header& header, const size_limits& limits) {
    if (header.pic_bytes > max_planar_bytes) return true;
    // width and height are 0 to 65535.
    return limits.too_large != nullptr &&
           limits.too_large(limits.too_large_context, static_cast<uint32_t>(header.width),
                            static_cast<uint32_t>(header.height)) != 0;
}

// The caller's limits come first: a picture over them is refused as over what the caller
// allowed, whatever the library's own rule would say. False, after the refusal, for a
// picture over either.
bool admitted(const bitmap_header& h, const size_limits& limits, report& out) {
    if (!within(h, limits, out)) return false;
    if (too_large(h, limits)) {
        return fail(out, RASTELLE_E_TOO_LARGE,
                    "picture too large: " + std::to_string(h.width) + " x " + std::to_string(h.height) + " x " +
                        std::to_string(h.planes));
    }
    return true;
}

}  // namespace

void warn_cut_short(const iff_chunk& c, std::string_view what, report& out) {
    warn(out,
         "the file ends " + std::to_string(c.data.size()) + " bytes into " + std::string(what) + " of " +
             std::to_string(c.size) + " bytes",
         RASTELLE_WARNING_TRUNCATED);
}

void load_colours(palette_table& palette, std::span<const uint8_t> data, int64_t size, bool half_brite) {
    int64_t entries = size / 3;
    auto colour = [&](int64_t i) {
        return palette_entry{.red = byte_at(data, 3 * i),
                             .green = byte_at(data, 3 * i + 1),
                             .blue = byte_at(data, 3 * i + 2)};
    };
    for (int64_t i = 0; i < std::min<int64_t>(entries, 256); ++i) {
        palette[static_cast<size_t>(i)] = colour(i);
    }
    if (!half_brite) return;
    // Extra Half Bright: entries 32 and up are the halves of the map's entries.
    for (int64_t j = 0; j < std::min<int64_t>(entries, 256 - 32); ++j) {
        palette[static_cast<size_t>(32 + j)] = half_of(colour(j));
    }
}

namespace {

// What the scan gathers on its way to the pixel data, for the picture's state once it is
// reached.
struct scan_state {
    chunk_scan scan;
    std::array<uint8_t, 20> bmhd{};
    bool half_brite = false;
    // A CAMG asked for Extra Half Bright after the last CMAP: the map's halves are
    // made when the BODY is reached, as files usually put CAMG after CMAP.
    bool halves_pending = false;
    bool lace = false;
    bool ham = false;
    bool colours_given = false;
    bool located = false;  // a DLOC gave a DEEP picture's size
    // The last per-line palette chunk before the BODY, applied once the picture's
    // height and display mode are known.
    std::string_view line_chunk;
    std::span<const uint8_t> line_data;
    // The last CMYK chunk: the palette when no CMAP gives one.
    std::span<const uint8_t> inks;
    int64_t inks_size = 0;
    // The RAST chunks after the BODY: per-line palettes that replace any before it.
    std::vector<std::span<const uint8_t>> rast;
    // The colour range chunks that hold a range, read once the palette's size is known.
    std::vector<std::pair<std::string_view, std::span<const uint8_t>>> ranges;
    no_body_clues clues;
};

// A BMHD is read as its 20 bytes, whatever size it declares.
void read_bmhd(scan_state& s, std::span<const uint8_t> file, const iff_chunk& c, picture_kind kind, report& out) {
    // A short chunk leaves what an earlier BMHD put in the buffer.
    const std::span<const uint8_t> given = held(file, c.start, 20);
    std::copy(given.begin(), given.end(), s.bmhd.begin());
    s.scan.header = parse_bmhd(s.bmhd, kind);
    const bitmap_header& h = s.scan.header;
    note(out, RASTELLE_EVENT_CHUNK, {}, c.id);
    note(out, RASTELLE_EVENT_SIZE, {c.size});
    note(out, RASTELLE_EVENT_DIMENSIONS, {h.width, h.height, h.planes});
    note(out, RASTELLE_EVENT_COMPRESSION, {h.compression});
    note(out, RASTELLE_EVENT_MASK, {h.masking});
    note(out, RASTELLE_EVENT_PIC_BYTES, {h.pic_bytes});
}

// A CAMG is read as its 4 bytes, whatever size it declares.
void read_camg(scan_state& s, std::span<const uint8_t> file, const iff_chunk& c, report& out) {
    note(out, RASTELLE_EVENT_CHUNK, {}, c.id);
    note(out, RASTELLE_EVENT_SIZE, {c.size});
    const uint32_t mode = be32(file, c.start);
    s.scan.camg = mode;
    if (mode & 0x80) {
        note(out, RASTELLE_EVENT_HALF_BRIGHT);
        s.half_brite = true;
        s.halves_pending = true;
    }
    if (mode & 0x800) {
        note(out, RASTELLE_EVENT_HAM);
        s.ham = true;
    }
    if (mode & 0x4) s.lace = true;
}

enum class scan_step { next, body, refused };

// Any other chunk: the pixel data (BODY, or ABIT or DBOD for their kinds), which ends the
// scan, a colour map, a DEEP description, a per-line palette, or one skipped. `group_end`
// is where the group around it ends, past which no RAST is looked for.
scan_step read_chunk(scan_state& s, std::span<const uint8_t> file, const iff_chunk& c, picture_kind kind,
                     int64_t group_end, report& out) {
    const std::string_view id = c.id;
    const bool is_cmap = id == "CMAP";
    // A contiguous-plane picture keeps its pixels in ABIT, a DEEP one in DBOD.
    const bool is_abit = id == "ABIT" && kind == picture_kind::acbm;
    const bool is_dbod = id == "DBOD" && kind == picture_kind::deep;
    const bool is_body = id == "BODY" || is_abit || is_dbod;
    const bool is_deep = kind == picture_kind::deep && deep_chunk(id);
    const bool known = is_cmap || is_body || is_deep;
    note(out, known ? RASTELLE_EVENT_CHUNK : RASTELLE_EVENT_UNKNOWN_CHUNK, {}, id);
    note(out, RASTELLE_EVENT_SIZE, {c.size});
    if (c.size < 0) {
        fail(out, RASTELLE_E_CHUNK_SIZE,
             "chunk " + escaped_id(id) + " has a size out of range (" + std::to_string(uint32_t(c.size)) + " bytes)");
        return scan_step::refused;
    }
    chunk_scan& scan = s.scan;
    if (is_body) {
        scan.body = c.data;
        scan.body_size = c.size;
        scan.body_offset = c.start;
        s.rast = rast_after_body(file, c, group_end);
        read_notes_after(scan.notes, file, c.next(), group_end);
        if (c.cut_short()) warn_cut_short(c, is_abit ? "an ABIT" : is_dbod ? "a DBOD" : "a BODY", out);
        return scan_step::body;
    }
    if (is_cmap) {
        note(out, RASTELLE_EVENT_COLOURS, {c.size / 3});
        load_colours(scan.palette, c.data, c.size, s.half_brite);
        s.halves_pending = false;
        s.colours_given = s.colours_given || c.size >= 3;
        s.clues.colours = c.size / 3;
    }
    if (is_deep) read_deep_chunk(id, c.data, scan, s.located, out);
    if (note_chunk(id)) read_note(scan.notes, id, c.data);
    if (id == "CMYK") {
        s.inks = c.data;
        s.inks_size = c.size;
        s.clues.colours = c.size / 4;
    }
    if (id == "SHAM" || id == "CTBL" || id == "BEAM" || id == "PCHG") {
        s.line_chunk = id;
        s.line_data = c.data;
    }
    if (colour_range_chunk(id) && s.ranges.size() < max_colour_ranges) {
        colour_range range;
        if (read_colour_range(id, c.data, 0, range)) s.ranges.emplace_back(id, c.data);
    }
    return scan_step::next;
}

// The picture's state once its pixel data is reached in a group of `kind`: the palette
// from what the chunks gave, then the limits, then the palette changes by row.
std::optional<chunk_scan> finish_scan(scan_state& s, picture_kind kind, const size_limits& limits, report& out) {
    chunk_scan& scan = s.scan;
    // The pixels follow the group that holds the BODY, whichever held the BMHD.
    scan.header.kind = kind;
    scan.header.pic_bytes = picture_bytes(scan.header);
    if (!s.colours_given && s.inks_size >= 4) {
        load_inks(scan.palette, s.inks, s.inks_size);
        s.colours_given = true;
        s.halves_pending = s.half_brite;
    }
    scan.header.no_cmap = !s.colours_given;
    scan.header.ham = s.ham;
    scan.header.half_brite = s.half_brite;
    if (!s.colours_given) grey_palette(scan.header, scan.palette);
    // Sixteen planes and no map: a framestore of NewTek's Video Toaster, whose planes hold a
    // video signal, for which the grey picture only stands in.
    if (kind == picture_kind::ilbm && scan.header.planes == 16 && !s.colours_given) {
        warn(out, "a 16-plane picture without a colour map, probably a Video Toaster framestore, which Rastelle "
                  "cannot decode: the output is not the picture");
    }
    if (kind == picture_kind::ilbm || kind == picture_kind::pbm || kind == picture_kind::acbm) {
        const int64_t registers = range_registers(scan.header);
        for (const auto& [id, data] : s.ranges) {
            colour_range range;
            if (read_colour_range(id, data, registers, range)) scan.ranges.push_back(std::move(range));
        }
    }
    if (s.halves_pending) {
        for (size_t i = 0; i < 32; ++i) scan.palette[32 + i] = half_of(scan.palette[i]);
    }
    if (!admitted(scan.header, limits, out)) return std::nullopt;
    scan.changes = line_palette_changes(s.line_chunk, s.line_data, scan.header.height, s.lace, s.half_brite, out);
    if (!s.rast.empty() && !true_colour(scan.header.kind)) {
        std::vector<palette_change> rows =
            rast_palette_changes(s.rast, scan.header.planes, scan.header.height, s.half_brite);
        if (!rows.empty()) scan.changes = std::move(rows);
    }
    return std::move(scan);
}

}  // namespace

std::optional<chunk_scan> read_chunks(std::span<const uint8_t> file, report& out, const size_limits& limits) {
    // A file that does not open with a group is no IFF file: refused on its first bytes,
    // rather than read as chunks of whatever it holds.
    if (file.size() >= 4 && !iff_start(file)) {
        fail(out, RASTELLE_E_NOT_IFF, not_iff_reason(held(file, 0, file_start_bytes)));
        return std::nullopt;
    }
    scan_state s;
    if (text_at(file, 0) == "FOR4") {
        // Maya's pictures: a container of their own, walked by their own reader.
        if (!read_maya(file, s.scan, out) || !admitted(s.scan.header, limits, out)) return std::nullopt;
        return std::move(s.scan);
    }
    // The group header's size is not checked: the file is scanned chunk by chunk. Its type
    // tells how the pixels are held. In a container (a LIST or CAT, or an animation)
    // the nested groups are entered, and the picture is the first one found.
    const std::string_view outer = text_at(file, 0);
    const std::string_view type = text_at(file, 8);
    picture_kind kind = kind_of(type);
    own_format format = format_of(type);
    s.scan.container = outer == "LIST"   ? RASTELLE_CONTAINER_LIST
                       : outer == "CAT " ? RASTELLE_CONTAINER_CAT
                       : type == "ANIM"  ? RASTELLE_CONTAINER_ANIM
                                         : RASTELLE_CONTAINER_FORM;
    const bool container = s.scan.container != RASTELLE_CONTAINER_FORM;
    if (outer == "FORM") note_form(s.clues, type);
    std::vector<open_group> groups;
    int64_t pos = 12;
    while (true) {
        while (!groups.empty() && pos >= groups.back().end) {
            kind = groups.back().outer;
            format = groups.back().outer_format;
            groups.pop_back();
        }
        const std::optional<iff_chunk> c = chunk_at(file, pos);
        if (!c) {
            no_body why = why_no_body(file, s.clues);
            fail(out, why.status, std::move(why.reason));
            return std::nullopt;
        }
        const bool group = c->id == "FORM" || c->id == "LIST" || c->id == "CAT " || c->id == "PROP";
        if (container && group && c->size >= 0 && groups.size() < max_group_depth) {
            // Entered silently, like the file's own header. The members of a FORM, and the
            // shared properties of a PROP, follow its type.
            groups.push_back({.end = c->next(), .outer = kind, .outer_format = format});
            const std::string_view group_type = text_at(file, c->start);
            if (c->id == "FORM" || c->id == "PROP") {
                kind = kind_of(group_type);
                format = format_of(group_type);
            }
            if (c->id == "FORM") note_form(s.clues, group_type);
            pos = c->start + 4;
        } else if (format != own_format::none && c->size >= 0) {
            // RGFX and CD-i pictures: chunks of their own, read by their own readers, and no
            // palette, range or line palette of the chunks above.
            const own_step step = format == own_format::rgfx ? read_rgfx_chunk(*c, s.scan, out)
                                                             : read_cdi_chunk(*c, s.scan, out);
            if (step == own_step::refused) return std::nullopt;
            if (step == own_step::pixels) {
                if (!admitted(s.scan.header, limits, out)) return std::nullopt;
                return std::move(s.scan);
            }
            pos = c->next();
        } else if (c->id == "BMHD") {
            read_bmhd(s, file, *c, kind, out);
            pos = c->start + 20;
        } else if (c->id == "CAMG") {
            read_camg(s, file, *c, out);
            pos = c->start + 4;
        } else {
            const int64_t group_end = groups.empty() ? std::ssize(file) : groups.back().end;
            switch (read_chunk(s, file, *c, kind, group_end, out)) {
                case scan_step::refused: return std::nullopt;
                case scan_step::body: return finish_scan(s, kind, limits, out);
                case scan_step::next: pos = c->next(); break;
            }
        }
    }
}

}  // namespace rastelle
