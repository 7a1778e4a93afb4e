// Frame timing shown in seconds, for the report and the ffconcat list.
#include "frame_times.h"

#include <cstdio>

std::string seconds_text(uint64_t milliseconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%llu.%03llu", static_cast<unsigned long long>(milliseconds / 1000),
                  static_cast<unsigned long long>(milliseconds % 1000));
    return text;
}
