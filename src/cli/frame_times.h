// Frame timing, the same in every output of an animation: starts as sums of jiffies, delays
// as differences of rounded starts.
#pragma once

#include <cstdint>
#include <string>

#include "rastelle.h"

constexpr uint64_t jiffies_per_second = 60;
// Frame times are counted in a unit that holds a jiffy (1/60 s) and a microsecond (a
// colour cycle's CCRT steps) exactly: 1/3,000,000 s.
constexpr uint64_t ticks_per_second = 3'000'000;
constexpr uint64_t ticks_per_jiffy = ticks_per_second / jiffies_per_second;
constexpr uint64_t ticks_per_microsecond = ticks_per_second / 1'000'000;

// The jiffies a frame is shown: its delay, or 1 for a delay of 0, as players show it (and
// as ffmpeg reads an ANIM).
constexpr uint64_t shown_jiffies(uint32_t reltime) { return reltime == 0 ? 1 : reltime; }
// A frame's time as shown, in ticks: a colour cycle's frame by its microseconds, an
// animation's by its jiffies.
constexpr uint64_t shown_ticks(const rastelle_frame_info& frame) {
    return frame.microseconds != 0 ? frame.microseconds * ticks_per_microsecond
                                   : shown_jiffies(frame.reltime) * ticks_per_jiffy;
}

// `ticks` in units of 1/per_second s, to the nearest (halves up), without overflowing for
// any count of 32-bit delays a file can hold.
constexpr uint64_t in_units(uint64_t ticks, uint64_t per_second) {
    return ticks / ticks_per_second * per_second +
           (ticks % ticks_per_second * per_second + ticks_per_second / 2) / ticks_per_second;
}

// The delays of an animation's frames in an output's unit (1/per_second s): each frame
// starts at the sum of the times shown before it, and its delay is the difference of its
// start and the next frame's, each rounded to the unit. Rounding each delay alone would
// drift over many frames; this way the total is exact to one unit, however many there are.
class frame_clock {
  public:
    explicit frame_clock(uint64_t per_second) : per_second_(per_second) {}
    // The delay of the next frame, shown `ticks`.
    uint64_t next_ticks(uint64_t ticks) {
        const uint64_t start = units();
        ticks_ += ticks;
        return units() - start;
    }
    // The delay of the next frame, whose own delay is `reltime` jiffies.
    uint64_t next(uint32_t reltime) { return next_ticks(shown_jiffies(reltime) * ticks_per_jiffy); }
    uint64_t next(const rastelle_frame_info& frame) { return next_ticks(shown_ticks(frame)); }
    // The time of the frames so far, as shown, in ticks.
    uint64_t ticks() const { return ticks_; }
    // Their time in the unit.
    uint64_t units() const { return in_units(ticks_, per_second_); }

  private:
    uint64_t per_second_;
    uint64_t ticks_ = 0;
};

// Thousandths of a second as seconds: "0.017".
std::string seconds_text(uint64_t milliseconds);
