// What a PNG says of its picture besides the pixels: pHYs from the pixel shape or a DPI
// chunk, and tEXt from the picture's text chunks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rastelle.h"

// A pHYs chunk: pixels per unit across and down, in metres or in no unit (a shape only).
struct png_resolution {
    uint32_t x = 0;
    uint32_t y = 0;
    bool metres = false;
};

// A tEXt chunk: its keyword and its Latin-1 text, which holds no NUL byte.
struct png_text_chunk {
    std::string keyword;
    std::string text;
};

struct png_metadata {
    bool has_resolution = false;
    png_resolution resolution;
    std::vector<png_text_chunk> texts;
};

// Dots per inch as PNG's dots per metre, rounded: 72 gives 2835.
uint32_t dots_per_metre(uint32_t dpi);

// The metadata of the read picture `p`. A DPI chunk gives pHYs in metres; else a pixel shape
// other than square (BMHD's x_aspect:y_aspect, both given) gives pHYs without a unit. A
// thumbnail, scaled to square pixels, gets neither. NAME, AUTH, "(c) ", ANNO and FVER give
// the texts Title, Author, Copyright, Comment and Software, in that order, each once: the
// comments of several ANNO chunks are joined by newlines. NUL bytes are dropped, and texts
// left empty are left out.
png_metadata png_metadata_of(const rastelle_picture* p, const rastelle_info& info, bool thumbnail);
