// The rectangle that changed between two frames, and frames decoded whole.
#include "frame_changes.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "console.h"
#include "render.h"

area joined(const area& a, const area& b) {
    if (a.none()) return b;
    if (b.none()) return a;
    const uint32_t x = std::min(a.x, b.x);
    const uint32_t y = std::min(a.y, b.y);
    const uint32_t right = std::max(a.x + a.width, b.x + b.width);
    const uint32_t bottom = std::max(a.y + a.height, b.y + b.height);
    return {.x = x, .y = y, .width = right - x, .height = bottom - y};
}

area changed_area(const uint8_t* before, const uint8_t* after, uint32_t width, uint32_t height, size_t pixel_bytes) {
    const size_t row = pixel_bytes * width;
    const auto differs = [&](uint32_t y) { return std::memcmp(before + row * y, after + row * y, row) != 0; };
    uint32_t top = 0;
    while (top < height && !differs(top)) ++top;
    if (top == height) return {};
    uint32_t bottom = height - 1;
    while (bottom > top && !differs(bottom)) --bottom;
    // Each row is looked at only outside the columns already known to have changed: a
    // small change costs two short scans a row past the memcmp's.
    size_t left = row;  // bytes [left, right) hold every change so far
    size_t right = 0;
    for (uint32_t y = top; y <= bottom; ++y) {
        const uint8_t* a = before + row * y;
        const uint8_t* b = after + row * y;
        for (size_t i = 0; i < left; ++i) {
            if (a[i] != b[i]) {
                left = i;
                break;
            }
        }
        for (size_t i = row; i > right;) {
            --i;
            if (a[i] != b[i]) {
                right = i + 1;
                break;
            }
        }
    }
    const auto x = static_cast<uint32_t>(left / pixel_bytes);
    const auto end = static_cast<uint32_t>((right + pixel_bytes - 1) / pixel_bytes);
    return {.x = x, .y = top, .width = end - x, .height = bottom - top + 1};
}

bool decode_whole(rastelle_picture* p, const rastelle_info& info, uint32_t frame, rastelle_format format,
                  byte_buffer& pixels, size_t& shown) {
    const size_t row = rastelle_format_bytes(format) * info.width;
    // width and height are at most 65535 and a pixel 4 bytes: below 2^35.
    const size_t bytes = row * info.height;
    if (pixels.data == nullptr && !make_zeroed(pixels, std::max<size_t>(bytes, 1))) {
        report_failure("not enough memory for a frame (" + std::to_string(bytes) + " bytes)");
        return false;
    }
    if (stop_requested() != 0) return false;
    const int decoded = rastelle_decode(p, frame, format, pixels.data, std::max<size_t>(row, 1), pixels.size);
    shown = show_events(p, shown);
    if (decoded != RASTELLE_OK) {
        report_failure(rastelle_message(p));
        return false;
    }
    return true;
}
