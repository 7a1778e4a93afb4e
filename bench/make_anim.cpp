// Writes a benchmark animation: balls moving over a still background, every frame a delta
// of one method. Usage: make_anim WIDTH HEIGHT PLANES FRAMES METHOD BITS OUT
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "anim_encoder.h"

// Paints every frame in full into an anim_plan, then hands the plan to make_animation once and
// writes the result. One background is computed up front, and each frame starts from a copy of it
// with six balls drawn on top. Positions depend on the frame number alone, so equal arguments give
// equal pixels.
int main(int argc, char** argv) {
    if (argc != 8) {
        std::fputs("Usage: make_anim WIDTH HEIGHT PLANES FRAMES METHOD BITS OUT\n", stderr);
        return 2;
    }
    const int width = std::atoi(argv[1]), height = std::atoi(argv[2]), planes = std::atoi(argv[3]);
    const int frames = std::atoi(argv[4]), method = std::atoi(argv[5]);
    const auto bits = static_cast<uint32_t>(std::atoi(argv[6]));
    anim_plan plan{.width = width, .height = height, .planes = planes};
    if (planes <= 8) plan.colours = fixture_colours(1 << planes);
    // The highest pixel value, also used as a mask: 5 planes give 31.
    const uint32_t top = planes >= 24 ? 0xFFFFFF : (1u << planes) - 1;
    // The background: bands of colour with a gradient, as a painted backdrop.
    std::vector<uint32_t> background(static_cast<size_t>(width * height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const auto v = static_cast<uint32_t>(planes >= 24 ? (x * 255 / width) | (y * 255 / height) << 8 | ((x + y) & 255) << 16
                                                             : (x / 16 + y / 8) % (top + 1));
            background[static_cast<size_t>(y * width + x)] = v & top;
        }
    }
    for (int k = 0; k < frames; ++k) {
        // A fresh copy, so the balls of the frame before leave no trail.
        std::vector<uint32_t> pixels = background;
        for (int ball = 0; ball < 6; ++ball) {
            const double t = k * 0.05 + ball;
            // The sine is scaled to 0.4, so centres stay between a tenth and nine tenths of the
            // width.
            const int cx = static_cast<int>((0.5 + 0.4 * std::sin(t * 1.3 + ball)) * width);
            const int cy = static_cast<int>((0.5 + 0.4 * std::cos(t * 0.9 + 2 * ball)) * height);
            const int r = height / 12 + 4;
            // Clipped to the picture, since a ball can reach past its edge.
            for (int y = std::max(0, cy - r); y < std::min(height, cy + r); ++y) {
                for (int x = std::max(0, cx - r); x < std::min(width, cx + r); ++x) {
                    if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r) {
                        // The product wraps at 32 bits before masking: ball 0 in 5 planes gets 25.
                        pixels[static_cast<size_t>(y * width + x)] = (0x9E3779B9u * static_cast<uint32_t>(ball + 1)) & top;
                    }
                }
            }
        }
        plan.frames.push_back({.pixels = pixels, .method = method, .bits = bits, .reltime = 2});
    }
    write_file(argv[7], make_animation(plan));
    return 0;
}
