// Colour ranges: the CRNG, CCRT and DRNG chunks of a palette picture, read into rings of registers.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "picture/picture.h"

namespace rastelle {

// A picture keeps no more ranges than this; later ones are left out. Paint programs write
// a handful, and each range costs every frame's palette a pass over its ring.
constexpr size_t max_colour_ranges = 256;

enum class range_chunk { crng, ccrt, drng };

// One slot of a range's ring: a register whose colour travels and which shows the colour
// in its slot, or (DRNG) a fixed colour that travels through the ring.
struct ring_slot {
    bool is_register = true;
    uint8_t cell = 0;   // the DRNG cell number; the register for CRNG and CCRT
    uint8_t index = 0;  // the register
    palette_entry colour;
    // The register's first slot in the ring: a register named in two DRNG cells shows the
    // colour of its first.
    bool shows = true;
};

struct colour_range {
    range_chunk chunk = range_chunk::crng;
    int64_t low = 0;   // registers (CRNG, CCRT) or cell numbers (DRNG), both included
    int64_t high = 0;
    bool active = false;
    bool reverse = false;  // colours move toward lower registers
    // The file's rate word for CRNG and DRNG, 0..65535: a step a tick of 1/60 s at 16384;
    // 0 and the negative words (32768 and up) never step.
    int64_t rate = 0;
    // CCRT: the time of a step; 0 when its fields give none (0, or negative).
    int64_t step_microseconds = 0;
    std::vector<ring_slot> ring;
    // The registers it names that the palette does not hold, left out of the ring.
    std::vector<uint8_t> left_out;
    // Active, with a speed, and a ring of two slots or more with a register in it.
    bool moves = false;
};

// Whether a chunk holds a colour range.
bool colour_range_chunk(std::string_view id);

// The palette registers a palette picture has, which its ranges may move: 256 for chunky
// pixels, the base colours of Hold And Modify (16 or 64), 2^planes up to 8 planes; 0 for a
// picture without a palette of registers (true colour, or direct colour without a map).
int64_t range_registers(const bitmap_header& header);

// A range chunk's data read into a range over a palette of `registers` registers; false,
// leaving `range` as it was, for a chunk to ignore: a CRNG under 8 bytes, a CCRT under 12,
// a DRNG under 8 or whose cell counts run past its data.
bool read_colour_range(std::string_view id, std::span<const uint8_t> data, int64_t registers,
                       colour_range& range);

// The range's speed in steps a second, numerator over denominator in lowest terms; 0 / 1
// for none.
struct step_speed {
    uint64_t numerator = 0;
    uint64_t denominator = 1;
};
step_speed speed_of(const colour_range& range);

}  // namespace rastelle
