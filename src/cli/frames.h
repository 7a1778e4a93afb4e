// Every frame of an animation as a numbered file, and the frames' timing as an ffconcat list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "options.h"
#include "rastelle.h"

// True when the picture has frames to write: an animation, or a picture whose colours
// cycle (read with RASTELLE_CYCLE).
inline bool has_frames(const rastelle_info& info) {
    return info.container == RASTELLE_CONTAINER_ANIM || info.frames > 1;
}

// The file of frame `frame` (from 0) of `count`: `name` (the output a still picture would
// get, "PATH.bmp") numbered from 1 before its extension, "PATH.0001.bmp", in 4 digits or
// as many as `count` needs, so that names sort in frame order.
std::string frame_file_name(const std::string& name, uint32_t frame, uint32_t count);
// The timing list beside the frames: "PATH.ffconcat".
std::string ffconcat_name(const std::string& name);
// An ffconcat list of the frame files (named as they stand beside it) with the time each
// frame is shown (`ticks`, see shown_ticks) in seconds, timed as frame_clock times them in
// thousandths.
std::string ffconcat_text(const std::vector<std::string>& files, const std::vector<uint64_t>& ticks);
// The report's line for frame `frame` (from 0) of an animation: its method, its delay and
// the time it is shown, and whether it brings a palette; for a colour cycle's frame, its
// time.
std::string frame_line(uint32_t frame, const rastelle_frame_info& info);
// The report's last line for an animation: the frames written of all, the loop frames
// dropped, and the time the frames written are shown (`ticks`).
std::string animation_line(uint32_t written, const rastelle_info& info, uint64_t ticks);

// Writes every frame of the read animation `p` as its numbered file and then the timing
// list. The first frame's report is a still picture's; each later frame adds a line of its
// own, and a last line sums the animation up. Stops at the first frame that fails, keeping
// the frames written before it; false then.
bool save_frames(rastelle_picture* p, const rastelle_info& info, const std::string& name, const options& chosen,
                 size_t& shown);
