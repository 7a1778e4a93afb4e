// WebP output: a picture, or every frame of an animation, in one lossless WebP.
#pragma once

#include <cstddef>
#include <string>

#include "rastelle.h"

// True when the program was built with libwebp and libwebpmux.
bool webp_available();

// Writes the read picture `p` as the lossless WebP `name` ("-": standard output), through a
// temporary file that replaces any file of that name once complete. An animation gives
// every frame (loop frames dropped, none merged into another), each with its delay to the
// millisecond, looping for ever; each frame after the first stores the rectangle that
// changed. A still picture gives a still WebP. With `alpha`, pixels keep their
// transparency. Shows the events from `shown` on and the report's lines; on any failure
// prints its message, leaves an old file of the name as it was and returns false.
bool save_webp(rastelle_picture* p, const rastelle_info& info, const std::string& name, bool alpha, size_t& shown);
