// The API's picture: what one rastelle_picture holds between calls.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>

#include "anim/anim.h"
#include "api/block.h"
#include "api/frames.h"
#include "iff/ilbm.h"
#include "picture/report.h"
#include "rastelle.h"

struct rastelle_picture {
    rastelle_options options{};
    report said;
    bool read = false;  // rastelle_read_memory has been called
    std::optional<chunk_scan> scan;
    // The pixel data, unpacked at the first decode; the mask only once a format with alpha
    // has been asked for, as most callers never need it.
    bool unpacked = false;
    bool mask_kept = false;
    zeroed_block planar;
    zeroed_block mask;
    std::unique_ptr<uint8_t[]> alpha_row;  // width bytes, for the formats with alpha
    // An animation's frames: all of them found at the read, decoded from the first frame
    // asked past frame 0 on, which moves `planar` into the ring.
    std::optional<animation> anim;
    frame_ring ring;
    int64_t frames = 1;       // frames given: loop frames dropped, max_frames applied
    int64_t loop_frames = 0;  // the loop frames dropped
};

// Unpacks the picture's pixel data where that has not been done (with the mask plane where
// `with_mask`); a status.
int unpack_picture(rastelle_picture& p, bool with_mask);
// Converts rows [first, first + count) of a frame's planar data (the unpacked picture, or
// an animation frame) with its palette into `pixels`, in `format` (RASTELLE_BOTTOM_UP may be
// set), `stride` bytes apart. Sizes are checked by the caller.
void draw_rows(rastelle_picture& p, std::span<const uint8_t> planar, const palette_table& palette, int format,
               int64_t first, int64_t count, uint8_t* pixels, ptrdiff_t stride);
// Counts an animation's frames once it is read: drops its two loop frames where the DPAN
// or, without one, the frames themselves show them, and applies max_frames.
void count_frames(rastelle_picture& p);
