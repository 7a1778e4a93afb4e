// What a file holds, told from its first bytes and its group headers: IFF or not, which
// common format when not, and whether it holds a picture this program reads or which
// other kind of IFF it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "iff/crunched.h"

namespace rastelle {

// The bytes that tell a file's kind: an IFF group header (ID, size, type), and enough
// for the marks of the common formats, of which LHA's lies at bytes 2 to 6.
constexpr size_t file_start_bytes = 12;

// True when the bytes start with FORM, LIST or CAT, the groups an IFF file opens with, or
// with Maya's FOR4 of type CIMG.
bool iff_start(std::span<const uint8_t> start);

// Why a file that starts with `start` (its first bytes, up to file_start_bytes) is not
// read: a crunched file's reason (see crunched_reason), "not an IFF file (a PNG picture)"
// for the formats known by their mark, else "not an IFF file (it starts with 01 02 03 04)",
// or "(it is empty)".
std::string not_iff_reason(std::span<const uint8_t> start);

// Whether a FORM of this type is a picture Rastelle reads: ILBM, PBM, ACBM, RGBN, RGB8,
// DEEP, TVPP, RGFX, CD-i's IMAG, and ANIM (every frame). LIST and CAT files are read for
// the first such FORM inside.
bool reads_form_type(std::string_view type);

// Reads up to into.size() bytes at a place in a file; returns the bytes read, fewer at
// its end or on an error.
using read_at_function = std::function<size_t(int64_t offset, std::span<uint8_t> into)>;

// What a file holds, as far as its first bytes and group headers tell.
enum class content_kind {
    picture,    // a FORM of a picture type or an ANIM, or a LIST or CAT holding one
    other_iff,  // a FORM, LIST or CAT holding none
    not_iff,    // no IFF group header at its start (an empty file too)
};
struct file_contents {
    content_kind kind = content_kind::not_iff;
    // For other IFF, the type of its FORM, or of the first FORM inside a LIST or CAT: its
    // four bytes as they stand. Empty when no FORM header was reached.
    std::string form_type;
    // For a file that is not IFF: the cruncher that packed it, if any.
    crunched_file crunched;
};

// Tells what the file read through `read_at` holds. Only group headers are read, a
// bounded number of them: a CAT of a thousand sounds costs no more than a few hundred;
// of an XPK file, its header up to xpk_start_bytes.
file_contents sniff_file(const read_at_function& read_at);

// True when sniff_file finds a picture.
bool holds_picture(const read_at_function& read_at);

}  // namespace rastelle
