// GIF output: a picture, or every frame of an animation, in one looping GIF, exact or refused.
#pragma once

#include <cstddef>
#include <string>

#include "rastelle.h"

// True when the program was built with giflib.
bool gif_available();

// Writes the read picture `p` as the GIF `name` ("-": standard output), through a temporary
// file that replaces any file of that name once complete. An animation gives every frame
// (loop frames dropped), each with its delay, looping for ever; a still picture one frame.
// Each frame after the first stores only the rectangle that changed. Palette pictures keep
// their palettes exactly; a HAM or true colour frame whose rectangle holds 256 colours or
// fewer gets a table of them, and any other fails with a message naming the frame: nothing
// is quantised. With `alpha`, a transparent colour or a mask plane gives a transparent
// index. Shows the events from `shown` on and the report's lines; on any failure prints its
// message, leaves an old file of the name as it was and returns false.
bool save_gif(rastelle_picture* p, const rastelle_info& info, const std::string& name, bool alpha, size_t& shown);

// "2,914": a count with its thousands apart, for messages.
std::string count_text(uint64_t count);
