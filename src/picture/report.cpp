// Recording the report: events only where the caller asked for them.
#include "picture/report.h"

#include <algorithm>

namespace rastelle {

// Collects a decode's warnings and its failure in the caller's report; warn and fail also pass
// through note, which adds an event only while record is set. An event takes at most four id bytes
// and three values: longer input is cut, and unused places stay zero.
void note(report& out, uint32_t type, std::initializer_list<int64_t> values, std::string_view id) {
    if (!out.record) return;
    rastelle_event e{.struct_size = sizeof(rastelle_event), .type = type, .id = {}, .values = {}};
    std::copy_n(id.begin(), std::min<size_t>(id.size(), 4), e.id);
    std::copy_n(values.begin(), std::min<size_t>(values.size(), 3), e.values);
    out.events.push_back(e);
}

void warn(report& out, std::string what, int kind) {
    out.warning_kinds.push_back(kind);
    out.warnings.push_back(std::move(what));
    // The event carries the warning's index, so the text must be pushed first: the first warning
    // gives 0.
    note(out, RASTELLE_EVENT_WARNING, {static_cast<int64_t>(out.warnings.size() - 1)});
}

bool fail(report& out, int status, std::string reason) {
    out.status = status;
    out.message = std::move(reason);
    note(out, RASTELLE_EVENT_ABORT, {status});
    return false;
}

std::string hex_byte(uint8_t byte) {
    static constexpr char hex[] = "0123456789ABCDEF";
    return {hex[byte >> 4], hex[byte & 0xF]};
}

std::string escaped_id(std::string_view id) {
    std::string out;
    for (char c : id) {
        const auto byte = static_cast<unsigned char>(c);
        // "AB" followed by the byte 0x0A comes out as AB\x0A.
        out += byte >= 0x20 && byte < 0x7F ? std::string(1, c) : "\\x" + hex_byte(byte);
    }
    return out;
}

}  // namespace rastelle
