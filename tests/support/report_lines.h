// The report a stage recorded, as the lines the program prints for it.
#pragma once

#include <string>

#include "picture/report.h"

using namespace rastelle;

// The report's lines on standard output (warnings left out), as on a file, not a terminal.
std::string report_lines(const report& said);
// What the program puts on standard error for it, with no file named: each warning, then the
// failure's reason.
std::string error_lines(const report& said);
