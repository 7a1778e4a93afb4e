// PNG output: a decoded picture, or a thumbnail of it, streamed in bands into a PNG file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "rastelle.h"

// True when the program was built with a PNG library.
bool png_available();

// How to write one PNG.
struct png_choice {
    bool alpha = false;  // --alpha: a tRNS entry for a palette picture's transparent colour, else RGBA
    int level = -1;      // zlib's level 0..9; -1: the default
    int thumbnail = 0;   // > 0: scaled to fit thumbnail x thumbnail, area-averaged
    uint32_t frame = 0;  // the animation frame to write
    bool announce = true;  // the report's "Saving as NAME..." line
};

// The default compression levels: on the benchmark pictures they give files smaller than
// ffmpeg's PNG encoder, in less time. Palette and HAM pictures pack far smaller with the
// longer search of 6; true colour (9 planes and more, RGBN, RGB8, DEEP) gains under 1% from
// it over 3, for three times the time.
constexpr int png_default_level = 6;
constexpr int png_true_colour_level = 3;

// The size of a thumbnail that fits `size` x `size`: the picture's own, shrunk (never
// grown) to fit, and with the pixel shape BMHD gives when it is between 1:4 and 4:1, by
// narrowing the axis along which pixels are long.
struct thumbnail_size {
    uint32_t width = 0;
    uint32_t height = 0;
};
thumbnail_size fit_thumbnail(uint32_t width, uint32_t height, uint32_t x_aspect, uint32_t y_aspect, uint32_t size);

// Decodes the read picture `p` in bands of rows straight into the PNG `name` ("-":
// standard output), through a temporary file that replaces any file of that name once
// complete. Shows the events from `shown` on, then the report's "Saving as NAME..." line;
// on any failure prints its message, leaves the old file as it was and returns false.
// A palette picture (no HAM, no per-line palette) becomes an indexed PNG of 1, 2, 4 or 8
// bits; everything else RGB, or RGBA with `alpha`.
bool save_png(rastelle_picture* p, const rastelle_info& info, const std::string& name, const png_choice& choice,
              size_t shown);
