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
#include "anim/frame_ring.h"
#include "picture/block.h"
#include "iff/ilbm.h"
#include "anim/colour_cycle.h"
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

// Where a picture is in its life. Calls move it on along these lines, and a call refused
// leaves it where it was:
//   fresh -> read, or failed (rastelle_create with options it cannot take, or the read)
//   read -> indexed, or read -> in_order -> indexed (still pictures unpacked by rows)
//   read -> unpacked -> animating (the rest)
enum class picture_state {
    fresh,      // nothing read yet
    failed,     // the read failed, or the options could not be taken: every later call is refused with it
    read,       // the chunks are read up to the pixel data, which is not unpacked yet
    in_order,   // rows [0, in_order_row) unpacked as they came, without the first pass: the report's end is to come
    indexed,    // where each row's data starts is known, and bands are unpacked from there; the report is whole
    unpacked,   // the pixel data is unpacked whole into `planar` (and `mask`); the report is whole
    animating,  // an animation past frame 0: `planar` has become the ring's frame 0
};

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
    rastelle::picture_state state = rastelle::picture_state::fresh;
    // What the picture's blocks hold, against max_memory: declared before them, so that it
    // outlives them.
    rastelle::memory_budget memory;
    std::optional<rastelle::chunk_scan> scan;
    // The pixel data, unpacked at the first decode; the mask only once a format with alpha
    // has been asked for, as most callers never need it (mask_kept).
    bool mask_kept = false;
    rastelle::zeroed_block planar;
    rastelle::zeroed_block mask;
    // Pictures whose rows unpack a band at a time (see unpacks_by_rows) keep no whole
    // planar buffer: where each row's data starts, found at the first decode, and a band of
    // unpacked rows small enough to stay in the cache, converted as soon as it is unpacked.
    // Animations do not: their deltas need the whole frame. Set at the read; a picture whose
    // index and one row would pass the caller's memory limit is unpacked whole instead.
    bool by_rows = false;
    std::vector<rastelle::resume_point> rows;
    // Unpacked in order (RASTELLE_IN_ORDER) without the first pass: rows before
    // `in_order_row` are done, and `in_order_at` is where that row's data starts.
    int64_t in_order_row = 0;
    rastelle::resume_point in_order_at;
    int64_t band_bytes = rastelle::unpack_band_bytes;  // a band's planar bytes, at least a row's
    int64_t band_rows = 0;
    rastelle::zeroed_block band;
    rastelle::zeroed_block band_mask;
    // An animation's frames: all of them found at the read, decoded from the first frame
    // asked past frame 0 on, which moves `planar` into the ring.
    std::optional<rastelle::animation> anim;
    rastelle::frame_ring ring;
    rastelle::frame_count count;  // the frames given: 1 for a still picture
    // A still picture's colour cycle (RASTELLE_CYCLE, a range that moves): its frames are
    // the one unpacked picture drawn with each frame's palette.
    std::optional<rastelle::colour_cycle> cycle;
};

namespace rastelle {

// Unpacks the picture's pixel data where that has not been done (with the mask plane where
// `with_mask`), or readies the band of rows [first_row, first_row + row_count) for pictures
// unpacked by rows; a status.
int unpack_picture(rastelle_picture& p, bool with_mask, int64_t first_row = 0, int64_t row_count = 0);
// Before an unpacked animation's first frame past frame 0: `planar` becomes the ring's frame
// 0, with room for the frames the animation keeps, which the caller's memory limit counts.
int start_frames(rastelle_picture& p);
// Ends the report: what comes after the pixel data, from the walk on where rows unpacked in
// order stopped, or from the unpack (or the first pass of a picture unpacked by rows) where
// nothing was decoded yet. Nothing once the report is whole. A status.
int end_report(rastelle_picture& p);
// A palette ILBM whose first line (or two) carries the signature a HAM-E or DCTV box looks
// for: the scan's header becomes that of the picture the box showed (header.box, RGB8's
// layout), box_source keeps the ILBM's, and the report says so. Other pictures are left alone.
void find_display_box(chunk_scan& scan, report& said);
// Such a picture's pixels: the ILBM unpacked (with the usual report), then decoded into
// `planar`, as the box showed them. False when refused.
bool unpack_display_box(rastelle_picture& p);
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
void unpack_and_draw_rows(rastelle_picture& p, const palette_table& palette, int format, int64_t first,
                          int64_t count, uint8_t* pixels, ptrdiff_t stride);
}  // namespace rastelle
