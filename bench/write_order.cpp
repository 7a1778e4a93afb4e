// How to write a bottom-up BMP's bands: decoded from the bottom and written in order, decoded
// from the top and each put at its place with pwrite, or copied into a mapping of the output.
// Usage: write_order OUTPUT [WIDTH HEIGHT]: medians of 15 runs of each, side by side.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4) return 2;
    const char* name = argv[1];
    const size_t width = argc == 4 ? std::strtoull(argv[2], nullptr, 10) : 4096;
    const size_t height = argc == 4 ? std::strtoull(argv[3], nullptr, 10) : 4096;
    const size_t total = 54 + (width * 3 + 3) / 4 * 4 * height;
    const size_t band = size_t{1} << 19;
    const size_t bands = (total + band - 1) / band;
    std::vector<char> rows(band, 7);
    std::vector<double> times[3];
    for (int run = 0; run < 15; ++run) {
        for (int way = 0; way < 3; ++way) {
            unlink(name);
            const auto start = std::chrono::steady_clock::now();
            const int out = open(name, O_RDWR | O_CREAT | O_TRUNC, 0666);
            if (out < 0) return 1;
            for (size_t k = 0; k < bands && way < 2; ++k) {
                const size_t at = way == 0 ? k * band : (bands - 1 - k) * band;
                const size_t n = std::min(band, total - at);
                const ssize_t wrote = way == 0 ? write(out, rows.data(), n) : pwrite(out, rows.data(), n, static_cast<off_t>(at));
                if (wrote != static_cast<ssize_t>(n)) return 1;
            }
            if (way == 2) {
                if (ftruncate(out, static_cast<off_t>(total)) != 0) return 1;
                void* mapped = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, out, 0);
                if (mapped == MAP_FAILED) return 1;
                for (size_t k = bands; k-- > 0;) {
                    std::memcpy(static_cast<char*>(mapped) + k * band, rows.data(), std::min(band, total - k * band));
                }
                munmap(mapped, total);
            }
            close(out);
            times[way].push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
    }
    unlink(name);
    const char* ways[] = {"write, bands in order", "pwrite, bands from the top", "mapping, bands from the top"};
    for (int way = 0; way < 3; ++way) {
        std::sort(times[way].begin(), times[way].end());
        std::printf("%-28s %8.1f ms\n", ways[way], times[way][times[way].size() / 2]);
    }
    return 0;
}
