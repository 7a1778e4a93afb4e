// Writes the sample picture the repository ships: a 320 x 200, 32-colour sunset,
// ByteRun1-packed. Usage: make_sample OUTPUT
#include <cmath>
#include <cstdio>

#include "ilbm_fixture.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::puts("Usage: make_sample OUTPUT");
        return 2;
    }
    const int width = 320, height = 200;
    // Five planes give 32 pixel values, and the push_back calls below add exactly 16 + 8 + 4 + 4
    // colours. Their order fixes the index ranges used by the pixel loop.
    ilbm_picture p{.width = width, .height = height, .planes = 5, .compression = 1,
                   .has_camg = true, .camg_mode = 0};
    // 0..15: sky from deep blue to orange; 16..23: sea; 24..27: hills; 28..31: sun.
    for (int i = 0; i < 16; ++i) {
        // The casts lose nothing: at i = 15 the entry is 245, 140, 30.
        p.colours.push_back({static_cast<uint8_t>(20 + i * 15), static_cast<uint8_t>(20 + i * 8),
                             static_cast<uint8_t>(120 - i * 6)});
    }
    for (int i = 0; i < 8; ++i) {
        p.colours.push_back({static_cast<uint8_t>(10 + i * 12), static_cast<uint8_t>(40 + i * 14),
                             static_cast<uint8_t>(90 + i * 14)});
    }
    for (int i = 0; i < 4; ++i) {
        p.colours.push_back({static_cast<uint8_t>(30 + i * 10), static_cast<uint8_t>(60 + i * 20),
                             static_cast<uint8_t>(30 + i * 6)});
    }
    p.colours.push_back({255, 250, 200});
    p.colours.push_back({255, 230, 120});
    p.colours.push_back({255, 200, 60});
    p.colours.push_back({250, 160, 40});

    const int horizon = 130;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint32_t v = 0;
            double sun = std::hypot(x - 200.0, y - 110.0);
            double hill = horizon - 25 * std::exp(-std::pow((x - 70) / 60.0, 2));
            // The order of the tests decides what hides what. The sun's circle reaches down to
            // about row 146, but rows from 130 on are taken as sea first, and the hill covers the
            // sky and sun behind it.
            if (y >= horizon) {
                // The bands run from 0 at row 130 to 69 * 8 / 70 = 7 at row 199, so the index
                // falls from 23 to 16 going down.
                int band = (y - horizon) * 8 / (height - horizon);
                // The glint's half-width shrinks from 40 at the horizon to 17 on the last row.
                bool glint = std::abs(x - 200) < 40 - (y - horizon) / 3 && (y / 3 + x / 9) % 4 == 0;
                v = glint ? 29 : static_cast<uint32_t>(16 + (7 - band));
            } else if (y >= hill) {
                v = static_cast<uint32_t>(24 + std::min(3, (y - static_cast<int>(hill)) / 6));
            } else if (sun < 36) {
                v = static_cast<uint32_t>(28 + std::min(3, static_cast<int>(sun) / 10));
            } else {
                v = static_cast<uint32_t>(std::min(15, y * 16 / horizon));
            }
            p.pixels.push_back(v);
        }
    }
    bytes file = make_ilbm(p);
    write_file(argv[1], file);
    return 0;
}
