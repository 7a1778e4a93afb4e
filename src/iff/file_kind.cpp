// Telling a file's kind from its first bytes and group headers, without reading it whole.
#include "iff/file_kind.h"

#include <algorithm>
#include <array>

#include "iff/chunks.h"
#include "picture/report.h"

namespace rastelle {

namespace {

bool starts_with(std::span<const uint8_t> bytes, std::string_view mark, size_t at = 0) {
    if (bytes.size() < at + mark.size()) return false;
    return std::equal(mark.begin(), mark.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                      [](char m, uint8_t b) { return static_cast<uint8_t>(m) == b; });
}

// The format a file's first bytes mark, in a few words, or empty.
std::string_view known_format(std::span<const uint8_t> start) {
    using namespace std::string_view_literals;
    if (starts_with(start, "\x89PNG\r\n\x1A\n"sv)) return "a PNG picture";
    if (starts_with(start, "\xFF\xD8\xFF"sv)) return "a JPEG picture";
    if (starts_with(start, "GIF87a"sv) || starts_with(start, "GIF89a"sv)) return "a GIF picture";
    if (starts_with(start, "BM"sv)) return "a BMP picture";
    if (starts_with(start, "PK\x03\x04"sv) || starts_with(start, "PK\x05\x06"sv) ||
        starts_with(start, "PK\x07\x08"sv)) {
        return "a ZIP archive";
    }
    // An LHA header: its size and checksum bytes, then a method such as "-lh5-".
    if (starts_with(start, "-l"sv, 2) && starts_with(start, "-"sv, 6)) return "an LHA archive";
    // An Amiga floppy's boot block: "DOS" and the file system's flags, 0 to 7.
    if (starts_with(start, "DOS"sv) && start.size() >= 4 && start[3] <= 7) return "an Amiga disk image";
    return {};
}

// Reading group headers: deeper nesting or more headers than real files have ends the
// search, so that a hostile file cannot make it long.
constexpr int max_depth = 8;
constexpr int max_headers = 256;

// Looks through the chunks of a LIST or CAT from `pos` to `end` for a picture FORM,
// keeping the type of the first FORM met in `first_type`.
bool group_holds_picture(const read_at_function& read_at, int64_t pos, int64_t end, int depth, int& headers,
                         std::string& first_type) {
    while (pos + 8 <= end && headers < max_headers) {
        ++headers;
        // A group's header and its type, walked as a chunk at `pos`.
        std::array<uint8_t, 12> header{};
        const std::span<const uint8_t> got =
            std::span<const uint8_t>(header).first(std::min(read_at(pos, header), header.size()));
        const std::optional<iff_chunk> c = chunk_at(got, 0);
        if (!c || c->size < 0) return false;
        const std::string_view type = got.size() >= 12 ? text_at(got, 8) : std::string_view{};
        if (c->id == "FORM" && reads_form_type(type)) return true;
        if (c->id == "FORM" && first_type.empty()) first_type = type;
        if ((c->id == "LIST" || c->id == "CAT ") && depth < max_depth &&
            group_holds_picture(read_at, pos + 12, std::min(end, pos + c->start + c->size), depth + 1, headers,
                                first_type)) {
            return true;
        }
        pos += c->next();
    }
    return false;
}

}  // namespace

bool iff_start(std::span<const uint8_t> start) {
    const std::string_view id = text_at(start, 0);
    // Maya's 4-byte aligned FOR4 is read only for its pictures.
    return id == "FORM" || id == "LIST" || id == "CAT " || (id == "FOR4" && text_at(start, 8) == "CIMG");
}

std::string not_iff_reason(std::span<const uint8_t> start) {
    if (start.empty()) return "not an IFF file (it is empty)";
    if (const crunched_file crunched = crunched_kind(start); crunched.by != cruncher::none) {
        return crunched_reason(crunched);
    }
    if (const std::string_view format = known_format(start); !format.empty()) {
        return "not an IFF file (" + std::string(format) + ")";
    }
    std::string shown;
    for (uint8_t byte : start.first(std::min<size_t>(start.size(), 4))) {
        if (!shown.empty()) shown += ' ';
        shown += hex_byte(byte);
    }
    return "not an IFF file (it starts with " + shown + ")";
}

bool reads_form_type(std::string_view type) {
    return type == "ILBM" || type == "PBM " || type == "ACBM" || type == "RGBN" || type == "RGB8" ||
           type == "DEEP" || type == "TVPP" || type == "ANIM" || type == "RGFX" || type == "IMAG";
}

file_contents sniff_file(const read_at_function& read_at) {
    std::array<uint8_t, 12> header{};
    const std::span<const uint8_t> got =
        std::span<const uint8_t>(header).first(std::min(read_at(0, header), header.size()));
    if (!iff_start(got)) {
        // XPK keeps a copy of the unpacked file's first bytes past its own 12.
        std::array<uint8_t, xpk_start_bytes> start{};
        std::copy(got.begin(), got.end(), start.begin());
        size_t held = got.size();
        if (held == header.size() && text_at(got, 0) == "XPKF") {
            const std::span<uint8_t> rest = std::span<uint8_t>(start).subspan(held);
            held += std::min(read_at(static_cast<int64_t>(held), rest), rest.size());
        }
        file_contents not_iff;
        not_iff.crunched = crunched_kind(std::span<const uint8_t>(start).first(held));
        return not_iff;
    }
    file_contents out{.kind = content_kind::other_iff, .form_type = {}, .crunched = {}};
    // A group cut in its header holds nothing to read.
    const std::optional<iff_chunk> c = chunk_at(got, 0);
    if (got.size() < 12 || !c) return out;
    const std::string_view type = text_at(got, 8);
    if (c->id == "FOR4") {
        out.kind = content_kind::picture;
        return out;
    }
    if (c->id == "FORM") {
        if (reads_form_type(type)) out.kind = content_kind::picture;
        else out.form_type = type;
        return out;
    }
    if (c->size < 4) return out;
    int headers = 0;
    if (group_holds_picture(read_at, 12, c->start + c->size, 1, headers, out.form_type)) {
        out.kind = content_kind::picture;
        out.form_type.clear();
    }
    return out;
}

bool holds_picture(const read_at_function& read_at) { return sniff_file(read_at).kind == content_kind::picture; }

}  // namespace rastelle
