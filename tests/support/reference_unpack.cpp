/*
 * Unpacks a picture BODY in small steps into a planar buffer and builds the console text that goes
 * with it. reference_unpack chooses the method: vertical runs go to reference_vdat, which places
 * words directly in the planes, while plain and ByteRun1 data pass through stream_out byte by
 * byte. stream_out turns a stream position into a buffer position and drops mask bytes, so the
 * decoding loops need not know the row layout. Both ways count only the bytes stored in the
 * buffer, and that count ends up in the text.
 */
#include "reference_unpack.h"

#include <algorithm>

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
        // With row 8 and mask 2, stream byte 11 is byte 1 of the second row and lands at
        // planar[9], while bytes 8 and 9 are mask and only advance the position.
        if (k < row) planar[static_cast<size_t>(at / (row + mask) * row + k)] = b, ++written;
        ++at;
    }
};

std::string line(const std::string& text, int64_t a, int64_t b) {
    return text + "  " + std::to_string(a) + "  /  " + std::to_string(b) + "\n";
}

// Vertical runs one word at a time, straight into the interleaved rows: word k of plane p
// lands in word column k / height, row k % height.
int64_t reference_vdat(std::span<const uint8_t> body, int64_t body_size, const bitmap_header& h,
                       std::span<uint8_t> planar) {
    const int64_t limit = std::min(std::ssize(body), body_size);
    const int64_t e = needed(h.width);
    // This is one plane's capacity in words, as the commands count words: 40 bytes a row and 200
    // rows make 4000.
    const int64_t room = h.height * e / 2;
    auto byte = [&](int64_t i) { return body[static_cast<size_t>(i)]; };
    int64_t written = 0;
    int64_t pos = 0;
    // A mask plane comes as one more chunk after the picture planes. Its words are counted but not
    // stored.
    for (int64_t p = 0; p < h.planes + (h.masking == 1 ? 1 : 0) && pos + 8 <= limit; ++p) {
        if (byte(pos) != 'V' || byte(pos + 1) != 'D' || byte(pos + 2) != 'A' || byte(pos + 3) != 'T') break;
        // The size is taken as signed, so a set top bit makes it negative and ends the loop
        // instead of moving pos backwards.
        const int64_t size = static_cast<int32_t>(uint32_t{byte(pos + 4)} << 24 | uint32_t{byte(pos + 5)} << 16 |
                                                  uint32_t{byte(pos + 6)} << 8 | byte(pos + 7));
        if (size < 0) break;
        const int64_t start = pos + 8, end = std::min(start + size, limit);
        auto word = [&](int64_t at) {  // zero past the chunk's end; a cut word keeps its byte
            if (at + 1 < end) return static_cast<uint16_t>(byte(at) << 8 | byte(at + 1));
            return at < end ? static_cast<uint16_t>(byte(at) << 8) : uint16_t{0};
        };
        int64_t placed = 0;
        auto put = [&](uint16_t w) {
            if (placed >= room) return;
            if (p < h.planes) {
                // With 5 planes, 40 bytes a row and height 200, word 201 of plane 1 is in row 1,
                // column 1: 1 * 200 + 40 + 2 = 242.
                const int64_t at = (placed % h.height) * h.planes * e + p * e + 2 * (placed / h.height);
                planar[static_cast<size_t>(at)] = static_cast<uint8_t>(w >> 8);
                planar[static_cast<size_t>(at + 1)] = static_cast<uint8_t>(w);
                written += 2;
            }
            ++placed;
        };
        if (end - start >= 2) {
            // The first word says where the commands end, counted from its own start. A value of 5
            // means three command bytes, with the data words from offset 5. The clamp keeps the
            // commands inside the chunk and after this word.
            const int64_t commands_end = start + std::clamp<int64_t>(word(start), 2, end - start);
            int64_t data = commands_end;
            for (int64_t i = start + 2; i < commands_end && placed < room; ++i) {
                const auto c = static_cast<int8_t>(byte(i));
                int64_t n = c;
                // Commands 0 and 1 take their count from the data words; the others carry it
                // themselves. So -3 copies three words, and 3 repeats one word three times.
                if (c == 0 || c == 1) {
                    n = word(data);
                    data += 2;
                }
                if (c <= 0) {
                    for (int64_t k = 0; k < (c == 0 ? n : -n); ++k, data += 2) put(word(data));
                } else {
                    const uint16_t w = word(data);
                    data += 2;
                    for (int64_t k = 0; k < n; ++k) put(w);
                }
            }
        }
        // An odd size is followed by a pad byte. The stated size is used, not the clipped end, so
        // a chunk that overruns the body also ends the loop.
        pos = start + size + (size & 1);
    }
    return written;
}

}  // namespace

std::string reference_unpack(std::span<const uint8_t> body, int64_t body_size,
                             const bitmap_header& h, std::span<uint8_t> planar) {
    if (h.compression == 2 && h.kind == picture_kind::ilbm) {
        return "Decompressing!\nUncompressed bytes  " + std::to_string(reference_vdat(body, body_size, h, planar)) +
               "  should be near  " + std::to_string(h.pic_bytes) + "\n";
    }
    if (h.compression != 0 && h.compression != 1) return "Unknown compression method so aborting!\n";
    stream_out out{.planar = planar, .row = std::ssize(planar), .limit = std::ssize(planar)};
    // Each row's mask bytes follow its planes in the stream, so the limit grows to cover them
    // although the buffer has no room for them.
    if (h.masking == 1 && h.kind == picture_kind::ilbm) {
        out.row = h.planes * needed(h.width);
        out.mask = needed(h.width);
        out.limit = h.height * (out.row + out.mask);
    }
    // With a limit of 0, put returns before it divides by row + mask, which may be zero here.
    if (out.row == 0) out.limit = 0;
    // The stated body_size may be larger than the bytes present; the missing ones read as zero.
    auto at = [&](int64_t i) { return i < std::ssize(body) ? body[static_cast<size_t>(i)] : uint8_t{0}; };
    if (h.compression == 0) {
        for (int64_t i = 0; i < body_size && out.at < out.limit; ++i) out.put(at(i));
        return "Not compressed!\n";
    }
    std::string lines = "Decompressing!\n";
    int64_t i = 0;
    while (i < body_size) {
        int c = at(i++);
        // This test comes before the one for 128, so an end byte in the last position is reported
        // as running out of data.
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
            // A control byte of 255 repeats the next byte twice, and 129 repeats it 128 times.
            for (int k = 0; k < 257 - c; ++k) out.put(b);
        }
    }
    return lines + "Uncompressed bytes  " + std::to_string(out.written) + "  should be near  " +
           std::to_string(h.pic_bytes) + "\n";
}
