// Writes a deterministic PPM picture to standard output, as a source for the benchmark
// pictures. Usage: make_source WIDTH HEIGHT KIND, KIND one of:
//   blocky N  flat rectangles in N colours (N <= 256 makes a palette picture)
//   photo     smooth gradients with fine noise, as in a photograph
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fputs("Usage: make_source WIDTH HEIGHT blocky N | photo\n", stderr);
        return 2;
    }
    const int width = std::atoi(argv[1]);
    const int height = std::atoi(argv[2]);
    const std::string kind = argv[3];
    const int colours = argc > 4 ? std::atoi(argv[4]) : 0;
    std::printf("P6\n%d %d\n255\n", width, height);
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    uint32_t state = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            uint8_t* p = &row[static_cast<size_t>(x) * 3];
            if (kind == "blocky") {
                // Rectangles whose size varies across the picture.
                uint32_t cell = static_cast<uint32_t>((x / (8 + y % 64 / 8)) * 131 + (y / 12) * 71);
                uint32_t index = cell * 2654435761u >> 20;
                index %= static_cast<uint32_t>(colours > 0 ? colours : 4096);
                p[0] = static_cast<uint8_t>(index * 37);
                p[1] = static_cast<uint8_t>(index * 91 >> 2);
                p[2] = static_cast<uint8_t>(index * 13 + (index >> 8) * 50);
            } else {
                double fx = x / static_cast<double>(width), fy = y / static_cast<double>(height);
                double noise = static_cast<double>(state >> 28) - 7.5;
                p[0] = static_cast<uint8_t>(std::clamp(127 + 110 * std::sin(6 * fx + 3 * fy) + noise, 0.0, 255.0));
                p[1] = static_cast<uint8_t>(std::clamp(127 + 110 * std::cos(5 * fy - 2 * fx) + noise, 0.0, 255.0));
                p[2] = static_cast<uint8_t>(std::clamp(127 + 110 * std::sin(9 * fx * fy + 1) + noise, 0.0, 255.0));
            }
        }
        std::fwrite(row.data(), 1, row.size(), stdout);
    }
    return 0;
}
