// The decoding pipeline behind the API: unpack once, then convert bands of rows into the
// caller's format.
#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "api/api.h"
#include "convert/convert.h"

namespace rastelle {

namespace {

// Ends an unpack in order: the walk on from the row it reached gives the other rows'
// resume points and the report's end.
void end_in_order(rastelle_picture& p) {
    const chunk_scan& scan = *p.scan;
    finish_in_order(scan.body, scan.body_size, scan.header, p.rows, p.in_order_row, p.in_order_at, p.said);
    p.state = picture_state::indexed;
}

// The bytes of the index of where each row's data starts, for a picture unpacked by rows.
int64_t index_bytes(const bitmap_header& header) {
    return std::max<int64_t>(header.height, 0) * static_cast<int64_t>(sizeof(resume_point));
}

// A band's row: its planar bytes, and its mask row's where the picture has a mask, which
// the band leaves room for from the start.
int64_t band_row_bytes(const bitmap_header& header) {
    return unpacked_row_bytes(header) + (mask_bytes(header) > 0 ? unpacked_mask_row_bytes(header) : 0);
}

// Whether a picture can be unpacked by rows within the caller's limit: its index and a band
// of one row. One that cannot (a narrow picture's index may pass its pixels) is unpacked
// whole, which its read admitted.
bool bands_fit(const rastelle_picture& p) {
    const bitmap_header& header = p.scan->header;
    return p.memory.limit == 0 ||
           static_cast<uint64_t>(p.memory.held + index_bytes(header) + band_row_bytes(header)) <= p.memory.limit;
}

// A picture unpacked by rows: indexed at the first decode, which reports as a whole unpack
// does (or, asked in order from row 0 where the caller allows, unpacked as it goes, the
// rest indexed at the first call out of order), and a band of rows (with their mask rows
// once a format with alpha is asked for).
int prepare_bands(rastelle_picture& p, bool with_mask, int64_t first_row, int64_t row_count) {
    const chunk_scan& scan = *p.scan;
    const bitmap_header& header = scan.header;
    if (p.state == picture_state::in_order && first_row != p.in_order_row) end_in_order(p);
    if (p.state == picture_state::read) {
        // The index lives as long as the picture, and counts as long.
        const int64_t index = index_bytes(header);
        if (const int status = count_bytes(p.memory, index, {.what = "picture's row index"}, p.said);
            status != RASTELLE_OK) {
            return status;
        }
        p.rows.reserve(static_cast<size_t>(std::max<int64_t>(header.height, 0)));
        // A whole picture in one call has its whole report when the call returns either way.
        const bool in_order = (p.options.flags & RASTELLE_IN_ORDER) != 0 || row_count == header.height;
        if (in_order && first_row == 0 && row_count > 0 && header.width > 0 &&
            unpacks_in_order(header, scan.body, scan.body_size)) {
            start_in_order(header, p.rows, p.said);
            p.state = picture_state::in_order;
            p.in_order_row = 0;
            p.in_order_at = p.rows.empty() ? resume_point{} : p.rows[0];
        } else {
            if (!index_body(scan.body, scan.body_size, header, scan.deep, p.rows, p.said)) {
                // Refused: a later call walks the data again, and counts the index again.
                p.memory.held -= index;
                return p.said.status;
            }
            p.state = picture_state::indexed;
        }
    }
    // No rows need no band.
    if (row_count == 0) return RASTELLE_OK;
    const int64_t row = unpacked_row_bytes(header);
    if (p.band.data == nullptr) {
        // No more rows than the limit leaves room for, with their mask rows: at least one,
        // as bands_fit saw. What is held never passes the limit.
        const uint64_t room = p.memory.limit == 0 ? std::numeric_limits<uint64_t>::max()
                                                  : p.memory.limit - static_cast<uint64_t>(p.memory.held);
        const uint64_t fit = room / static_cast<uint64_t>(std::max<int64_t>(band_row_bytes(header), 1));
        const auto rows = static_cast<int64_t>(
            std::min(static_cast<uint64_t>(p.band_bytes / std::max<int64_t>(row, 1)), fit));
        p.band_rows = std::clamp<int64_t>(rows, 1, std::max<int64_t>(header.height, 1));
    }
    const block_use band{.what = "picture's band of rows",
                         .lacking = "not enough memory for a band of the picture's rows"};
    const auto lacks = [&](zeroed_block& block, int64_t bytes) {
        return block.data == nullptr && make_block(p.options, p.memory, block, bytes, band, p.said) != RASTELLE_OK;
    };
    if (lacks(p.band, row * p.band_rows) ||
        (with_mask && lacks(p.band_mask, unpacked_mask_row_bytes(header) * p.band_rows))) {
        return p.said.status;
    }
    return RASTELLE_OK;
}

}  // namespace

int unpack_picture(rastelle_picture& p, bool with_mask, int64_t first_row, int64_t row_count) {
    const chunk_scan& scan = *p.scan;
    const bitmap_header& header = scan.header;
    with_mask = with_mask && mask_bytes(header) > 0;
    if (p.by_rows && p.state == picture_state::read && !bands_fit(p)) p.by_rows = false;
    if (p.by_rows) return prepare_bands(p, with_mask, first_row, row_count);
    // The rest is unpacked whole: vertical runs and ACBM fill whole planes one after
    // another, so no row is done before the last plane is, and an animation's deltas change
    // the whole frame that the first picture starts.
    const bool unpacked = p.state == picture_state::unpacked || p.state == picture_state::animating;
    if (unpacked && (p.mask_kept || !with_mask)) return RASTELLE_OK;
    if (unpacked) {
        // The mask asked for late: the first picture is unpacked again with it, into the
        // planes that hold it (frame 0's slot once an animation's frames have started), so
        // that they are never held twice. Its report and warnings were given the first time.
        const block_use use{.what = "picture with its mask",
                            .lacking = "not enough memory for the picture's mask"};
        if (const int status = make_block(p.options, p.memory, p.mask, mask_bytes(header), use, p.said);
            status != RASTELLE_OK) {
            return status;
        }
        const std::span<uint8_t> planes = p.state == picture_state::animating ? p.ring.start_over() : p.planar.bytes();
        std::fill(planes.begin(), planes.end(), uint8_t{0});
        report again;
        unpack_body(scan.body, scan.body_size, header, planes, again, p.mask.bytes(), scan.deep);
        p.mask_kept = true;
        return RASTELLE_OK;
    }
    const int64_t bytes = header.pic_bytes;
    const std::string lacking = "not enough memory for the picture (" + std::to_string(bytes) + " bytes)";
    const int64_t mask = with_mask ? mask_bytes(header) : 0;
    const block_use use{.what = "picture", .lacking = lacking, .also = mask};
    if (make_block(p.options, p.memory, p.planar, bytes, use, p.said) != RASTELLE_OK ||
        make_block(p.options, p.memory, p.mask, mask, {.what = "picture", .lacking = lacking},
                   p.said) != RASTELLE_OK) {
        return p.said.status;
    }
    const bool done = header.box != display_box::none
                          ? unpack_display_box(p)
                          : unpack_body(scan.body, scan.body_size, header, p.planar.bytes(), p.said, p.mask.bytes(),
                                        scan.deep);
    if (!done) return p.said.status;
    p.state = picture_state::unpacked;
    p.mask_kept = with_mask;
    return RASTELLE_OK;
}

int start_frames(rastelle_picture& p) {
    if (p.state == picture_state::animating) return RASTELLE_OK;
    const int status = p.ring.start(p.options, p.memory, *p.scan, *p.anim, p.planar,
                                    {.what = "animation", .needs = "its frames need",
                                     .lacking = "not enough memory for the animation's frames"},
                                    p.said);
    if (status == RASTELLE_OK) p.state = picture_state::animating;
    return status;
}

int end_report(rastelle_picture& p) {
    // Not decoded yet: the walk that finds where its rows start, or the whole unpack, reports.
    if (p.state == picture_state::read) return unpack_picture(p, false);
    if (p.state == picture_state::in_order) end_in_order(p);
    return RASTELLE_OK;
}

namespace {

row_sink sink_of(int format, int64_t first, int64_t count, uint8_t* pixels, ptrdiff_t stride) {
    const bool bottom_up = (format & RASTELLE_BOTTOM_UP) != 0;
    return {.first_row = bottom_up ? pixels + (count - 1) * stride : pixels,
            .stride = bottom_up ? -stride : stride,
            .first = first};
}

// Rows [first, last) of unpacked rows into the sink, in one pass in the format's order,
// alpha included.
void convert_rows(rastelle_picture& p, const unpacked_rows& rows, const palette_table& palette, int format,
                  const row_sink& sink, int64_t first, int64_t last) {
    const chunk_scan& scan = *p.scan;
    const bitmap_header& header = scan.header;
    const int base = format & ~RASTELLE_BOTTOM_UP;
    if (base == RASTELLE_INDEX8) {
        draw_indexes(rows.planar, header, sink, first, last, rows.first_row);
        return;
    }
    row_sink ordered = sink;
    ordered.order = base == RASTELLE_RGB8    ? pixel_order::rgb
                    : base == RASTELLE_RGBA8 ? pixel_order::rgba
                    : base == RASTELLE_BGRA8 ? pixel_order::bgra
                                             : pixel_order::bgr;
    cydraw({.header = header, .planar = rows.planar, .palette = palette, .changes = scan.changes,
            .first_row = rows.first_row, .mask = rows.mask},
           ordered, first, last);
}

}  // namespace

void draw_rows(rastelle_picture& p, const unpacked_rows& rows, const palette_table& palette, int format,
               int64_t first, int64_t count, uint8_t* pixels, ptrdiff_t stride) {
    convert_rows(p, rows, palette, format, sink_of(format, first, count, pixels, stride), first, first + count);
}

void unpack_and_draw_rows(rastelle_picture& p, const palette_table& palette, int format, int64_t first,
                          int64_t count, uint8_t* pixels, ptrdiff_t stride) {
    const chunk_scan& scan = *p.scan;
    const row_sink sink = sink_of(format, first, count, pixels, stride);
    const int base = format & ~RASTELLE_BOTTOM_UP;
    const bool alpha = base == RASTELLE_RGBA8 || base == RASTELLE_BGRA8;
    const std::span<uint8_t> mask = alpha ? p.band_mask.bytes() : std::span<uint8_t>{};
    for (int64_t y = first; y < first + count;) {
        const int64_t k = std::min(p.band_rows, first + count - y);
        if (p.state == picture_state::in_order) {
            p.in_order_at = unpack_rows_in_order(scan.body, scan.body_size, scan.header, p.rows, y, k,
                                                 p.band.bytes(), mask);
            p.in_order_row = y + k;
        } else {
            unpack_body_rows(scan.body, scan.body_size, scan.header, scan.deep, p.rows, y, k, p.band.bytes(), mask);
        }
        convert_rows(p, {.planar = p.band.bytes(), .mask = mask, .first_row = y}, palette, format, sink, y, y + k);
        y += k;
    }
    // The last row done: the walk on from there ends the report.
    if (p.state == picture_state::in_order && p.in_order_row == scan.header.height) end_in_order(p);
}

}  // namespace rastelle
