// Writes one picture, or one frame of an animation, as a BMP or PNG file.
#include "cli/save_picture.h"

#include <algorithm>

#include "cli/bmp.h"
#include "cli/console.h"
#include "cli/png.h"
#include "cli/render.h"
#include "picture/picture.h"
#include "platform/platform.h"

namespace {

// A picture buffer, or one line saying there is no memory for it.
bool make_picture_buffer(byte_buffer& buffer, int64_t bytes) {
    if (make_zeroed(buffer, static_cast<size_t>(bytes))) return true;
    say("Not enough memory for the picture so aborting!");
    report_failure("not enough memory for the picture (" + std::to_string(bytes) + " bytes)");
    return false;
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
    const bitmap_header header{.width = info.width, .height = info.height};
    if (alpha && 4 * header.width * header.height > max_image_bytes - bmp_alpha_headers_bytes) {
        say("Picture too large so aborting!");
        report_failure("picture too large for a 32-bit BMP: " + std::to_string(header.width) + " x " +
                       std::to_string(header.height));
        return false;
    }
    // The BMP's rows as the file holds them: bottom-up, 24-bit rows padded to 4 bytes.
    // Both sizes were checked against max_image_bytes. They are decoded in bands from the
    // bottom of the picture up, each band's rows reversed, and written as they come: no
    // buffer of the whole image, and bands small enough to stay in the cache.
    const int64_t stride = alpha ? 4 * header.width : byte_width(header.width);
    const int64_t band_rows = std::clamp<int64_t>(bmp_band_bytes / std::max<int64_t>(stride, 1), 1,
                                                  std::max<int64_t>(header.height, 1));
    byte_buffer band;
    if (!make_picture_buffer(band, stride * std::min(band_rows, header.height))) return false;
    const auto format = static_cast<rastelle_format>((alpha ? RASTELLE_BGRA8 : RASTELLE_BGR8) | RASTELLE_BOTTOM_UP);
    int64_t below = header.height;  // rows [below, height) are written
    // The next band up, into `rows`; false after its message when it cannot be decoded.
    const auto decode_band = [&](std::span<const uint8_t>& rows) {
        const int64_t count = std::min(band_rows, below);
        const int decoded = rastelle_decode_rows(p, frame, format, static_cast<uint32_t>(below - count),
                                                 static_cast<uint32_t>(count), band.data, static_cast<size_t>(stride));
        shown = show_events(p, shown);
        if (decoded != RASTELLE_OK) {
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
        if (rastelle_decode_rows(p, frame, format, 0, 0, nullptr, static_cast<size_t>(stride)) != RASTELLE_OK) {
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
    return save_bmp_bands(name, header, first, [&](std::span<const uint8_t>& rows) {
        if (below == 0) {
            rows = {};
            return true;
        }
        return decode_band(rows);
    }, alpha, announce);
}
