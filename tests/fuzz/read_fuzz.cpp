// Fuzz target: arbitrary bytes through the chunk scan, unpacking, conversion and BMP
// writing, with the unpacking and every conversion path checked against their references,
// so that wrong bytes count as much as crashes. Pictures over 2 MB are skipped here only,
// to keep each run quick.
#include <unistd.h>

#include <cstdint>
#include <string>

#include "convert_in_memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string save_as =
        (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + std::string("/rastelle_fuzz_") +
        std::to_string(getpid());
    constexpr int64_t max_fuzz_bytes = 2 << 20;
    convert_in_memory({data, size}, max_fuzz_bytes, save_as, true);
    unlink((save_as + ".bmp").c_str());
    return 0;
}
