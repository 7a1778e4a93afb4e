// What decoding a picture has to say: the report's lines as events, warnings, and the one
// failure with its status and reason.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "rastelle.h"

namespace rastelle {

struct report {
    bool record = false;  // keep the events; warnings and the failure are always kept
    std::vector<rastelle_event> events;
    std::vector<std::string> warnings;
    std::vector<int> warning_kinds;  // RASTELLE_WARNING_*, one a warning
    int status = RASTELLE_OK;
    std::string message;
};

// A byte as two upper-case hex digits.
std::string hex_byte(uint8_t byte);
// A chunk ID for a message: every byte outside printable ASCII as \xHH, so that a file's
// bytes in a message cannot drive the terminal it is shown on.
std::string escaped_id(std::string_view id);

// One line of the report, about the chunk `id` where it names one.
void note(report& out, uint32_t type, std::initializer_list<int64_t> values = {},
          std::string_view id = {});
// A warning: the picture decodes, but its data was damaged. RASTELLE_WARNING_TRUNCATED
// where part of the picture is missing.
void warn(report& out, std::string what, int kind = RASTELLE_WARNING_OTHER);
// Records the picture's failure and its "so aborting" line; returns false, for the caller
// to pass up.
bool fail(report& out, int status, std::string reason);

}  // namespace rastelle
