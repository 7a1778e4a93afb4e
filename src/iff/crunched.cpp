// Telling crunched files by their headers, so that they are refused by name.
#include "iff/crunched.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "iff/chunks.h"
#include "iff/file_kind.h"

namespace rastelle {

namespace {

// PowerPacker's efficiency tables: the four offset widths it packed with, of which these
// five are the ones it offers.
constexpr std::array<std::array<uint8_t, 4>, 5> powerpacker_tables{{
    {9, 9, 9, 9}, {9, 10, 10, 10}, {9, 10, 11, 11}, {9, 10, 12, 12}, {9, 10, 12, 13}}};

bool letters_or_digits(std::string_view id) {
    return id.size() == 4 && std::all_of(id.begin(), id.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
           });
}

}  // namespace

crunched_file crunched_kind(std::span<const uint8_t> start) {
    const std::string_view mark = text_at(start, 0);
    if (mark == "PP20" && start.size() >= 8) {
        const bool known_table = std::any_of(powerpacker_tables.begin(), powerpacker_tables.end(),
                                             [&](const std::array<uint8_t, 4>& table) {
                                                 return std::equal(table.begin(), table.end(), start.begin() + 4);
                                             });
        if (known_table) return {.by = cruncher::powerpacker, .method = {}, .may_hold_picture = true};
    }
    if (mark != "XPKF") return {};
    crunched_file out{.by = cruncher::xpk, .method = {}, .may_hold_picture = true};
    if (const std::string_view method = text_at(start, 8); letters_or_digits(method)) out.method = method;
    // The copy of the unpacked file's first bytes: a group header and a FORM's type.
    if (start.size() >= 28) {
        const std::string_view group = text_at(start, 16);
        out.may_hold_picture =
            group == "LIST" || group == "CAT " || (group == "FORM" && reads_form_type(text_at(start, 24)));
    }
    return out;
}

std::string crunched_reason(const crunched_file& file) {
    if (file.by == cruncher::powerpacker) return "a PowerPacker-crunched file: decrunch it first";
    const std::string method = file.method.empty() ? "" : " (" + file.method + ")";
    return "an XPK-crunched file" + method + ": decrunch it first";
}

}  // namespace rastelle
