#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "ilbm/file_kind.h"
#include "ilbm/ilbm.h"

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

void load_colours(std::span<const uint8_t> data, int64_t size, bool half_brite) {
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

bitmap_header parse_bmhd(const std::array<uint8_t, 20>& data, picture_kind kind) {
    bitmap_header header{.kind = kind};
    header.width = byte_swap(data[0], data[1]);
    header.height = byte_swap(data[2], data[3]);
    header.planes = data[8];
    header.masking = data[9];
    header.compression = data[10];
    header.transparent = byte_swap(data[12], data[13]);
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

// Why a file ended before its picture data: it is no IFF file at all, or it is cut short.
std::string why_no_body(std::span<const uint8_t> file) {
    if (iff_start(file)) return "the file ends before its BODY chunk";
    return not_iff_reason(held(file, 0, file_start_bytes));
}

bool too_large(const bitmap_header& header) {
    // byte_width <= 196608, height <= 65535: below 2^34.
    return header.pic_bytes > max_image_bytes ||
           byte_width(header.width) * header.height > max_image_bytes;
}

}  // namespace

std::optional<chunk_scan> read_chunks(std::span<const uint8_t> file) {
    chunk_scan scan;
    std::array<uint8_t, 20> bmhd{};
    bool half_brite = false;
    // A CAMG asked for Extra Half Bright after the last CMAP: the map's halves are
    // made when the BODY is reached, as files usually put CAMG after CMAP.
    bool halves_pending = false;
    bool lace = false;
    bool colours_given = false;
    bool located = false;  // a DLOC gave a DEEP picture's size
    // The last per-line palette chunk before the BODY, applied once the picture's
    // height and display mode are known.
    std::string_view line_chunk;
    std::span<const uint8_t> line_data;

    // A file that does not open with a group is no IFF file: refused on its first bytes,
    // rather than read as chunks of whatever it holds.
    if (file.size() >= 4 && !iff_start(file)) {
        say("Not an IFF file so aborting!");
        report_failure(why_no_body(file));
        return std::nullopt;
    }
    // The group header's size is not checked: the file is scanned chunk by chunk. Its type
    // tells how the pixels are held. In a container (a LIST or CAT, or an animation)
    // the nested groups are entered, and the picture is the first one found.
    picture_kind kind = kind_of(text_at(file, 8));
    const bool container = text_at(file, 0) == "LIST" || text_at(file, 0) == "CAT " ||
                           text_at(file, 8) == "ANIM";
    std::vector<open_group> groups;
    int64_t pos = 12;
    while (true) {
        while (!groups.empty() && pos >= groups.back().end) {
            kind = groups.back().outer;
            groups.pop_back();
        }
        if (std::ssize(file) - pos < 8) {
            say("The file ends before its BODY chunk so aborting!");
            report_failure(why_no_body(file));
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
            say("Loading Bitmap Header");
            say("--> Size  : ", size);
            say("--> Dimensions  : ", h.width, " x ", h.height, " x ", h.planes);
            say("--> Compression  : ", h.compression);
            say("--> Mask  : ", h.masking);
            say("--> Pic Bytes  : ", h.pic_bytes);
        } else if (id == "CAMG") {
            say("Loading CAMG");
            say("--> Size  : ", size);
            std::array<uint8_t, 4> data{};
            auto given = held(file, pos, 4);
            std::copy(given.begin(), given.end(), data.begin());
            pos += 4;
            int32_t mode = swp(data);
            if (mode & 0x80) {
                say("--> Extra Half Bright (EHB)");
                half_brite = true;
                halves_pending = true;
            }
            if (mode & 0x800) {
                say("--> Hold And Modify (HAM)");
                ham_mode = true;
            }
            if (mode & 0x4) lace = true;
        } else {
            bool is_cmap = id == "CMAP";
            // A contiguous-plane picture keeps its pixels in ABIT, a DEEP one in DBOD.
            bool is_abit = id == "ABIT" && kind == picture_kind::acbm;
            bool is_dbod = id == "DBOD" && kind == picture_kind::deep;
            bool is_body = id == "BODY" || is_abit || is_dbod;
            const std::string_view deep_title = kind == picture_kind::deep ? deep_chunk_title(id) : "";
            if (is_cmap) say("Loading Colour Map");
            if (is_body) say(is_abit ? "Loading ABIT" : is_dbod ? "Loading DBOD" : "Loading BODY");
            if (!deep_title.empty()) say(deep_title);
            if (!is_cmap && !is_body && deep_title.empty()) say("Unknown Chunk! ", shown_id(id));
            say("--> Size  : ", size);
            if (size < 0) {
                say("Chunk size out of range so aborting!");
                report_failure("chunk " + escaped_id(id) + " has a size out of range (" +
                               std::to_string(uint32_t(size)) + " bytes)");
                return std::nullopt;
            }
            if (is_body) {
                scan.body = held(file, pos, size);
                scan.body_size = size;
                if (std::ssize(scan.body) < size) {
                    warn("the file ends " + std::to_string(scan.body.size()) + " bytes into " +
                         (is_abit ? "an ABIT" : is_dbod ? "a DBOD" : "a BODY") + " of " +
                         std::to_string(size) + " bytes");
                }
                break;
            }
            if (is_cmap) {
                say("--> Colours  : ", size / 3);
                load_colours(held(file, pos, size), size, half_brite);
                halves_pending = false;
                colours_given = colours_given || size >= 3;
            }
            if (!deep_title.empty()) read_deep_chunk(id, held(file, pos, size), scan, located);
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
    scan.header.no_cmap = !colours_given;
    if (!colours_given) grey_palette(scan.header, half_brite);
    if (halves_pending) {
        for (size_t i = 0; i < 32; ++i) palette[32 + i] = half_of(palette[i]);
    }
    if (too_large(scan.header)) {
        say("Picture too large so aborting!");
        const bitmap_header& h = scan.header;
        report_failure("picture too large: " + std::to_string(h.width) + " x " +
                       std::to_string(h.height) + " x " + std::to_string(h.planes));
        return std::nullopt;
    }
    scan.changes = line_palette_changes(line_chunk, line_data, scan.header.height, lace, half_brite);
    return scan;
}
