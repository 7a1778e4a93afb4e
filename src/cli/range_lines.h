// The report's lines for a picture's colour ranges, with --cycle.
#pragma once

#include <string>
#include <vector>

#include "rastelle.h"

// One line per colour range of the read picture `p`: its chunk, registers (or cells), speed,
// direction, and whether it moves (and why not).
std::vector<std::string> colour_range_lines(const rastelle_picture* p, const rastelle_info& info);
