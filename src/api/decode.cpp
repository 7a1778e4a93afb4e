// The decoding pipeline behind the API: unpack once, then convert bands of rows into the
// caller's format.
#include <algorithm>
#include <cstring>
#include <string>

#include "api/api.h"
#include "convert/convert.h"

namespace rastelle {

namespace {

void* c_allocate(void*, size_t size) { return std::calloc(size, 1); }
void c_release(void*, void* block, size_t) { std::free(block); }

}  // namespace

bool make_block(const rastelle_options& options, zeroed_block& block, int64_t bytes) {
    // A picture of no bytes needs no memory.
    if (bytes <= 0) return true;
    const bool own = options.allocate != nullptr && options.release != nullptr;
    block = zeroed_block{};
    block.data = static_cast<uint8_t*>(own ? options.allocate(options.allocator_context, static_cast<size_t>(bytes))
                                           : c_allocate(nullptr, static_cast<size_t>(bytes)));
    if (block.data == nullptr) return false;
    block.size = static_cast<size_t>(bytes);
    block.release = own ? options.release : c_release;
    block.context = own ? options.allocator_context : nullptr;
    return true;
}

namespace {

// Blue, green and red bytes into four-byte pixels with the alpha levels, in place: from the
// row's end backwards, each pixel is read before anything is written over it.
void add_alpha(uint8_t* row, const uint8_t* alpha, int64_t width) {
    for (int64_t x = width - 1; x >= 0; --x) {
        const uint8_t b = row[3 * x], g = row[3 * x + 1], r = row[3 * x + 2];
        row[4 * x] = b;
        row[4 * x + 1] = g;
        row[4 * x + 2] = r;
        row[4 * x + 3] = alpha[x];
    }
}

void swap_red_blue(uint8_t* row, int64_t width, int64_t bytes) {
    for (int64_t x = 0; x < width; ++x) std::swap(row[bytes * x], row[bytes * x + 2]);
}

}  // namespace

namespace {

// Ends an unpack in order: the walk on from the row it reached gives the other rows'
// resume points and the report's end.
void end_in_order(rastelle_picture& p) {
    const chunk_scan& scan = *p.scan;
    finish_in_order(scan.body, scan.body_size, scan.header, p.rows, p.in_order_row, p.in_order_at, p.said);
    p.in_order = false;
    p.indexed = true;
}

// A picture unpacked by rows: indexed at the first decode, which reports as a whole unpack
// does (or, asked in order from row 0 where the caller allows, unpacked as it goes, the
// rest indexed at the first call out of order), and a band of rows (with their mask rows
// once a format with alpha is asked for).
int prepare_bands(rastelle_picture& p, bool with_mask, int64_t first_row, int64_t row_count) {
    const chunk_scan& scan = *p.scan;
    const bitmap_header& header = scan.header;
    if (p.in_order && first_row != p.in_order_row) end_in_order(p);
    if (!p.indexed && !p.in_order) {
        // A whole picture in one call has its whole report when the call returns either way.
        const bool in_order = (p.options.flags & RASTELLE_IN_ORDER) != 0 || row_count == header.height;
        if (in_order && first_row == 0 && row_count > 0 && header.width > 0 &&
            unpacks_in_order(header, scan.body, scan.body_size)) {
            start_in_order(header, p.rows, p.said);
            p.in_order = true;
            p.in_order_row = 0;
            p.in_order_at = p.rows.empty() ? resume_point{} : p.rows[0];
        } else {
            if (!index_body(scan.body, scan.body_size, header, scan.deep, p.rows, p.said)) return p.said.status;
            p.indexed = true;
        }
    }
    const int64_t row = unpacked_row_bytes(header);
    p.band_rows =
        std::clamp<int64_t>(p.band_bytes / std::max<int64_t>(row, 1), 1, std::max<int64_t>(header.height, 1));
    const auto lacks = [&](zeroed_block& block, int64_t bytes) {
        return block.data == nullptr && !make_block(p.options, block, bytes);
    };
    if (lacks(p.band, row * p.band_rows) ||
        (with_mask && lacks(p.band_mask, unpacked_mask_row_bytes(header) * p.band_rows))) {
        fail(p.said, RASTELLE_E_NOMEM, "not enough memory for a band of the picture's rows");
        return RASTELLE_E_NOMEM;
    }
    return RASTELLE_OK;
}

}  // namespace

int unpack_picture(rastelle_picture& p, bool with_mask, int64_t first_row, int64_t row_count) {
    const chunk_scan& scan = *p.scan;
    const bitmap_header& header = scan.header;
    with_mask = with_mask && mask_bytes(header) > 0;
    if (p.by_rows) return prepare_bands(p, with_mask, first_row, row_count);
    // The rest is unpacked whole: vertical runs and ACBM fill whole planes one after
    // another, so no row is done before the last plane is, and an animation's deltas change
    // the whole frame that the first picture starts.
    if (p.unpacked && (p.mask_kept || !with_mask)) return RASTELLE_OK;
    if (p.unpacked) {
        // Unpacked again with the mask: its report and warnings were given the first time.
        report again;
        zeroed_block planar, mask;
        if (!make_block(p.options, planar, header.pic_bytes) || !make_block(p.options, mask, mask_bytes(header))) {
            fail(p.said, RASTELLE_E_NOMEM, "not enough memory for the picture's mask");
            return RASTELLE_E_NOMEM;
        }
        unpack_body(scan.body, scan.body_size, header, planar.bytes(), again, mask.bytes(), scan.deep);
        p.planar = std::move(planar);
        p.mask = std::move(mask);
        p.mask_kept = true;
        return RASTELLE_OK;
    }
    const int64_t bytes = header.pic_bytes;
    if (!make_block(p.options, p.planar, bytes) || (with_mask && !make_block(p.options, p.mask, mask_bytes(header)))) {
        fail(p.said, RASTELLE_E_NOMEM, "not enough memory for the picture (" + std::to_string(bytes) + " bytes)");
        return RASTELLE_E_NOMEM;
    }
    if (!unpack_body(scan.body, scan.body_size, header, p.planar.bytes(), p.said, p.mask.bytes(), scan.deep)) {
        return p.said.status;
    }
    p.unpacked = true;
    p.mask_kept = with_mask;
    return RASTELLE_OK;
}

namespace {

row_sink sink_of(int format, int64_t first, int64_t count, uint8_t* pixels, ptrdiff_t stride) {
    const bool bottom_up = (format & RASTELLE_BOTTOM_UP) != 0;
    return {.first_row = bottom_up ? pixels + (count - 1) * stride : pixels,
            .stride = bottom_up ? -stride : stride,
            .first = first};
}

// Rows [first, last) of unpacked rows into the sink.
void convert_rows(rastelle_picture& p, const unpacked_rows& rows, const palette_table& palette, int format,
                  const row_sink& sink, int64_t first, int64_t last) {
    const chunk_scan& scan = *p.scan;
    const bitmap_header& header = scan.header;
    const int base = format & ~RASTELLE_BOTTOM_UP;
    if (base == RASTELLE_INDEX8) {
        draw_indexes(rows.planar, header, sink, first, last, rows.first_row);
        return;
    }
    cydraw({.header = header, .planar = rows.planar, .palette = palette, .changes = scan.changes,
            .first_row = rows.first_row},
           sink, first, last);
    const int64_t width = header.width;
    const bool alpha = base == RASTELLE_RGBA8 || base == RASTELLE_BGRA8;
    const bool rgb = base == RASTELLE_RGB8 || base == RASTELLE_RGBA8;
    for (int64_t y = first; y < last; ++y) {
        uint8_t* row = sink.at(y);
        if (alpha) {
            const row_sink one{.first_row = p.alpha_row.get(), .stride = 0, .first = y};
            draw_alpha(rows.planar, rows.mask, header, one, y, y + 1, rows.first_row);
            add_alpha(row, p.alpha_row.get(), width);
        }
        if (rgb) swap_red_blue(row, width, alpha ? 4 : 3);
    }
}

}  // namespace

void draw_rows(rastelle_picture& p, const unpacked_rows& rows, const palette_table& palette, int format,
               int64_t first, int64_t count, uint8_t* pixels, ptrdiff_t stride) {
    convert_rows(p, rows, palette, format, sink_of(format, first, count, pixels, stride), first, first + count);
}

void unpack_and_draw_rows(rastelle_picture& p, int format, int64_t first, int64_t count, uint8_t* pixels,
                          ptrdiff_t stride) {
    const chunk_scan& scan = *p.scan;
    const row_sink sink = sink_of(format, first, count, pixels, stride);
    const int base = format & ~RASTELLE_BOTTOM_UP;
    const bool alpha = base == RASTELLE_RGBA8 || base == RASTELLE_BGRA8;
    const std::span<uint8_t> mask = alpha ? p.band_mask.bytes() : std::span<uint8_t>{};
    for (int64_t y = first; y < first + count;) {
        const int64_t k = std::min(p.band_rows, first + count - y);
        if (p.in_order) {
            p.in_order_at = unpack_rows_in_order(scan.body, scan.body_size, scan.header, p.rows, y, k,
                                                 p.band.bytes(), mask);
            p.in_order_row = y + k;
        } else {
            unpack_body_rows(scan.body, scan.body_size, scan.header, scan.deep, p.rows, y, k, p.band.bytes(), mask);
        }
        convert_rows(p, {.planar = p.band.bytes(), .mask = mask, .first_row = y}, scan.palette, format, sink, y, y + k);
        y += k;
    }
    // The last row done: the walk on from there ends the report.
    if (p.in_order && p.in_order_row == scan.header.height) end_in_order(p);
}

namespace {

// Whether the last two frames repeat the first two, in pixels and palette: decoded once
// through a ring of their own, with frames 0 and 1 kept aside. No answer (false) where
// that would pass the caller's memory limit or take more than a few seconds of copying.
bool ends_with_loop(const rastelle_picture& p, const animation& anim) {
    const chunk_scan& scan = *p.scan;
    const int64_t bytes = scan.header.pic_bytes;
    const auto count = static_cast<int64_t>(anim.frames.size());
    if (p.options.max_memory != 0 && static_cast<uint64_t>((anim.keep + 2) * bytes) > p.options.max_memory) return false;
    int64_t work = 0;
    for (const anim_frame& frame : anim.frames) {
        work += frame.data_size + (frame.delta.method == 0 || frame.interleave != anim.keep ? bytes : 0);
    }
    if (work > (int64_t{1} << 32)) return false;
    const auto& palettes = anim.palettes;
    const auto palette = [&](int64_t k) { return palettes[anim.frames[static_cast<size_t>(k)].palette]; };
    if (palette(count - 2) != palette(0) || palette(count - 1) != palette(1)) return false;
    zeroed_block first, frame0, frame1;
    report quiet;
    if (!make_block(p.options, first, bytes) || !make_block(p.options, frame0, bytes) ||
        !make_block(p.options, frame1, bytes)) {
        return false;
    }
    if (!unpack_body(scan.body, scan.body_size, scan.header, first.bytes(), quiet, {}, scan.deep)) return false;
    frame_ring ring;
    if (!ring.start(p.options, scan, anim, std::move(first))) return false;
    const auto keep = [&](int64_t k, zeroed_block& into) {
        const std::span<const uint8_t> frame = ring.frame(k, quiet);
        std::copy(frame.begin(), frame.end(), into.data);
    };
    const auto same = [&](int64_t k, const zeroed_block& as) {
        const std::span<const uint8_t> frame = ring.frame(k, quiet);
        return std::equal(frame.begin(), frame.end(), as.data);
    };
    keep(0, frame0);
    keep(1, frame1);
    return same(count - 2, frame0) && same(count - 1, frame1);
}

}  // namespace

void count_frames(rastelle_picture& p) {
    const animation& anim = *p.anim;
    const auto held = static_cast<int64_t>(anim.frames.size());
    const uint32_t most = p.options.max_frames;
    p.loop_frames = 0;
    if (anim.dpan_frames >= 0 && held - anim.dpan_frames == 2) {
        p.loop_frames = 2;
    } else if (anim.compare_loop && (most == 0 || most > held - 2) && ends_with_loop(p, anim)) {
        p.loop_frames = 2;
    }
    p.frames = held - p.loop_frames;
    if (most != 0) p.frames = std::min<int64_t>(p.frames, most);
}

}  // namespace rastelle
