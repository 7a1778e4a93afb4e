#include "convert_in_memory.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "api/api.h"
#include "cli/bmp.h"
#include "cli/render.h"
#include "picture_handle.h"
#include "convert/convert.h"
#include "reference_unpack.h"

using namespace rastelle;

namespace {

void must(bool same, const char* what) {
    if (same) return;
    std::fprintf(stderr, "%s differs from its reference\n", what);
    std::abort();
}

// A whole decode into a buffer of exactly the bytes it needs, so that a sanitizer catches
// a single byte written past it.
std::vector<uint8_t> decoded(rastelle_picture* p, const rastelle_info& info, int format, size_t stride,
                             int& status, uint32_t frame = 0) {
    std::vector<uint8_t> out(stride * info.height);
    status = rastelle_decode(p, frame, static_cast<rastelle_format>(format), out.data(), stride, out.size());
    return out;
}

// The same rows asked for in bands of `band` rows, from the top.
std::vector<uint8_t> in_bands(rastelle_picture* p, const rastelle_info& info, int format, size_t stride,
                              uint32_t band) {
    std::vector<uint8_t> out(stride * info.height);
    for (uint32_t y = 0; y < info.height; y += band) {
        const uint32_t count = std::min(band, info.height - y);
        std::vector<uint8_t> rows(stride * count);
        if (rastelle_decode_rows(p, 0, static_cast<rastelle_format>(format), y, count, rows.data(), stride) != 0) {
            must(false, "a band");
        }
        if (!rows.empty()) std::memcpy(out.data() + y * stride, rows.data(), rows.size());
    }
    return out;
}

std::vector<std::array<int64_t, 4>> events_of(const rastelle_picture* p) {
    std::vector<std::array<int64_t, 4>> out;
    for (size_t i = 0; i < rastelle_event_count(p); ++i) {
        const rastelle_event& e = *rastelle_event_at(p, i);
        out.push_back({e.type, e.values[0], e.values[1], e.values[2]});
    }
    return out;
}

void check(rastelle_picture* p, const rastelle_info& info, const std::vector<uint8_t>& bgr_bottom_up,
           const std::vector<uint8_t>& bgra, std::span<const uint8_t> file, const rastelle_options& options) {
    const size_t w = info.width, h = info.height;
    int status = 0;
    // A row at a time costs a call a row: tall pictures take bands that do not divide them.
    const std::vector<uint8_t> rgb = in_bands(p, info, RASTELLE_RGB8, 3 * w, h <= 256 ? 1 : 61);
    const std::vector<uint8_t> rgba = in_bands(p, info, RASTELLE_RGBA8, 4 * w, 7);
    // Asked in order from the top without a first pass: the same rows, and once the last
    // row is done, the same report.
    {
        rastelle_options in_order = options;
        in_order.flags |= RASTELLE_IN_ORDER;
        const picture_handle again(rastelle_create(&in_order));
        must(rastelle_read_memory(again.get(), file.data(), file.size()) == 0, "a second read");
        must(in_bands(again.get(), info, RASTELLE_RGB8, 3 * w, 5) == rgb, "rows in order");
        // Then bands that start inside those: every row's start was noted on the way.
        must(in_bands(again.get(), info, RASTELLE_RGB8, 3 * w, 3) == rgb, "rows after rows in order");
        // A picture of no rows is asked for none: it has no report to compare.
        must(h == 0 || events_of(again.get()) == events_of(p), "the report of rows in order");
    }
    const size_t s = static_cast<size_t>(byte_width(info.width));
    for (size_t y = 0; y < h; ++y) {
        for (size_t x = 0; x < w; ++x) {
            const uint8_t* a = &rgb[3 * (y * w + x)];
            const uint8_t* b = &bgr_bottom_up[(h - 1 - y) * s + 3 * x];
            const uint8_t* c = &rgba[4 * (y * w + x)];
            const uint8_t* d = &bgra[4 * (y * w + x)];
            must(a[0] == b[2] && a[1] == b[1] && a[2] == b[0], "RGB against bottom-up BGR");
            must(a[0] == c[0] && a[1] == c[1] && a[2] == c[2], "RGBA's colours");
            must(d[0] == c[2] && d[1] == c[1] && d[2] == c[0] && d[3] == c[3], "BGRA against RGBA");
        }
    }
    uint8_t colours[256 * 3];
    uint32_t count = 0;
    if (rastelle_get_palette(p, colours, &count) == 0) {
        const std::vector<uint8_t> index = decoded(p, info, RASTELLE_INDEX8, w, status);
        must(status == 0, "INDEX8 of a picture with a palette");
        for (size_t i = 0; i < w * h; ++i) {
            must(index[i] < count, "an index within the palette");
            must(std::memcmp(&colours[3 * index[i]], &rgb[3 * i], 3) == 0, "INDEX8 through the palette");
        }
    }
    // The unpacking against the byte-at-a-time decoder, and the conversion paths against the
    // portable one. The reference reads declared-but-missing bytes one by one: keep that short.
    const chunk_scan& scan = *p->scan;
    const bitmap_header& header = scan.header;
    // A picture unpacked by rows keeps no whole planar data: its rows unpacked as one band.
    std::vector<uint8_t> planar(p->planar.data, p->planar.data + p->planar.size);
    if (p->by_rows) {
        planar.assign(static_cast<size_t>(header.pic_bytes), 0xAA);
        unpack_body_rows(scan.body, scan.body_size, header, scan.deep, p->rows, 0, header.height, planar, {});
    }
    // RGFX and CD-i pictures have decoders of their own, checked against their formats' rules.
    if (!true_colour(header.kind) && header.own.format == own_format::none &&
        scan.body_size - std::ssize(scan.body) < (1 << 16)) {
        std::vector<uint8_t> want(planar.size());
        reference_unpack(scan.body, scan.body_size, header, want);
        must(want == planar, "the unpacking");
    }
    const drawn_picture picture{.header = header, .planar = planar, .palette = scan.palette,
                                .changes = scan.changes};
    std::vector<uint8_t> want(3 * w * h);
    const row_sink sink{.first_row = want.data(), .stride = static_cast<ptrdiff_t>(3 * w), .first = 0};
    cydraw_on(convert_path::portable, picture, sink, 0, header.height);
    for (convert_path path : {convert_path::avx2, convert_path::avx512}) {
        if (!path_supported(path)) continue;
        std::vector<uint8_t> got(want.size());
        cydraw_on(path, picture, {.first_row = got.data(), .stride = sink.stride, .first = 0}, 0, header.height);
        must(got == want, "a conversion path");
    }
}

}  // namespace

