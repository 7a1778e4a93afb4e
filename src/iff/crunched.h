// Crunched files: whole files packed by an Amiga cruncher (PowerPacker, XPK), told by their headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace rastelle {

// The bytes of an XPK file's start that show what it holds: its header up to the end of
// the copy of the first 16 unpacked bytes it keeps at 16.
constexpr size_t xpk_start_bytes = 32;

enum class cruncher { none, powerpacker, xpk };

struct crunched_file {
    cruncher by = cruncher::none;
    std::string method;  // XPK: the packing method's four-letter ID ("SQSH"); empty when not printable
    // Whether the unpacked file may be a picture Rastelle reads. PowerPacker keeps nothing
    // of it to tell; XPK keeps a copy of its first bytes, a picture's FORM or a LIST or CAT.
    bool may_hold_picture = true;
};

// What the bytes at a file's start (as many as are held, up to xpk_start_bytes) say of a
// cruncher: PowerPacker's "PP20" and one of its five efficiency tables, or XPK's "XPKF".
crunched_file crunched_kind(std::span<const uint8_t> start);

// Why a crunched file is not read: "a PowerPacker-crunched file: decrunch it first", or
// "an XPK-crunched file (SQSH): decrunch it first". Its first 12 bytes are enough to say it.
std::string crunched_reason(const crunched_file& file);

}  // namespace rastelle
