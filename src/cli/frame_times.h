// Frame timing, the same in every output of an animation: starts as sums of jiffies, delays
// as differences of rounded starts.
#pragma once

#include <cstdint>
#include <string>

constexpr uint64_t jiffies_per_second = 60;

// The jiffies a frame is shown: its delay, or 1 for a delay of 0, as players show it (and
// as ffmpeg reads an ANIM).
constexpr uint64_t shown_jiffies(uint32_t reltime) { return reltime == 0 ? 1 : reltime; }

// `jiffies` in units of 1/per_second s, to the nearest (halves up), without overflowing for
// any count of 32-bit delays a file can hold.
constexpr uint64_t in_units(uint64_t jiffies, uint64_t per_second) {
    return jiffies / jiffies_per_second * per_second +
           (jiffies % jiffies_per_second * per_second + jiffies_per_second / 2) / jiffies_per_second;
}

// The delays of an animation's frames in an output's unit (1/per_second s): each frame
// starts at the sum of the jiffies shown before it, and its delay is the difference of its
// start and the next frame's, each rounded to the unit. Rounding each delay alone would
// drift over many frames; this way the total is exact to one unit, however many there are.
class frame_clock {
  public:
    explicit frame_clock(uint64_t per_second) : per_second_(per_second) {}
    // The delay of the next frame, whose own delay is `reltime` jiffies.
    uint64_t next(uint32_t reltime) {
        const uint64_t start = units();
        jiffies_ += shown_jiffies(reltime);
        return units() - start;
    }
    // The jiffies of the frames so far, as shown.
    uint64_t jiffies() const { return jiffies_; }
    // Their time in the unit.
    uint64_t units() const { return in_units(jiffies_, per_second_); }

  private:
    uint64_t per_second_;
    uint64_t jiffies_ = 0;
};

// Thousandths of a second as seconds: "0.017".
std::string seconds_text(uint64_t milliseconds);
