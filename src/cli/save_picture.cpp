// Writes one picture, or one frame of an animation, as a BMP or PNG file.
#include "save_picture.h"

#include <algorithm>

#include "bmp.h"
#include "console.h"
#include "png.h"
#include "render.h"
#include "save_file.h"
#include "platform.h"

namespace {

// A picture buffer, or one line saying there is no memory for it.
bool make_picture_buffer(byte_buffer& buffer, int64_t bytes) {
    if (make_zeroed(buffer, static_cast<size_t>(bytes))) return true;
    say("Not enough memory for the picture so aborting!");
    report_failure("not enough memory for the picture (" + std::to_string(bytes) + " bytes)");
    return false;
}

// A BMP of rows written where they go: decoded from the top down, so that the library
// unpacks each band where the last ended without a first pass over the pixel data, each
// band written to its place at the bottom-up file's offset. The report's last lines come
// with the last rows, so "Saving as" follows them, once the file is written.
bool save_top_down(rastelle_picture* p, uint32_t frame, const std::string& name, const bmp_size& header,
                   output_file& out,
                   byte_buffer& band, int64_t band_rows, int64_t stride, bool alpha, size_t& shown, bool announce) {
    const auto format = static_cast<rastelle_format>((alpha ? RASTELLE_BGRA8 : RASTELLE_BGR8) | RASTELLE_BOTTOM_UP);
    const auto plain_headers = bmp_headers(header);
    const auto alpha_headers = bmp_alpha_headers(header);
    const std::span<const uint8_t> headers = alpha ? std::span<const uint8_t>(alpha_headers)
                                                   : std::span<const uint8_t>(plain_headers);
    std::string reason;
    bool written = write_output_at(out, 0, headers, reason);
    int64_t top = 0;  // rows [0, top) are decoded
    while (written && top < header.height) {
        if (stop_requested() != 0) {
            discard_output(out);
            return false;
        }
        const int64_t count = std::min(band_rows, header.height - top);
        const int decoded = rastelle_decode_rows(p, frame, format, static_cast<uint32_t>(top),
                                                 static_cast<uint32_t>(count), band.data, static_cast<size_t>(stride));
        shown = show_events(p, shown);
        if (decoded != RASTELLE_OK) {
            discard_output(out);
            report_failure(rastelle_message(p));
            return false;
        }
        const auto offset = static_cast<uint64_t>(std::ssize(headers) + (header.height - top - count) * stride);
        written = write_output_at(out, offset, band.bytes().first(static_cast<size_t>(count * stride)), reason);
        top += count;
    }
    if (top < header.height) {
        // A write failed first: the library ends the report, which comes before the failure
        // as it always has.
        rastelle_finish(p);
        shown = show_events(p, shown);
    }
    if (announce) announce_save(name);
    return finish_save(name, out, written, reason);
}

}  // namespace

bool save_picture(rastelle_picture* p, const rastelle_info& info, uint32_t frame, const std::string& name,
                  const options& chosen, size_t& shown, bool announce) {
    const bool alpha = chosen.alpha;
    if (writes_png(chosen)) {
        const png_choice png{.alpha = alpha, .level = chosen.png_level, .thumbnail = chosen.thumbnail,
                             .frame = frame, .announce = announce};
        const bool saved = save_png(p, info, name, png, shown);
        shown = rastelle_event_count(p);
        return saved;
    }
    const bmp_size header{.width = info.width, .height = info.height};
    if (alpha && 4 * header.width * header.height > max_bmp_bytes - bmp_alpha_headers_bytes) {
        say("Picture too large so aborting!");
        report_failure("picture too large for a 32-bit BMP: " + std::to_string(header.width) + " x " +
                       std::to_string(header.height));
        return false;
    }
    // The BMP's rows as the file holds them: bottom-up, 24-bit rows padded to 4 bytes.
    // Both sizes were checked against max_bmp_bytes. They are decoded in bands from the
    // bottom of the picture up, each band's rows reversed, and written as they come: no
    // buffer of the whole image, and bands small enough to stay in the cache.
    const int64_t stride = alpha ? 4 * header.width : bmp_row_bytes(header.width);
    const int64_t band_rows = std::clamp<int64_t>(bmp_band_bytes / std::max<int64_t>(stride, 1), 1,
                                                  std::max<int64_t>(header.height, 1));
    byte_buffer band;
    if (!make_picture_buffer(band, stride * std::min(band_rows, header.height))) return false;
    // A file is made before its rows: where bands can go to their places, they are
    // decoded from the top. Failures to make it are left to the order below, which gives
    // them after the report as always.
    output_file out;
    std::string reason;
    const bool made = name != "-" && header.width > 0 && header.height > 0 && create_output(name, out, reason);
    if (made && positional(out)) {
        return save_top_down(p, frame, name, header, out, band, band_rows, stride, alpha, shown, announce);
    }
    const auto format = static_cast<rastelle_format>((alpha ? RASTELLE_BGRA8 : RASTELLE_BGR8) | RASTELLE_BOTTOM_UP);
    int64_t below = header.height;  // rows [below, height) are written
    // The next band up, into `rows`; false after its message when it cannot be decoded.
    const auto decode_band = [&](std::span<const uint8_t>& rows) {
        // Asked to stop: the file in the making is removed by the caller, as for a failure.
        if (stop_requested() != 0) return false;
        const int64_t count = std::min(band_rows, below);
        const int decoded = rastelle_decode_rows(p, frame, format, static_cast<uint32_t>(below - count),
                                                 static_cast<uint32_t>(count), band.data, static_cast<size_t>(stride));
        shown = show_events(p, shown);
        if (decoded != RASTELLE_OK) {
            if (made) discard_output(out);
            report_failure(rastelle_message(p));
            return false;
        }
        below -= count;
        rows = band.bytes().first(static_cast<size_t>(count * stride));
        return true;
    };
    // The first band before the file is made, so that a picture that cannot be decoded
    // fails before "Saving as". A picture of no rows still unpacks, for its report.
    std::span<const uint8_t> first;
    if (header.height == 0 || header.width == 0) {
        if (rastelle_finish(p) != RASTELLE_OK) {
            shown = show_events(p, shown);
            report_failure(rastelle_message(p));
            return false;
        }
        shown = show_events(p, shown);
        // A BMP of no pixels still holds its rows' padding, as it always has.
        first = band.bytes().first(static_cast<size_t>(stride * header.height));
        below = 0;
    } else if (!decode_band(first)) {
        return false;
    }
    const auto next = [&](std::span<const uint8_t>& rows) {
        if (below == 0) {
            rows = {};
            return true;
        }
        return decode_band(rows);
    };
    if (made) {
        // Written through (a device or a pipe): in order, as it was made.
        if (announce) announce_save(name);
        return write_bmp_bands(name, out, header, first, next, alpha);
    }
    return save_bmp_bands(name, header, first, next, alpha, announce);
}
