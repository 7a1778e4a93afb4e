#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "iff/file_kind.h"
#include "iff/ilbm.h"

namespace rastelle {

namespace {

// The bytes of [pos, pos + count) that the file holds; fewer, or none, near its end.
std::span<const uint8_t> held(std::span<const uint8_t> file, int64_t pos, int64_t count) {
    int64_t left = std::max<int64_t>(0, std::ssize(file) - pos);
    if (left == 0) return {};
    return file.subspan(static_cast<size_t>(pos), static_cast<size_t>(std::min(count, left)));
}

// Byte k of a chunk's data, zero where the file ended early.
uint8_t byte_at(std::span<const uint8_t> data, int64_t k) {
    return k < std::ssize(data) ? data[static_cast<size_t>(k)] : uint8_t{0};
}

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
    header.width = byte_swap(data[0], data[1]);
    header.height = byte_swap(data[2], data[3]);
    header.planes = data[8];
    header.masking = data[9];
    header.compression = data[10];
    header.transparent = byte_swap(data[12], data[13]);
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

std::string_view text_at(std::span<const uint8_t> file, int64_t pos) {
    auto bytes = held(file, pos, 4);
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A group being read inside a container file: where it ends, and the kind of
// picture outside it, which holds again from there on.
struct open_group {
    int64_t end = 0;
    picture_kind outer = picture_kind::ilbm;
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
// that holds no picture (a sound, a CD-i image), a colour map alone (a palette file), or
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
    const int64_t declared = std::ssize(file) >= 8 ? uint32_t(swp(file.subspan<4, 4>())) : 0;
    if (clues.colours >= 0 && std::ssize(file) >= 8 + declared) {
        return {RASTELLE_E_PALETTE_ONLY, "a colour map of " + std::to_string(clues.colours) +
                                             (clues.colours == 1 ? " colour" : " colours") + " without a picture"};
    }
    return {RASTELLE_E_TRUNCATED, "the file ends before its BODY chunk"};
}

// The RAST chunks that follow a BODY whose data starts at `pos`, up to `end`: the only
// chunks read past the BODY, as Atari ST programs put their per-line palettes there.
std::vector<std::span<const uint8_t>> rast_after_body(std::span<const uint8_t> file, int64_t pos,
                                                      int64_t body_size, int64_t end) {
    std::vector<std::span<const uint8_t>> found;
    end = std::min(end, std::ssize(file));
    for (pos += body_size + (body_size & 1); end - pos >= 8;) {
        const auto chunk_header = file.subspan(static_cast<size_t>(pos), 8);
        const int64_t size = swp(chunk_header.subspan<4, 4>());
        if (size < 0) break;
        if (std::string_view(reinterpret_cast<const char*>(chunk_header.data()), 4) == "RAST") {
            found.push_back(held(file, pos + 8, std::min(size, end - pos - 8)));
        }
        pos += 8 + size + (size & 1);
    }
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

bool too_large(const bitmap_header& header) {
    // byte_width <= 196608, height <= 65535: below 2^34.
    return header.pic_bytes > max_image_bytes ||
           byte_width(header.width) * header.height > max_image_bytes;
}

}  // namespace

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

std::optional<chunk_scan> read_chunks(std::span<const uint8_t> file, report& out, const size_limits& limits) {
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

    // A file that does not open with a group is no IFF file: refused on its first bytes,
    // rather than read as chunks of whatever it holds.
    if (file.size() >= 4 && !iff_start(file)) {
        fail(out, RASTELLE_E_NOT_IFF, not_iff_reason(held(file, 0, file_start_bytes)));
        return std::nullopt;
    }
    // The group header's size is not checked: the file is scanned chunk by chunk. Its type
    // tells how the pixels are held. In a container (a LIST or CAT, or an animation)
    // the nested groups are entered, and the picture is the first one found.
    picture_kind kind = kind_of(text_at(file, 8));
    const bool container = text_at(file, 0) == "LIST" || text_at(file, 0) == "CAT " ||
                           text_at(file, 8) == "ANIM";
    scan.container = text_at(file, 0) == "LIST"   ? RASTELLE_CONTAINER_LIST
                     : text_at(file, 0) == "CAT " ? RASTELLE_CONTAINER_CAT
                     : text_at(file, 8) == "ANIM" ? RASTELLE_CONTAINER_ANIM
                                                  : RASTELLE_CONTAINER_FORM;
    no_body_clues clues;
    if (text_at(file, 0) == "FORM") note_form(clues, text_at(file, 8));
    std::vector<open_group> groups;
    int64_t pos = 12;
    while (true) {
        while (!groups.empty() && pos >= groups.back().end) {
            kind = groups.back().outer;
            groups.pop_back();
        }
        if (std::ssize(file) - pos < 8) {
            no_body why = why_no_body(file, clues);
            fail(out, why.status, std::move(why.reason));
            return std::nullopt;
        }
        auto chunk_header = file.subspan(static_cast<size_t>(pos), 8);
        pos += 8;
        std::string_view id(reinterpret_cast<const char*>(chunk_header.data()), 4);
        int64_t size = swp(chunk_header.subspan<4, 4>());

        const bool group = id == "FORM" || id == "LIST" || id == "CAT " || id == "PROP";
        if (container && group && size >= 0 && groups.size() < max_group_depth) {
            // Entered silently, like the file's own header. The members of a FORM, and the
            // shared properties of a PROP, follow its type.
            groups.push_back({.end = pos + size + (size & 1), .outer = kind});
            if (id == "FORM" || id == "PROP") kind = kind_of(text_at(file, pos));
            if (id == "FORM") note_form(clues, text_at(file, pos));
            pos += 4;
            continue;
        }

        if (id == "BMHD") {
            // A short chunk leaves what an earlier BMHD put in the buffer.
            auto given = held(file, pos, 20);
            std::copy(given.begin(), given.end(), bmhd.begin());
            pos += 20;
            scan.header = parse_bmhd(bmhd, kind);
            const bitmap_header& h = scan.header;
            note(out, RASTELLE_EVENT_CHUNK, {}, id);
            note(out, RASTELLE_EVENT_SIZE, {size});
            note(out, RASTELLE_EVENT_DIMENSIONS, {h.width, h.height, h.planes});
            note(out, RASTELLE_EVENT_COMPRESSION, {h.compression});
            note(out, RASTELLE_EVENT_MASK, {h.masking});
            note(out, RASTELLE_EVENT_PIC_BYTES, {h.pic_bytes});
        } else if (id == "CAMG") {
            note(out, RASTELLE_EVENT_CHUNK, {}, id);
            note(out, RASTELLE_EVENT_SIZE, {size});
            std::array<uint8_t, 4> data{};
            auto given = held(file, pos, 4);
            std::copy(given.begin(), given.end(), data.begin());
            pos += 4;
            int32_t mode = swp(data);
            scan.camg = static_cast<uint32_t>(mode);
            if (mode & 0x80) {
                note(out, RASTELLE_EVENT_HALF_BRIGHT);
                half_brite = true;
                halves_pending = true;
            }
            if (mode & 0x800) {
                note(out, RASTELLE_EVENT_HAM);
                ham = true;
            }
            if (mode & 0x4) lace = true;
        } else {
            bool is_cmap = id == "CMAP";
            // A contiguous-plane picture keeps its pixels in ABIT, a DEEP one in DBOD.
            bool is_abit = id == "ABIT" && kind == picture_kind::acbm;
            bool is_dbod = id == "DBOD" && kind == picture_kind::deep;
            bool is_body = id == "BODY" || is_abit || is_dbod;
            const bool is_deep = kind == picture_kind::deep && deep_chunk(id);
            const bool known = is_cmap || is_body || is_deep;
            note(out, known ? RASTELLE_EVENT_CHUNK : RASTELLE_EVENT_UNKNOWN_CHUNK, {}, id);
            note(out, RASTELLE_EVENT_SIZE, {size});
            if (size < 0) {
                fail(out, RASTELLE_E_CHUNK_SIZE,
                     "chunk " + escaped_id(id) + " has a size out of range (" +
                         std::to_string(uint32_t(size)) + " bytes)");
                return std::nullopt;
            }
            if (is_body) {
                scan.body = held(file, pos, size);
                scan.body_size = size;
                scan.body_offset = pos;
                rast = rast_after_body(file, pos, size, groups.empty() ? std::ssize(file) : groups.back().end);
                if (std::ssize(scan.body) < size) {
                    warn(out, "the file ends " + std::to_string(scan.body.size()) + " bytes into " +
                                  (is_abit ? "an ABIT" : is_dbod ? "a DBOD" : "a BODY") + " of " +
                                  std::to_string(size) + " bytes",
                         RASTELLE_WARNING_TRUNCATED);
                }
                break;
            }
            if (is_cmap) {
                note(out, RASTELLE_EVENT_COLOURS, {size / 3});
                load_colours(scan.palette, held(file, pos, size), size, half_brite);
                halves_pending = false;
                colours_given = colours_given || size >= 3;
                clues.colours = size / 3;
            }
            if (is_deep) read_deep_chunk(id, held(file, pos, size), scan, located, out);
            if (id == "CMYK") {
                inks = held(file, pos, size);
                inks_size = size;
                clues.colours = size / 4;
            }
            if (id == "SHAM" || id == "CTBL" || id == "PCHG") {
                line_chunk = id;
                line_data = held(file, pos, size);
            }
            // An odd-sized chunk is followed by a pad byte.
            pos += size + (size & 1);
        }
    }

    // The pixels follow the group that holds the BODY, whichever held the BMHD.
    scan.header.kind = kind;
    scan.header.pic_bytes = picture_bytes(scan.header);
    if (!colours_given && inks_size >= 4) {
        load_inks(scan.palette, inks, inks_size);
        colours_given = true;
        halves_pending = half_brite;
    }
    scan.header.no_cmap = !colours_given;
    scan.header.ham = ham;
    scan.header.half_brite = half_brite;
    if (!colours_given) grey_palette(scan.header, scan.palette);
    if (halves_pending) {
        for (size_t i = 0; i < 32; ++i) scan.palette[32 + i] = half_of(scan.palette[i]);
    }
    // The caller's limits come first: a picture over them is refused as over what the
    // caller allowed, whatever the library's own rule would say.
    if (!within(scan.header, limits, out)) return std::nullopt;
    if (too_large(scan.header)) {
        const bitmap_header& h = scan.header;
        fail(out, RASTELLE_E_TOO_LARGE,
             "picture too large: " + std::to_string(h.width) + " x " + std::to_string(h.height) + " x " +
                 std::to_string(h.planes));
        return std::nullopt;
    }
    scan.changes = line_palette_changes(line_chunk, line_data, scan.header.height, lace, half_brite, out);
    if (!rast.empty() && !true_colour(scan.header.kind)) {
        std::vector<palette_change> rows = rast_palette_changes(rast, scan.header.planes, scan.header.height, half_brite);
        if (!rows.empty()) scan.changes = std::move(rows);
    }
    return scan;
}

}  // namespace rastelle
