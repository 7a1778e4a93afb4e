// Writes one picture, or one frame of an animation, as a BMP or PNG file.
#include "cli/save_picture.h"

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
    // Both sizes were checked against max_image_bytes.
    const int64_t stride = alpha ? 4 * header.width : byte_width(header.width);
    byte_buffer image;
    if (!make_picture_buffer(image, stride * header.height)) return false;
    const auto format = static_cast<rastelle_format>((alpha ? RASTELLE_BGRA8 : RASTELLE_BGR8) | RASTELLE_BOTTOM_UP);
    const int decoded = rastelle_decode(p, frame, format, image.data, static_cast<size_t>(stride), image.size);
    shown = show_events(p, shown);
    if (decoded != RASTELLE_OK) {
        report_failure(rastelle_message(p));
        return false;
    }
    return save_bmp(name, header, image.bytes(), alpha, announce);
}
