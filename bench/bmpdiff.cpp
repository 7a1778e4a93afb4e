// Compares the pixels of two 24-bit BMP files (any header size, bottom-up or top-down).
// Prints the largest channel difference; exits 1 if the pictures' sizes differ or a
// file cannot be read. Usage: bmpdiff A.bmp B.bmp
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

namespace {

struct bmp {
    int64_t width = 0, height = 0;
    std::vector<uint8_t> bgr;  // top row first, unpadded
};

uint32_t le(const std::vector<uint8_t>& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int k = bytes - 1; k >= 0; --k) v = v << 8 | b[at + static_cast<size_t>(k)];
    return v;
}

std::optional<bmp> load(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> b(std::istreambuf_iterator<char>(in), {});
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M' || le(b, 28, 2) != 24) return std::nullopt;
    bmp out;
    const uint32_t offset = le(b, 10, 4);
    out.width = static_cast<int32_t>(le(b, 18, 4));
    const auto h = static_cast<int32_t>(le(b, 22, 4));
    out.height = h < 0 ? -int64_t{h} : h;
    const int64_t stride = (out.width * 3 + 3) / 4 * 4;
    if (static_cast<int64_t>(b.size()) < offset + stride * out.height) return std::nullopt;
    for (int64_t y = 0; y < out.height; ++y) {
        int64_t stored = h < 0 ? y : out.height - 1 - y;
        const uint8_t* row = b.data() + offset + stored * stride;
        out.bgr.insert(out.bgr.end(), row, row + out.width * 3);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    auto a = load(argv[1]);
    auto b = load(argv[2]);
    if (!a || !b || a->width != b->width || a->height != b->height) {
        std::puts("size differs");
        return 1;
    }
    int largest = 0;
    for (size_t i = 0; i < a->bgr.size(); ++i) {
        largest = std::max(largest, std::abs(a->bgr[i] - b->bgr[i]));
    }
    std::printf("%d\n", largest);
    return 0;
}
