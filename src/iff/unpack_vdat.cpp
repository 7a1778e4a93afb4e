// Compression 2, the vertical runs of Atari ST Deluxe Paint: one VDAT chunk per plane in
// the BODY, each filling its plane word column by word column, top to bottom.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "iff/ilbm.h"

namespace rastelle {

namespace {

constexpr size_t block_slack = 16;

// One VDAT's data: a word N counting itself and the N - 2 command bytes after it, then
// the data words up to the chunk's end. The words land in `plane` in the order the
// commands give them, which is column by column; returns the words placed, and sets
// `overrun` when the commands ask for more words than the plane holds (the rest are
// dropped). Block copies may write up to 16 bytes past the plane's end, so `plane` must
// have that much slack.
int64_t unpack_plane(std::span<const uint8_t> data, std::span<uint8_t> plane, bool& overrun) {
    const int64_t size = std::ssize(data);
    const int64_t commands_end = size < 2 ? 0 : std::clamp<int64_t>(be16(data, 0), 2, size);
    const std::span<const uint8_t> word_data = data.subspan(static_cast<size_t>(commands_end));
    const uint8_t* words = word_data.data();
    const int64_t word_bytes = std::ssize(word_data);
    const int64_t count = word_bytes / 2;
    // A last word cut in half keeps its high byte; its low byte reads as zero.
    const int64_t cut_word = word_bytes % 2 == 1 ? int64_t{words[2 * count]} << 8 : -1;
    const int64_t room = std::ssize(plane) / 2;
    int64_t next = 0;    // the next data word
    int64_t placed = 0;  // words in the plane so far
    overrun = false;
    // Words past the data read as zero, and so does the low byte of a word cut in half.
    auto take = [&] { return static_cast<uint16_t>(be16(word_data, 2 * next++)); };
    // Once the plane is full the commands are still read, to tell whether any asks for
    // more words.
    for (int64_t i = 2; i < commands_end && !overrun; ++i) {
        const auto c = static_cast<int8_t>(data[static_cast<size_t>(i)]);
        uint8_t* dst = plane.data() + 2 * placed;
        if (c <= 0) {
            // Literal words: a count in the next word, or -c of them. Words the chunk
            // does not hold are zero.
            const int64_t n = c == 0 ? take() : -int64_t{c};
            const int64_t fits = std::min(n, room - placed);
            const int64_t held = std::clamp<int64_t>(count - next, 0, fits);
            if (held == fits && fits > 0 && fits <= 8 && count - next >= 8) {
                // Short runs as one fixed 16-byte copy: the words past the run are
                // rewritten by the runs after it, or cleared when the plane ends.
                std::memcpy(dst, words + 2 * next, 16);
            } else {
                std::memcpy(dst, words + 2 * next, static_cast<size_t>(2 * held));
                std::memset(dst + 2 * held, 0, static_cast<size_t>(2 * (fits - held)));
                if (held < fits && next + held == count && cut_word >= 0) dst[2 * held] = words[2 * count];
            }
            placed += fits;
            next += n;
            overrun = n > fits;
        } else {
            // One word repeated: a count in the next word, or c times.
            const int64_t n = c == 1 ? take() : c;
            const uint16_t value = take();
            const int64_t fits = std::min(n, room - placed);
            overrun = n > fits;
            const uint64_t pair = uint64_t{static_cast<uint8_t>(value >> 8)} | uint64_t{static_cast<uint8_t>(value)} << 8;
            const uint64_t four = pair * 0x0001000100010001u;
            uint8_t* end = dst + 2 * fits;
            for (; dst < end; dst += 16) {
                std::memcpy(dst, &four, 8);
                std::memcpy(dst + 8, &four, 8);
            }
            placed += fits;
        }
    }
    // Nothing but what the commands gave stays in the plane: not the spill of the block
    // copies past the last word, nor anything of an earlier plane.
    std::memset(plane.data() + 2 * placed, 0, plane.size() - static_cast<size_t>(2 * placed));
    return placed;
}

// Moves a plane held column by column (`height` words a column) to its place in the
// interleaved rows, a band of rows at a time and four word columns at a time, so that
// each row gets 8-byte stores. Narrow bands are fastest: the rows being written stay in
// the first-level cache, and the next band reads on in the cache lines of the columns
// that this one has just brought in.
void interleave(std::span<const uint8_t> columns, int64_t height, int64_t e, uint8_t* first_row,
                size_t stride) {
    constexpr int64_t band = 8;
    const int64_t word_columns = e / 2;
    const auto h = static_cast<size_t>(height);
    for (int64_t y0 = 0; y0 < height; y0 += band) {
        const int64_t rows = std::min(band, height - y0);
        int64_t c = 0;
        for (; c + 4 <= word_columns; c += 4) {
            const uint8_t* src = columns.data() + 2 * (static_cast<size_t>(c) * h + static_cast<size_t>(y0));
            uint8_t* dst = first_row + static_cast<size_t>(y0) * stride + static_cast<size_t>(2 * c);
            for (int64_t r = 0; r < rows; ++r, dst += stride) {
                uint8_t group[8];
                for (size_t k = 0; k < 4; ++k) std::memcpy(group + 2 * k, src + 2 * (k * h + static_cast<size_t>(r)), 2);
                std::memcpy(dst, group, 8);
            }
        }
        for (; c < word_columns; ++c) {
            const uint8_t* src = columns.data() + 2 * (static_cast<size_t>(c) * h + static_cast<size_t>(y0));
            uint8_t* dst = first_row + static_cast<size_t>(y0) * stride + static_cast<size_t>(2 * c);
            for (int64_t r = 0; r < rows; ++r, dst += stride) std::memcpy(dst, src + 2 * r, 2);
        }
    }
}

}  // namespace

int64_t unpack_vdat(std::span<const uint8_t> body, int64_t body_size, const bitmap_header& header,
                    std::span<uint8_t> planar, report& out, std::span<uint8_t> mask) {
    // Nothing past the BODY is read, whatever the VDAT sizes say.
    const int64_t limit = std::min(std::ssize(body), body_size);
    const int64_t e = needed(header.width);
    const auto stride = static_cast<size_t>(header.planes * e);
    // A mask plane, when there is one, comes last: kept where asked, else dropped.
    const int64_t planes = header.planes + (header.masking == 1 ? 1 : 0);
    // Each plane is unpacked in its own order, column by column, then put in place.
    std::vector<uint8_t> columns;
    int64_t written = 0;
    const std::span<const uint8_t> chunks = body.first(static_cast<size_t>(std::max<int64_t>(limit, 0)));
    std::optional<iff_chunk> vdat = chunk_at(chunks, 0);
    for (int64_t p = 0; p < planes && vdat && vdat->id == "VDAT" && vdat->size >= 0; ++p) {
        try {
            if (columns.empty()) columns.resize(static_cast<size_t>(header.height * e) + block_slack);
        } catch (const std::bad_alloc&) {
            warn(out, "not enough memory to unpack the vertical runs");
            break;
        }
        const std::span<uint8_t> plane(columns.data(), columns.size() - block_slack);
        bool overrun = false;
        const int64_t placed = unpack_plane(vdat->data, plane, overrun);
        if (overrun) warn(out, "the VDAT chunk of plane " + std::to_string(p) + " holds more words than the plane");
        if (p < header.planes && !planar.empty()) {
            interleave(plane, header.height, e, planar.data() + p * e, stride);
            written += 2 * placed;
        } else if (p == header.planes && !mask.empty()) {
            interleave(plane, header.height, e, mask.data(), static_cast<size_t>(e));
        }
        vdat = chunk_at(chunks, vdat->next());
    }
    return written;
}

}  // namespace rastelle
