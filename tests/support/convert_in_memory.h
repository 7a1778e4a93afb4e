// The four stages run in process on a file held in memory, as the program runs them.
#pragma once

#include <cstdint>
#include <span>
#include <string>

enum class outcome { picture, refused, skipped };

// Converts `file`; pictures whose planar data or BGR image would pass `max_bytes` are
// skipped. With a non-empty `save_as`, the BMP is written to save_as + ".bmp".
// With `cross_check`, the unpacking is repeated by the byte-at-a-time decoder and the
// conversion by every path the processor has, and any difference aborts the process.
outcome convert_in_memory(std::span<const uint8_t> file, int64_t max_bytes,
                          const std::string& save_as, bool cross_check = false);
