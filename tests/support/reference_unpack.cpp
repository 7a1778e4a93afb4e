#include "reference_unpack.h"

namespace {

struct stream_out {
    std::span<uint8_t> planar;
    int64_t row = 0;    // picture bytes per stream row
    int64_t mask = 0;   // mask bytes after them
    int64_t limit = 0;  // stream bytes that hold the picture
    int64_t at = 0;     // stream bytes so far
    int64_t written = 0;

    void put(uint8_t b) {
        if (at >= limit) return;
        int64_t k = at % (row + mask);
        if (k < row) planar[static_cast<size_t>(at / (row + mask) * row + k)] = b, ++written;
        ++at;
    }
};

std::string line(const std::string& text, int64_t a, int64_t b) {
    return text + "  " + std::to_string(a) + "  /  " + std::to_string(b) + "\n";
}

}  // namespace

std::string reference_unpack(std::span<const uint8_t> body, int64_t body_size,
                             const bitmap_header& h, std::span<uint8_t> planar) {
    if (h.compression != 0 && h.compression != 1) return "Unknown compression method so aborting!\n";
    stream_out out{.planar = planar, .row = std::ssize(planar), .limit = std::ssize(planar)};
    if (h.masking == 1 && h.kind == picture_kind::ilbm) {
        out.row = h.planes * needed(h.width);
        out.mask = needed(h.width);
        out.limit = h.height * (out.row + out.mask);
    }
    if (out.row == 0) out.limit = 0;
    auto at = [&](int64_t i) { return i < std::ssize(body) ? body[static_cast<size_t>(i)] : uint8_t{0}; };
    if (h.compression == 0) {
        for (int64_t i = 0; i < body_size && out.at < out.limit; ++i) out.put(at(i));
        return "Not compressed!\n";
    }
    std::string lines = "Decompressing!\n";
    int64_t i = 0;
    while (i < body_size) {
        int c = at(i++);
        if (i >= body_size) {
            lines += line("Exit due to size", i, body_size);
            break;
        }
        if (c < 128) {
            // A literal reaching past the BODY writes only what lies inside it.
            for (int k = 0; k <= c; ++k, ++i) {
                if (i < body_size) out.put(at(i));
            }
        } else if (c == 128) {
            lines += line("End byte found!", i, body_size);
            break;
        } else {
            uint8_t b = at(i++);
            for (int k = 0; k < 257 - c; ++k) out.put(b);
        }
    }
    return lines + "Uncompressed bytes  " + std::to_string(out.written) + "  should be near  " +
           std::to_string(h.pic_bytes) + "\n";
}
