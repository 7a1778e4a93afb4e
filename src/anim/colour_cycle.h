// Colour cycling: the clock of a still picture's moving colour ranges, its frames, and the palette each frame shows.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "iff/colour_ranges.h"
#include "picture/picture.h"
#include "picture/report.h"

namespace rastelle {

// Times are counted in units of 1/3,000,000 s, which hold a jiffy (1/60 s) and a
// microsecond exactly: the ticks of CRNG and DRNG and the delays of CCRT meet without
// rounding.
constexpr int64_t cycle_units_a_second = 3000000;
constexpr int64_t jiffy_units = 50000;
constexpr int64_t microsecond_units = 3;

// Where a frame starts: exactly, and rounded to a jiffy and to a microsecond, each rounded
// start at least one after the one before (a frame lasts the difference of its rounded
// start and the next's).
struct cycle_frame {
    int64_t start = 0;
    int64_t jiffy = 0;
    int64_t microsecond = 0;
};

struct colour_cycle {
    std::vector<size_t> moving;       // the ranges that move, in file order
    std::vector<cycle_frame> frames;  // each frame's start, then where the last one ends
    int64_t count() const { return std::ssize(frames) - 1; }
};

// Where a cycle's frames stop, whichever comes first: a minute of frames at 60 a second.
struct cycle_limits {
    int64_t frames = 3600;
    int64_t seconds = 60;
};

// The colour cycle of a still picture whose palette has `registers` registers
// (range_registers; 0: no palette, no cycle): a frame at every instant a moving range
// steps, over one whole cycle (the least common multiple of the ranges' turns) or up to the
// limits, with a warning then. Warns too of active ranges whose registers go past the
// palette and of moving ranges that share registers. None when no range moves.
std::optional<colour_cycle> plan_cycle(std::span<const colour_range> ranges, int64_t registers,
                                       const cycle_limits& limits, report& out);

// The palette frame `frame` shows: each moving range turned from `base` by the steps it has
// made at the frame's start, applied in file order (a later range's colours win on shared
// registers), and for Extra Half Bright registers 32..63 made again as the halves of 0..31.
// Frame 0 shows `base`.
void cycle_palette(const colour_cycle& cycle, std::span<const colour_range> ranges, bool half_brite,
                   const palette_table& base, int64_t frame, palette_table& out);

}  // namespace rastelle
