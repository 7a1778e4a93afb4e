// The frames of an animation (FORM ANIM): what each frame's group holds, found in one pass
// over the file, before any delta is applied.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "anim/delta.h"
#include "iff/ilbm.h"

namespace rastelle {

struct anim_frame {
    delta_frame delta;          // method, bits, rectangle and data (DLTA, or the BODY)
    int64_t data_size = 0;      // the data chunk's declared size (a BODY may be cut short)
    int64_t interleave = 2;     // frames back the delta applies to: 1..8
    int64_t reltime = 0;        // jiffies (1/60 s)
    size_t palette = 0;         // index into animation::palettes of the palette in force
    bool new_palette = false;   // the frame's group holds a CMAP
};

struct animation {
    // Frame 0 is the first picture (its data is the scan's BODY); the rest are deltas or
    // whole pictures (method 0). Loop frames are still counted here.
    std::vector<anim_frame> frames;
    std::vector<palette_table> palettes;  // [0]: the first picture's
    int64_t keep = 2;                     // planar frames to keep: the largest interleave, at least 2
    int64_t dpan_frames = -1;             // the DPAN's frame count; -1 without a DPAN
    // No DPAN settles whether the last two frames repeat the first two: the frames must
    // be compared once decoded.
    bool compare_loop = false;
};

struct memory_budget;

// What an animation shows a caller: its frames, the loop frames dropped and max_frames applied.
struct frame_count {
    int64_t frames = 1;         // frames given
    int64_t loop_frames = 0;    // the two closing frames that repeat the first two, dropped: 0 or 2
    bool loops_checked = true;  // false: the frames were not compared, for the memory or time it would take
};

// The frames of a FORM ANIM whose first picture the scan found, up to the first that
// cannot be decoded (an unknown method, an interleave over 8, another picture size): a
// warning names that frame, and the animation ends before it. Frames after the first exist
// only for interleaved plane pictures; other kinds give the first picture alone.
animation index_animation(std::span<const uint8_t> file, const chunk_scan& scan, report& out);
// Counts the indexed animation's frames: drops its two loop frames where the DPAN or, without
// one, the frames themselves show them (decoded and compared through blocks counted in
// `budget`, where that fits the caller's memory limit and a few seconds, and loops_checked
// says so), and applies options.max_frames.
frame_count count_frames(const chunk_scan& scan, const animation& anim, const rastelle_options& options,
                         memory_budget& budget);

}  // namespace rastelle
