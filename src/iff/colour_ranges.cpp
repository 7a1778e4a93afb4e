// Colour ranges: CRNG (Deluxe Paint), CCRT (Graphicraft) and DRNG (Deluxe Paint IV) chunks
// read into rings of palette registers.
#include "iff/colour_ranges.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <optional>

#include "iff/chunks.h"

namespace rastelle {

namespace {

constexpr int64_t crng_bytes = 8;
// A CCRT's direction, registers and delay: its closing pad word is not needed.
constexpr int64_t ccrt_bytes = 12;
constexpr int64_t drng_head_bytes = 8;
constexpr int64_t microseconds_a_second = 1000000;

// Bit 0 of the CRNG and DRNG flags switches the range on; bit 1 (CRNG) reverses it.
constexpr uint32_t range_active = 0x1;
constexpr uint32_t range_reverse = 0x2;

// A rate word steps the range when it is above 0 as a signed word.
bool steps(int64_t rate) { return rate > 0 && rate < 0x8000; }

// Registers low..high as the ring of a CRNG or CCRT: those past the palette are left out.
void register_ring(colour_range& range, int64_t registers) {
    for (int64_t r = range.low; r <= range.high; ++r) {
        const auto index = static_cast<uint8_t>(r);
        if (r < registers) {
            range.ring.push_back({.is_register = true, .cell = index, .index = index, .colour = {}, .shows = true});
        } else {
            range.left_out.push_back(index);
        }
    }
}

// A DRNG's cells min..max in cell order, the empty ones left out. A cell named more than
// once keeps its first register entry, or without one its first colour entry; entries
// outside min..max are ignored.
void cell_ring(colour_range& range, std::span<const uint8_t> data, int64_t colour_count, int64_t register_count,
               int64_t registers_at) {
    std::array<std::optional<ring_slot>, 256> cells{};
    for (int64_t k = 0; k < register_count; ++k) {
        const uint8_t cell = byte_at(data, registers_at + 2 * k);
        if (cell < range.low || cell > range.high || cells[cell]) continue;
        const uint8_t index = byte_at(data, registers_at + 2 * k + 1);
        cells[cell] = ring_slot{.is_register = true, .cell = cell, .index = index, .colour = {}, .shows = true};
    }
    for (int64_t k = 0; k < colour_count; ++k) {
        const int64_t at = drng_head_bytes + 4 * k;
        const uint8_t cell = byte_at(data, at);
        if (cell < range.low || cell > range.high || cells[cell]) continue;
        cells[cell] = ring_slot{.is_register = false,
                                .cell = cell,
                                .index = 0,
                                .colour = {.red = byte_at(data, at + 1),
                                           .green = byte_at(data, at + 2),
                                           .blue = byte_at(data, at + 3)},
                                .shows = false};
    }
    for (int64_t c = range.low; c <= range.high; ++c) {
        const std::optional<ring_slot>& slot = cells[static_cast<size_t>(c)];
        if (slot) range.ring.push_back(*slot);
    }
}

}  // namespace

bool colour_range_chunk(std::string_view id) { return id == "CRNG" || id == "CCRT" || id == "DRNG"; }

int64_t range_registers(const bitmap_header& header) {
    if (true_colour(header.kind)) return 0;
    if (header.kind == picture_kind::pbm) return 256;
    if (const ham_rule ham = ham_rule_of(header); ham != ham_rule::none) return ham == ham_rule::ham6 ? 16 : 64;
    if (header.planes > 8) return 0;
    return int64_t{1} << header.planes;
}

bool read_colour_range(std::string_view id, std::span<const uint8_t> data, int64_t registers,
                       colour_range& range) {
    const int64_t size = std::ssize(data);
    colour_range read;
    if (id == "CRNG") {
        if (size < crng_bytes) return false;
        read.chunk = range_chunk::crng;
        read.rate = be16(data, 2);
        const uint32_t flags = be16(data, 4);
        read.active = (flags & range_active) != 0;
        read.reverse = (flags & range_reverse) != 0;
        read.low = data[6];
        read.high = data[7];
        register_ring(read, registers);
    } else if (id == "CCRT") {
        if (size < ccrt_bytes) return false;
        read.chunk = range_chunk::ccrt;
        // Either sign of the direction plays; +1 moves the colours toward lower registers.
        const auto direction = static_cast<int16_t>(be16(data, 0));
        read.active = direction != 0;
        read.reverse = direction > 0;
        read.low = data[2];
        read.high = data[3];
        const auto seconds = static_cast<int32_t>(be32(data, 4));
        const auto microseconds = static_cast<int32_t>(be32(data, 8));
        // Below 2^31 x 10^6 + 2^31: no wrap.
        if (seconds >= 0 && microseconds >= 0) {
            read.step_microseconds = int64_t{seconds} * microseconds_a_second + microseconds;
        }
        register_ring(read, registers);
    } else if (id == "DRNG") {
        if (size < drng_head_bytes) return false;
        const int64_t colours = data[6];
        const int64_t named = data[7];
        // The cells after the head: 4 bytes a colour, 2 a register (a fade list may follow).
        const int64_t registers_at = drng_head_bytes + 4 * colours;
        if (registers_at + 2 * named > size) return false;
        read.chunk = range_chunk::drng;
        read.low = data[0];
        read.high = data[1];
        read.rate = be16(data, 2);
        read.active = (be16(data, 4) & range_active) != 0;
        cell_ring(read, data, colours, named, registers_at);
        // Registers past the palette leave their cells empty.
        std::vector<ring_slot> held;
        for (const ring_slot& slot : read.ring) {
            if (slot.is_register && slot.index >= registers) {
                read.left_out.push_back(slot.index);
            } else {
                held.push_back(slot);
            }
        }
        read.ring = std::move(held);
        std::sort(read.left_out.begin(), read.left_out.end());
        read.left_out.erase(std::unique(read.left_out.begin(), read.left_out.end()), read.left_out.end());
        std::array<bool, 256> seen{};
        for (ring_slot& slot : read.ring) {
            if (!slot.is_register) continue;
            slot.shows = !seen[slot.index];
            seen[slot.index] = true;
        }
    } else {
        return false;
    }
    const bool has_register = std::any_of(read.ring.begin(), read.ring.end(),
                                          [](const ring_slot& slot) { return slot.is_register; });
    read.moves = read.active && speed_of(read).numerator > 0 && read.ring.size() >= 2 && has_register;
    range = std::move(read);
    return true;
}

step_speed speed_of(const colour_range& range) {
    uint64_t numerator = 0;
    uint64_t denominator = 1;
    if (range.chunk == range_chunk::ccrt) {
        if (range.step_microseconds > 0) {
            numerator = microseconds_a_second;
            denominator = static_cast<uint64_t>(range.step_microseconds);
        }
    } else if (steps(range.rate)) {
        // A rate of 16384 is 60 steps a second.
        numerator = static_cast<uint64_t>(range.rate) * 60;
        denominator = 16384;
    }
    const uint64_t common = std::gcd(numerator, denominator);
    return {.numerator = numerator / common, .denominator = denominator / common};
}

}  // namespace rastelle
