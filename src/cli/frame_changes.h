// What changed between two frames of an animation: the rectangle the GIF and WebP writers
// store of each frame, and the frames decoded whole, two at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform.h"
#include "rastelle.h"

// A rectangle of pixels.
struct area {
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    bool none() const { return width == 0 || height == 0; }
    bool covers(uint32_t px, uint32_t py) const { return px - x < width && py - y < height; }
};

// The smallest area that holds both (an empty one holds nothing).
area joined(const area& a, const area& b);

// The smallest area that holds every pixel whose bytes differ between `before` and `after`,
// frames of width x height pixels of `pixel_bytes` bytes, rows packed; empty when none do.
area changed_area(const uint8_t* before, const uint8_t* after, uint32_t width, uint32_t height, size_t pixel_bytes);

// Decodes frame `frame` of `p` whole into `pixels` (made once, rows packed, in `format`) and
// shows its events from `shown` on. False, after the library's message (or none when asked
// to stop), when it could not be decoded or had no memory.
bool decode_whole(rastelle_picture* p, const rastelle_info& info, uint32_t frame, rastelle_format format,
                  byte_buffer& pixels, size_t& shown);
