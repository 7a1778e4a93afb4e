// The library's one pipeline run on a file held in memory, in every pixel format.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <string>

enum class outcome { picture, refused, skipped };

// Decodes `file` through the API in every format it gives; pictures whose unpacked data
// would pass `max_bytes` (or whose pixels would pass half that) are skipped. With a
// non-empty `save_as`, the 24-bit BMP is written to save_as + ".bmp" and the 32-bit one to
// save_as + ".32.bmp". With `cross_check`, the formats are checked against each other and
// against bands of rows, the unpacking against the byte-at-a-time decoder and the
// conversion against every path the processor has; any difference aborts the process.
// Pictures of more than `checked_pixels` pixels are neither checked nor saved.
outcome convert_in_memory(std::span<const uint8_t> file, int64_t max_bytes, const std::string& save_as,
                          bool cross_check = false, int64_t checked_pixels = INT64_MAX);
