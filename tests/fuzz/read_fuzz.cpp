// Fuzz target: arbitrary bytes through the library's API in every pixel format, and the
// 24- and 32-bit BMP writers, with the formats, bands, unpacking and every conversion path
// checked against each other and their references, so that wrong bytes count as much as
// crashes. Pictures over 512 KB of data or 256 K pixels are skipped here only, to keep each
// run quick (the paths they take are those of smaller pictures, and a run a megapixel makes
// half the runs a second); for the same reason pictures over 64 K pixels are checked and
// saved for one input in 16 (chosen by the input's bytes, so that a run repeats), the rest
// decoded only.
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>

#include "convert_in_memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Memory-backed where the system has it; a name of its own for each fuzzing process.
    static const std::string save_as =
        ((std::filesystem::is_directory("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                    : std::filesystem::temp_directory_path()) /
         ("rastelle_fuzz_" + std::to_string(std::random_device{}())))
            .string();
    constexpr int64_t max_fuzz_bytes = 1 << 19;
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
    const int64_t checked_pixels = hash % 16 == 0 ? INT64_MAX : int64_t{1} << 16;
    convert_in_memory({data, size}, max_fuzz_bytes, save_as, true, checked_pixels);
    std::error_code ignored;
    std::filesystem::remove(save_as + ".bmp", ignored);
    std::filesystem::remove(save_as + ".32.bmp", ignored);
    return 0;
}
