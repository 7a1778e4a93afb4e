// The Huffman-packed data of a PCHG chunk, unpacked to the line data of an uncompressed one.
#include <algorithm>

#include "iff/ilbm.h"

namespace rastelle {

std::vector<uint8_t> unpack_pchg_huffman(std::span<const uint8_t> chunk) {
    constexpr int64_t header_bytes = 20;
    const int64_t size = std::ssize(chunk);
    if (size < header_bytes + 8) return {};
    std::vector<uint8_t> out(chunk.begin(), chunk.begin() + header_bytes);
    out[0] = 0;
    out[1] = 0;  // the result reads as uncompressed
    // The tree: big-endian words, only as many as the chunk holds.
    const int64_t tree_bytes = std::min<int64_t>(be32(chunk, header_bytes), size - header_bytes - 8);
    const int64_t tree_words = tree_bytes / 2;
    const std::span<const uint8_t> tree =
        chunk.subspan(static_cast<size_t>(header_bytes + 8), static_cast<size_t>(tree_bytes));
    const uint8_t* bits = tree.data() + tree_bytes;
    const int64_t bit_count = 8 * (size - header_bytes - 8 - tree_bytes);
    // Every byte takes at least one bit: more than the bits can give is never made.
    const int64_t wanted = std::min<int64_t>(be32(chunk, header_bytes + 4), bit_count);
    if (tree_words == 0) return out;
    out.reserve(out.size() + static_cast<size_t>(wanted));
    auto word = [tree](int64_t k) { return static_cast<int16_t>(be16(tree, 2 * k)); };

    // From the last word, a 1 bit takes the current word's right branch (a leaf when the
    // word is not negative, else a jump back of -w bytes), a 0 bit the word before it (a
    // leaf when positive with bit 0x100 set, else the next node).
    const int64_t root = tree_words - 1;
    int64_t node = root;
    const int64_t end = header_bytes + wanted;
    for (int64_t b = 0; b < bit_count && std::ssize(out) < end; ++b) {
        const bool one = (bits[b / 8] >> (7 - b % 8)) & 1;
        const int16_t w = word(node);
        if (one) {
            if (w >= 0) {
                out.push_back(static_cast<uint8_t>(w));
                node = root;
                continue;
            }
            node -= -int64_t{w} / 2;
        } else {
            --node;
            if (node >= 0 && word(node) > 0 && (word(node) & 0x100)) {
                out.push_back(static_cast<uint8_t>(word(node)));
                node = root;
                continue;
            }
        }
        // A branch that leads outside the tree ends the data.
        if (node < 0) break;
    }
    return out;
}

}  // namespace rastelle
