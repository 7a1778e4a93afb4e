// Colour cycling: frames at the instants colour ranges step, and the palette of each.
#include "anim/colour_cycle.h"

#include <algorithm>
#include <array>
#include <limits>
#include <numeric>
#include <string>

namespace rastelle {

namespace {

// The CRNG and DRNG rate of a step every tick.
constexpr int64_t tick_rate = 16384;

// When a range steps: after tick k of 1/60 s a CRNG or DRNG has made floor(k x rate /
// 16384) steps, a CCRT one every step_units.
struct range_clock {
    int64_t rate = 0;
    int64_t step_units = 0;

    // Steps made by time t. t stays below the caller's seconds (< 2^32 x 3 x 10^6 < 2^54),
    // so ticks (< 2^39) x rate (< 2^15) is below 2^54.
    int64_t steps(int64_t t) const { return step_units > 0 ? t / step_units : t / jiffy_units * rate / tick_rate; }
    // The first instant after t at which a step is made.
    int64_t next(int64_t t) const {
        if (step_units > 0) return (t / step_units + 1) * step_units;
        const int64_t step = steps(t) + 1;
        return (step * tick_rate + rate - 1) / rate * jiffy_units;
    }
};

range_clock clock_of(const colour_range& range) {
    if (range.chunk == range_chunk::ccrt) return {.rate = 0, .step_units = range.step_microseconds * microsecond_units};
    return {.rate = range.rate, .step_units = 0};
}

// The time of a whole turn of a moving range's ring: n steps. For a rate, the ticks
// 16384 x n / gcd(rate, 16384 x n), below 2^22; for a delay (below 2^51 microseconds), n x
// delay, below 2^8 x 2^2 x 2^51 units.
int64_t turn_of(const colour_range& range) {
    const int64_t n = std::ssize(range.ring);
    if (range.chunk == range_chunk::ccrt) return n * range.step_microseconds * microsecond_units;
    const int64_t turn = tick_rate * n;
    return turn / std::gcd(range.rate, turn) * jiffy_units;
}

// The least common multiple, or none where it passes 2^63 - 1.
std::optional<int64_t> common_multiple(int64_t a, int64_t b) {
    const int64_t part = a / std::gcd(a, b);
    if (part > std::numeric_limits<int64_t>::max() / b) return std::nullopt;
    return part * b;
}

// A time in seconds, to the millisecond: "96.5", "60", "0.133".
std::string seconds_text(int64_t units) {
    constexpr int64_t units_a_millisecond = cycle_units_a_second / 1000;
    const int64_t ms = units / units_a_millisecond + (units % units_a_millisecond * 2 >= units_a_millisecond ? 1 : 0);
    std::string text = std::to_string(ms / 1000);
    if (ms % 1000 != 0) {
        std::string part = std::to_string(ms % 1000 + 1000).substr(1);
        while (part.back() == '0') part.pop_back();
        text += "." + part;
    }
    return text;
}

// Registers as runs: "register 5", "registers 4 to 7, 9".
std::string register_list(std::span<const uint8_t> sorted) {
    std::string text = sorted.size() == 1 ? "register " : "registers ";
    for (size_t i = 0; i < sorted.size();) {
        size_t j = i;
        while (j + 1 < sorted.size() && sorted[j + 1] == sorted[j] + 1) ++j;
        if (i > 0) text += ", ";
        text += std::to_string(sorted[i]);
        if (j > i) text += " to " + std::to_string(sorted[j]);
        i = j + 1;
    }
    return text;
}

// "CRNG, registers 24 to 29" or "DRNG, cells 0 to 12": the range as the file gives it.
std::string range_text(const colour_range& range) {
    const bool cells = range.chunk == range_chunk::drng;
    const char* chunk = cells ? "DRNG" : range.chunk == range_chunk::ccrt ? "CCRT" : "CRNG";
    return std::string(chunk) + (cells ? ", cells " : ", registers ") + std::to_string(range.low) + " to " +
           std::to_string(range.high);
}

// The registers a range's ring moves.
std::array<bool, 256> registers_of(const colour_range& range) {
    std::array<bool, 256> moved{};
    for (const ring_slot& slot : range.ring) {
        if (slot.is_register) moved[slot.index] = true;
    }
    return moved;
}

void warn_of_ranges(std::span<const colour_range> ranges, std::span<const size_t> moving, int64_t registers,
                    report& out) {
    for (size_t i = 0; i < ranges.size(); ++i) {
        const colour_range& range = ranges[i];
        if (!range.active || speed_of(range).numerator == 0 || range.left_out.empty()) continue;
        warn(out, "colour range " + std::to_string(i + 1) + " (" + range_text(range) + ") goes past the palette's " +
                      std::to_string(registers) + (registers == 1 ? " colour: " : " colours: ") +
                      register_list(range.left_out) + (range.left_out.size() == 1 ? " is" : " are") + " left out");
    }
    // Each range that shares registers with earlier ones, once, naming them all.
    std::vector<std::array<bool, 256>> moved;
    for (size_t i : moving) moved.push_back(registers_of(ranges[i]));
    for (size_t k = 1; k < moving.size(); ++k) {
        std::array<bool, 256> shared{};
        std::vector<size_t> earlier;
        for (size_t e = 0; e < k; ++e) {
            bool meets = false;
            for (size_t r = 0; r < 256; ++r) {
                if (!moved[k][r] || !moved[e][r]) continue;
                shared[r] = true;
                meets = true;
            }
            if (meets) earlier.push_back(moving[e] + 1);
        }
        if (earlier.empty()) continue;
        std::vector<uint8_t> list;
        for (size_t r = 0; r < 256; ++r) {
            if (shared[r]) list.push_back(static_cast<uint8_t>(r));
        }
        std::string names = earlier.size() == 1 ? "range " : "ranges ";
        for (size_t e = 0; e < earlier.size(); ++e) {
            if (e > 0) names += e + 1 == earlier.size() ? " and " : ", ";
            names += std::to_string(earlier[e]);
        }
        warn(out, "colour range " + std::to_string(moving[k] + 1) + " (" + range_text(ranges[moving[k]]) +
                      ") shares " + register_list(list) + " with " + names + ": the later range's colours show there");
    }
}

// The times rounded to `unit`, halves up, each at least one after the one before, and the
// last (the end) the end rounded, or the count of frames where they outnumber the units:
// starts crowded into one unit move on, and where they crowd the end they move back, so
// that the frames' times add up to the end.
std::vector<int64_t> rounded(std::span<const int64_t> times, int64_t unit) {
    const auto round = [unit](int64_t t) { return t / unit + (t % unit * 2 >= unit ? 1 : 0); };
    const size_t last = times.size() - 1;
    std::vector<int64_t> at(times.size(), 0);
    for (size_t i = 1; i < last; ++i) at[i] = std::max(round(times[i]), at[i - 1] + 1);
    at[last] = std::max(round(times[last]), static_cast<int64_t>(last));
    for (size_t i = last; i-- > 1;) at[i] = std::min(at[i], at[i + 1] - 1);
    return at;
}

palette_entry half_of(palette_entry colour) {
    return {.red = static_cast<uint8_t>(colour.red >> 1),
            .green = static_cast<uint8_t>(colour.green >> 1),
            .blue = static_cast<uint8_t>(colour.blue >> 1)};
}

}  // namespace

std::optional<colour_cycle> plan_cycle(std::span<const colour_range> ranges, int64_t registers,
                                       const cycle_limits& limits, report& out) {
    if (registers <= 0) return std::nullopt;
    colour_cycle cycle;
    std::optional<int64_t> length = 1;
    for (size_t i = 0; i < ranges.size(); ++i) {
        if (!ranges[i].moves) continue;
        cycle.moving.push_back(i);
        if (length) length = common_multiple(*length, turn_of(ranges[i]));
    }
    warn_of_ranges(ranges, cycle.moving, registers, out);
    if (cycle.moving.empty()) return std::nullopt;
    std::vector<range_clock> clocks;
    for (size_t i : cycle.moving) clocks.push_back(clock_of(ranges[i]));
    const auto next = [&](int64_t t) {
        int64_t soonest = std::numeric_limits<int64_t>::max();
        for (const range_clock& clock : clocks) soonest = std::min(soonest, clock.next(t));
        return soonest;
    };
    // seconds < 2^32: below 2^54 units.
    const int64_t most = limits.seconds * cycle_units_a_second;
    const int64_t stop = length ? std::min(*length, most) : most;
    std::vector<int64_t> times{0};
    bool frames_cut = false;
    while (true) {
        const int64_t t = next(times.back());
        if (t >= stop) {
            times.push_back(stop);
            break;
        }
        if (std::ssize(times) >= limits.frames) {
            times.push_back(t);
            frames_cut = true;
            break;
        }
        times.push_back(t);
    }
    // A cycle past 2^63 units (97,000 years) is said to be longer than that.
    const std::string lasts =
        "the colour cycle lasts " +
        (length ? seconds_text(*length)
                : "over " + std::to_string(std::numeric_limits<int64_t>::max() / cycle_units_a_second)) +
        " s; its frames stop ";
    if (frames_cut) {
        warn(out, lasts + "after " + std::to_string(std::ssize(times) - 1) + " frames, at " +
                      seconds_text(times.back()) + " s");
    } else if (!length || stop < *length) {
        warn(out, lasts + "at " + std::to_string(limits.seconds) + " s");
    }
    const std::vector<int64_t> jiffies = rounded(times, jiffy_units);
    const std::vector<int64_t> microseconds = rounded(times, microsecond_units);
    cycle.frames.reserve(times.size());
    for (size_t i = 0; i < times.size(); ++i) {
        cycle.frames.push_back({.start = times[i], .jiffy = jiffies[i], .microsecond = microseconds[i]});
    }
    return cycle;
}

void cycle_palette(const colour_cycle& cycle, std::span<const colour_range> ranges, bool half_brite,
                   const palette_table& base, int64_t frame, palette_table& out) {
    out = base;
    if (frame <= 0 || frame >= cycle.count()) return;
    const int64_t t = cycle.frames[static_cast<size_t>(frame)].start;
    for (size_t i : cycle.moving) {
        const colour_range& range = ranges[i];
        const int64_t n = std::ssize(range.ring);
        const int64_t s = clock_of(range).steps(t) % n;
        for (int64_t j = 0; j < n; ++j) {
            const ring_slot& slot = range.ring[static_cast<size_t>(j)];
            if (!slot.is_register || !slot.shows) continue;
            // After s steps forward slot j holds the colour that started s slots before it.
            const int64_t from = range.reverse ? (j + s) % n : (j - s + n) % n;
            const ring_slot& source = range.ring[static_cast<size_t>(from)];
            out[slot.index] = source.is_register ? base[source.index] : source.colour;
        }
    }
    if (!half_brite) return;
    for (size_t j = 0; j < 32; ++j) out[32 + j] = half_of(out[j]);
}

}  // namespace rastelle
