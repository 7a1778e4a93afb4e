// The API's picture: what one rastelle_picture holds between calls.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "anim/anim.h"
#include "api/block.h"
#include "api/frames.h"
#include "iff/ilbm.h"
#include "picture/report.h"
#include "rastelle.h"

namespace rastelle {

// Bytes of planar data the library unpacks at a time for a picture it unpacks by rows: a
// band small enough to stay in the cache while it is converted. Measured from 32 KiB to
// 512 KiB on 4096 x 4096 pictures, the largest was a little faster.
#ifdef RASTELLE_UNPACK_BAND_BYTES  // a build measuring other band sizes
constexpr int64_t unpack_band_bytes = RASTELLE_UNPACK_BAND_BYTES;
#else
constexpr int64_t unpack_band_bytes = int64_t{1} << 19;
#endif

}  // namespace rastelle

// The handle of the C API, so outside the library's namespace; what it holds is inside.
struct rastelle_picture {
    rastelle_options options{};
    // The report, with the failure of the stage that refused: a read that failed stays so,
    // and every later call is refused with its status and reason.
    rastelle::report said;
    // What rastelle_message gives: why the last call was refused, "" after one that
    // succeeded. Calls that only look at the picture set it too.
    mutable std::string message;
    bool read = false;  // rastelle_read_memory has been called, or the options were refused
    std::optional<rastelle::chunk_scan> scan;
    // The pixel data, unpacked at the first decode; the mask only once a format with alpha
    // has been asked for, as most callers never need it.
    bool unpacked = false;
    bool mask_kept = false;
    rastelle::zeroed_block planar;
    rastelle::zeroed_block mask;
    // Pictures whose rows unpack a band at a time (see unpacks_by_rows) keep no whole
    // planar buffer: where each row's data starts, found at the first decode, and a band of
    // unpacked rows small enough to stay in the cache, converted as soon as it is unpacked.
    // Animations do not: their deltas need the whole frame.
    bool by_rows = false;
    bool indexed = false;
    std::vector<rastelle::resume_point> rows;
    // Unpacked in order (RASTELLE_IN_ORDER) without the first pass: rows before
    // `in_order_row` are done, and `in_order_at` is where that row's data starts.
    bool in_order = false;
    int64_t in_order_row = 0;
    rastelle::resume_point in_order_at;
    int64_t band_bytes = rastelle::unpack_band_bytes;  // a band's planar bytes, at least a row's
    int64_t band_rows = 0;
    rastelle::zeroed_block band;
    rastelle::zeroed_block band_mask;
    std::unique_ptr<uint8_t[]> alpha_row;  // width bytes, for the formats with alpha
    // An animation's frames: all of them found at the read, decoded from the first frame
    // asked past frame 0 on, which moves `planar` into the ring.
    std::optional<rastelle::animation> anim;
    rastelle::frame_ring ring;
    int64_t frames = 1;       // frames given: loop frames dropped, max_frames applied
    int64_t loop_frames = 0;  // the loop frames dropped
};

namespace rastelle {

// Unpacks the picture's pixel data where that has not been done (with the mask plane where
// `with_mask`), or readies the band of rows [first_row, first_row + row_count) for pictures
// unpacked by rows; a status.
int unpack_picture(rastelle_picture& p, bool with_mask, int64_t first_row = 0, int64_t row_count = 0);
// Unpacked rows to convert: the whole picture or a frame (first_row 0), or a band of rows,
// with their mask rows or alpha bytes.
struct unpacked_rows {
    std::span<const uint8_t> planar;
    std::span<const uint8_t> mask;
    int64_t first_row = 0;
};

// Converts rows [first, first + count) of a frame's unpacked rows with its palette into
// `pixels`, in `format` (RASTELLE_BOTTOM_UP may be set), `stride` bytes apart. Sizes are
// checked by the caller.
void draw_rows(rastelle_picture& p, const unpacked_rows& rows, const palette_table& palette, int format,
               int64_t first, int64_t count, uint8_t* pixels, ptrdiff_t stride);
// The same for a picture unpacked by rows: each band is unpacked, then converted.
void unpack_and_draw_rows(rastelle_picture& p, int format, int64_t first, int64_t count, uint8_t* pixels,
                          ptrdiff_t stride);
// Counts an animation's frames once it is read: drops its two loop frames where the DPAN
// or, without one, the frames themselves show them, and applies max_frames.
void count_frames(rastelle_picture& p);

}  // namespace rastelle
