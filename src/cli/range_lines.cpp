// The report's lines for a picture's colour ranges: what each one moves, how fast, which way.
#include "range_lines.h"

#include <cstdio>

namespace {

// Steps a second as a person reads them: "30", "9.375", "0.9998".
std::string steps_text(uint64_t numerator, uint64_t denominator) {
    if (denominator == 0) return "0";
    const double steps = static_cast<double>(numerator) / static_cast<double>(denominator);
    char text[32];
    std::snprintf(text, sizeof text, steps >= 1000 ? "%.0f" : "%.4g", steps);
    return text;
}

// What the ring holds: "registers 4 to 7", or a DRNG's "cells 0 to 3 (3 registers, 1 colour)".
std::string slots_text(const rastelle_cycle& range) {
    const bool cells = std::string(range.chunk, 4) == "DRNG";
    std::string text = (cells ? "cells " : "registers ") + std::to_string(range.low) + " to " +
                       std::to_string(range.high);
    if (!cells) return text;
    uint32_t registers = 0;
    for (uint32_t i = 0; i < range.cell_count && i < 256; ++i) {
        registers += range.cells[i].kind == RASTELLE_CELL_REGISTER ? 1 : 0;
    }
    const uint32_t colours = range.cell_count - registers;
    return text + " (" + std::to_string(registers) + (registers == 1 ? " register, " : " registers, ") +
           std::to_string(colours) + (colours == 1 ? " colour)" : " colours)");
}

// "cycles", or why the range stands still.
std::string motion_text(const rastelle_cycle& range) {
    if (range.moves != 0) return "cycles";
    if (range.active == 0) return "still: not switched on";
    if (range.steps_numerator == 0) return "still: no rate";
    return "still: fewer than two colours";
}

}  // namespace

std::vector<std::string> colour_range_lines(const rastelle_picture* p, const rastelle_info& info) {
    std::vector<std::string> lines;
    for (uint32_t i = 0; i < info.cycles; ++i) {
        rastelle_cycle range{};
        range.struct_size = sizeof range;
        if (rastelle_get_cycle(p, i, &range) != RASTELLE_OK) continue;
        lines.push_back("Colour range " + std::to_string(uint64_t{i} + 1) + ": " + std::string(range.chunk, 4) + ", " +
                        slots_text(range) + ", " + steps_text(range.steps_numerator, range.steps_denominator) +
                        " steps a second, " + (range.reverse != 0 ? "downward" : "upward") + ", " +
                        motion_text(range));
    }
    return lines;
}