outcome convert_in_memory(std::span<const uint8_t> file, int64_t max_bytes, const std::string& save_as,
                          bool cross_check, int64_t checked_pixels) {
    // Colour cycles are frames too: a few of them, as of an animation.
    const rastelle_options limits{.struct_size = sizeof(rastelle_options),
                                  .flags = RASTELLE_RECORD_EVENTS | RASTELLE_CYCLE,
                                  .max_pixels = static_cast<uint64_t>(max_bytes / 2),
                                  .max_memory = static_cast<uint64_t>(max_bytes),
                                  .max_frames = 12,
                                  .max_cycle_frames = 12};
    const picture_handle picture(rastelle_create(&limits));
    rastelle_picture* p = picture.get();
    const int read = rastelle_read_memory(p, file.data(), file.size());
    if (read == RASTELLE_E_LIMIT) return outcome::skipped;
    if (read != 0) return outcome::refused;
    rastelle_info info{};
    info.struct_size = sizeof info;
    rastelle_get_info(p, &info);
    if (int64_t{byte_width(info.width)} * info.height > max_bytes) return outcome::skipped;
    int status = 0;
    const std::vector<uint8_t> bgr = decoded(p, info, RASTELLE_BGR8 | RASTELLE_BOTTOM_UP,
                                             static_cast<size_t>(byte_width(info.width)), status);
    if (status != 0) return outcome::refused;
    const bool checked = int64_t{info.width} * info.height <= checked_pixels;
    const std::vector<uint8_t> bgra =
        checked ? decoded(p, info, RASTELLE_BGRA8, 4 * size_t{info.width}, status) : std::vector<uint8_t>{};
    must(status == 0, "a second format after the first");
    if (cross_check && checked) check(p, info, bgr, bgra, file, limits);
    // An animation's later frames, forwards and then backwards, which starts again from its
    // last whole picture: each frame must come out the same either way.
    std::vector<std::vector<uint8_t>> frames;
    for (uint32_t k = 1; k < info.frames && checked; ++k) {
        std::vector<uint8_t> frame = decoded(p, info, RASTELLE_BGR8, 3 * size_t{info.width}, status, k);
        // The frames an animation keeps may pass the memory limit that frame 0 did not.
        if (status == RASTELLE_E_LIMIT) break;
        must(status == 0, "a later frame");
        frames.push_back(std::move(frame));
    }
    for (uint32_t k = static_cast<uint32_t>(frames.size()); k > 0 && cross_check; --k) {
        must(decoded(p, info, RASTELLE_BGR8, 3 * size_t{info.width}, status, k) == frames[k - 1] && status == 0,
             "a frame decoded after a later one");
    }
    // Every event renders to a line or goes to standard error.
    for (size_t i = 0; i < rastelle_event_count(p); ++i) {
        const rastelle_event& e = *rastelle_event_at(p, i);
        must(e.type == RASTELLE_EVENT_WARNING || !event_text(e, true).empty(), "an event's line");
    }
    if (!save_as.empty() && checked) {
        const bmp_size header{.width = info.width, .height = info.height};
        if (!write_bmp(save_as, header, bgr)) return outcome::refused;
        std::vector<uint8_t> bottom_up(bgra.size());
        const size_t row = 4 * size_t{info.width};
        for (size_t y = 0; y < info.height && row > 0; ++y) {
            std::memcpy(bottom_up.data() + y * row, bgra.data() + (info.height - 1 - y) * row, row);
        }
        if (!save_bmp(save_as + ".32.bmp", header, bottom_up, true)) return outcome::refused;
    }
    return outcome::picture;
}
