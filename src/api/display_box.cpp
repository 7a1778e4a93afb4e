// Display box pictures (HAM-E, DCTV): recognised at the read by their signature line, and
// decoded whole into the picture the box showed.
#include <algorithm>
#include <vector>

#include "api/api.h"
#include "convert/convert.h"
#include "convert/display_boxes.h"

namespace rastelle {

namespace {

constexpr uint32_t camg_hires = 0x8000;
constexpr uint32_t camg_lace = 0x4;

// The pixel shape the display mode gives (hires without interlace has tall pixels,
// interlace without hires wide ones), or without a mode BMHD's aspect; anything else is
// taken as square.
pixel_shape shape_of(uint32_t camg, const bitmap_header& header) {
    if (camg != 0) {
        const bool hires = (camg & camg_hires) != 0;
        const bool lace = (camg & camg_lace) != 0;
        if (hires == lace) return pixel_shape::square;
        return hires ? pixel_shape::tall : pixel_shape::wide;
    }
    const int64_t x = header.x_aspect;
    const int64_t y = header.y_aspect;
    if (x <= 0 || y <= 0) return pixel_shape::square;
    if (y * 2 > x * 3) return pixel_shape::tall;
    if (x * 2 > y * 3) return pixel_shape::wide;
    return pixel_shape::square;
}

// A row sink of palette indexes, width bytes a row.
row_sink index_rows(std::span<uint8_t> indexes, int64_t width) {
    return {.first_row = indexes.data(), .stride = static_cast<ptrdiff_t>(width), .first = 0};
}

// The palette indexes of the picture's first `rows` rows, width bytes a row (none when its
// data cannot be unpacked). The report is the decode's to give, so none is kept here.
std::vector<uint8_t> first_rows(const chunk_scan& scan, int64_t rows) {
    const bitmap_header& h = scan.header;
    report quiet;
    std::vector<uint8_t> planar;
    std::vector<resume_point> at;
    if (unpacks_in_order(h, scan.body, scan.body_size)) {
        start_in_order(h, at, quiet);
        planar.assign(static_cast<size_t>(unpacked_row_bytes(h) * rows), 0);
        unpack_rows_in_order(scan.body, scan.body_size, h, at, 0, rows, planar, {});
    } else if (unpacks_by_rows(h)) {
        if (!index_body(scan.body, scan.body_size, h, scan.deep, at, quiet)) return {};
        planar.assign(static_cast<size_t>(unpacked_row_bytes(h) * rows), 0);
        unpack_body_rows(scan.body, scan.body_size, h, scan.deep, at, 0, rows, planar, {});
    } else {
        // Vertical runs fill whole planes: the picture is unpacked whole, as its read admitted.
        planar.assign(static_cast<size_t>(h.pic_bytes), 0);
        if (!unpack_body(scan.body, scan.body_size, h, planar, quiet)) return {};
    }
    std::vector<uint8_t> indexes(static_cast<size_t>(h.width * rows));
    draw_indexes(planar, h, index_rows(indexes, h.width), 0, rows);
    return indexes;
}

}  // namespace

void find_display_box(chunk_scan& scan, report& said) {
    bitmap_header& h = scan.header;
    // Only palette pictures of interleaved planes with one palette for every line.
    if (h.kind != picture_kind::ilbm || h.own.format != own_format::none || h.ham || !scan.changes.empty() ||
        h.planes < 1 || h.planes > 8 || h.height < 1) {
        return;
    }
    const pixel_shape shape = shape_of(scan.camg, h);
    const bool hame_fits = h.planes == 4 && h.width >= hame_min_width && shape != pixel_shape::wide;
    const bool dctv_fits = h.width >= dctv_min_width && h.width <= dctv_max_width && h.height >= 3;
    if (!hame_fits && !dctv_fits) return;
    // Tall pixels carry one DCTV signature line, the rest one for each field.
    const int64_t dctv_lines = shape == pixel_shape::tall ? 1 : 2;
    const std::vector<uint8_t> first = first_rows(scan, std::min<int64_t>(h.height, 2));
    if (first.empty()) return;
    const auto row = [&](int64_t y) {
        return std::span<const uint8_t>(first).subspan(static_cast<size_t>(y * h.width), static_cast<size_t>(h.width));
    };
    display_box box = display_box::none;
    int64_t width = h.width;
    int64_t height = h.height;
    if (hame_fits && hame_control_line(row(0), scan.palette)) {
        box = display_box::hame;
        width = hame_width(h.width, shape);
    } else if (dctv_fits && dctv_signature_line(row(0), scan.palette) &&
               (dctv_lines == 1 || dctv_signature_line(row(1), scan.palette))) {
        box = display_box::dctv;
        height -= dctv_lines;
    }
    if (box == display_box::none) return;
    scan.box_source = h;
    h.box = box;
    h.kind = picture_kind::rgb8;
    h.width = width;
    h.height = height;
    h.pic_bytes = picture_bytes(h);
    note(said, RASTELLE_EVENT_DISPLAY_BOX,
         {box == display_box::hame ? int64_t{RASTELLE_MODE_HAME} : int64_t{RASTELLE_MODE_DCTV}, width, height});
}

bool unpack_display_box(rastelle_picture& p) {
    const chunk_scan& scan = *p.scan;
    const bitmap_header& source = scan.box_source;
    const bitmap_header& header = scan.header;
    // The palette picture first, then its indexes: both only while the box's picture is made.
    zeroed_block planar;
    zeroed_block indexes;
    const block_use use{.what = "picture", .lacking = "not enough memory for the picture the box decodes"};
    // width and height <= 65535: below 2^32.
    if (make_block(p.options, p.memory, planar, source.pic_bytes, use, p.said) != RASTELLE_OK ||
        make_block(p.options, p.memory, indexes, source.width * source.height, use, p.said) != RASTELLE_OK) {
        return false;
    }
    if (!unpack_body(scan.body, scan.body_size, source, planar.bytes(), p.said)) return false;
    draw_indexes(planar.bytes(), source, index_rows(indexes.bytes(), source.width), 0, source.height);
    const box_input in{.indexes = indexes.bytes(), .width = source.width, .height = source.height,
                       .palette = scan.palette};
    if (header.box == display_box::hame) {
        decode_hame(in, shape_of(scan.camg, source), p.planar.bytes());
    } else {
        decode_dctv(in, source.height - header.height, p.planar.bytes());
    }
    return true;
}

}  // namespace rastelle
