/*
 * Builds picture files in memory, and writes and reads files, for tests. Pixel values are laid out
 * as plane or byte rows, packed if asked, wrapped in chunks and gathered into a FORM, LIST or CAT.
 * The lower functions return plain byte vectors that are joined with operator+, so a test can also
 * assemble odd or cut files by hand. The packers here are encoders of their own, and their output
 * has to agree with the compression number put in the BMHD. The last part uses all of this to make
 * a fixed, repeatable set of named files.
 */
#include "ilbm_fixture.h"

#include "true_colour_fixture.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

// Keeps the low 16 bits, high byte first, so a start line of -1 becomes 0xFFFF.
bytes be16(uint32_t value) {
    return {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}

bytes be32(uint32_t value) {
    return {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}

// Takes the left side by value, so the operands stay as they were and sums can be chained.
bytes operator+(bytes a, const bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Writes the length as given, even if it differs from the data's size, and adds no pad byte.
bytes chunk_declared(std::string_view id, uint32_t declared, const bytes& data) {
    bytes out(id.begin(), id.end());
    return out + be32(declared) + data;
}

// The pad byte is not part of the length: 3 bytes of data are declared as 3 and take 4 after the 8
// bytes of id and length.
bytes chunk(std::string_view id, const bytes& data) {
    bytes out = chunk_declared(id, static_cast<uint32_t>(data.size()), data);
    if (data.size() % 2 == 1) out.push_back(0);
    return out;
}

// The type is part of the declared size, so an empty group declares 4.
bytes group(std::string_view id, std::string_view type, const std::vector<bytes>& members) {
    bytes inner(type.begin(), type.end());
    for (const bytes& c : members) inner.insert(inner.end(), c.begin(), c.end());
    // No pad byte: padded members always make an even size, and tests that declare a
    // chunk longer than its bytes want the file to end right after them.
    return chunk_declared(id, static_cast<uint32_t>(inner.size()), inner);
}

bytes form(const std::vector<bytes>& chunks) { return group("FORM", "ILBM", chunks); }

// The 20 bytes are width, height, a zero position, planes, masking, compression, a pad byte,
// transparent colour 0, aspect 1:1 and a page of 320 by 200. The page size stays the same whatever
// the picture's size.
bytes bmhd(int width, int height, int planes, int compression, int masking) {
    bytes data = be16(static_cast<uint32_t>(width)) + be16(static_cast<uint32_t>(height)) +
                 bytes{0, 0, 0, 0} +
                 bytes{static_cast<uint8_t>(planes), static_cast<uint8_t>(masking),
                       static_cast<uint8_t>(compression), 0} +
                 bytes{0, 0, 1, 1} + be16(320) + be16(200);
    return chunk("BMHD", data);
}

// Three bytes a colour, so an odd number of colours makes an odd length, which chunk pads.
bytes cmap(const std::vector<palette_entry>& colours) {
    bytes data;
    for (palette_entry c : colours) data = data + bytes{c.red, c.green, c.blue};
    return chunk("CMAP", data);
}

bytes camg(uint32_t mode) { return chunk("CAMG", be32(mode)); }

namespace {

// Joins the lines with no counts or marks between them, so a reader must know how many registers a
// line has.
bytes register_lines(const std::vector<std::vector<uint16_t>>& lines) {
    bytes out;
    for (const auto& line : lines) {
        for (uint16_t word : line) out = out + be16(word);
    }
    return out;
}

}  // namespace

// Differs from CTBL by the zero word ahead of the registers.
bytes sham(const std::vector<std::vector<uint16_t>>& lines) {
    return chunk("SHAM", be16(0) + register_lines(lines));
}

bytes ctbl(const std::vector<std::vector<uint16_t>>& lines) {
    return chunk("CTBL", register_lines(lines));
}

// Records carry no line number: the mask bits alone say which lines they belong to. The lines must
// therefore come in ascending order without duplicates, each at least 0 and below line_count,
// counted from start_line.
bytes pchg(bool big, int start_line, int line_count, const std::vector<pchg_line>& lines) {
    bytes mask(static_cast<size_t>((line_count + 31) / 32 * 4), 0);
    bytes records;
    uint32_t total = 0, most = 0;
    for (const pchg_line& l : lines) {
        mask[static_cast<size_t>(l.line / 8)] |= static_cast<uint8_t>(0x80 >> (l.line % 8));
        total += static_cast<uint32_t>(l.changes.size());
        most = std::max(most, static_cast<uint32_t>(l.changes.size()));
        if (big) {
            records = records + be16(static_cast<uint32_t>(l.changes.size()));
            // A big change is a register word and four bytes in the order zero, red, blue, green:
            // 0x123456 is stored as 00 12 56 34.
            for (auto [reg, rgb] : l.changes) {
                records = records + be16(static_cast<uint32_t>(reg)) +
                          bytes{0, static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb),
                                static_cast<uint8_t>(rgb >> 8)};
            }
            continue;
        }
        // Registers 0..15 first, then 16..31.
        bytes low, high;
        for (auto [reg, rgb] : l.changes) {
            // The register's low four bits go above the 12-bit colour; which half it belongs to is
            // told by the two counts. Register 17 with 0x0A0 becomes 0x10A0 in the second half.
            bytes word = be16(static_cast<uint32_t>(reg % 16) << 12 | (rgb & 0xFFF));
            (reg < 16 ? low : high) = (reg < 16 ? low : high) + word;
        }
        // The counts are in changes of two bytes each, hence the halving.
        records = records + bytes{static_cast<uint8_t>(low.size() / 2),
                                  static_cast<uint8_t>(high.size() / 2)} + low + high;
    }
    // These 20 bytes are what pchg_huffman cuts out again, so a change in their size must be made
    // there too. The register range is given as 0 to 255 whatever the changes use, while the
    // largest count on a line and the total are worked out above.
    bytes header = be16(0) + be16(big ? 2 : 1) + be16(static_cast<uint16_t>(start_line)) +
                   be16(static_cast<uint32_t>(line_count)) +
                   be16(static_cast<uint32_t>(lines.size())) + be16(0) + be16(255) + be16(most) +
                   be32(total);
    return chunk("PCHG", header + mask + records);
}

namespace {

// A Huffman code tree: leaves hold a byte, inner nodes two children.
struct huffman_node {
    // Children are indices into the same node vector, not pointers, so they stay valid as the
    // vector grows. An inner node has value -1 and both children set.
    int64_t weight = 0;
    int value = -1;  // a leaf's byte
    int left = -1, right = -1;
};

// Lays node n out so that its word comes last: its right branch a byte (a leaf) or a jump
// back to that subtree's word, its left branch the word just before it, a leaf word with
// bit 0x100 set or the left subtree's own word.
size_t lay_out(const std::vector<huffman_node>& nodes, int n, std::vector<int16_t>& words) {
    // Node n must be an inner node, as a leaf has no children to index. pchg_huffman sees to that
    // by giving the tree at least two leaves.
    const huffman_node& node = nodes[static_cast<size_t>(n)];
    const huffman_node& right = nodes[static_cast<size_t>(node.right)];
    const huffman_node& left = nodes[static_cast<size_t>(node.left)];
    size_t right_at = 0;
    // The right subtree has to go first: between the left branch's word and this node's own
    // nothing may come.
    if (right.value < 0) right_at = lay_out(nodes, node.right, words);
    if (left.value < 0) {
        lay_out(nodes, node.left, words);
    } else {
        words.push_back(static_cast<int16_t>(0x100 | left.value));
    }
    // For a root with leaf A on the left, and on the right a node with leaves B and C, the words
    // are 0x100|B, C, 0x100|A and -4. The jump goes back two words of two bytes, from index 3 to
    // index 1. Its negative sign tells it from a byte.
    const size_t at = words.size();
    words.push_back(right.value >= 0 ? static_cast<int16_t>(right.value)
                                     : static_cast<int16_t>(-2 * static_cast<int64_t>(at - right_at)));
    return at;
}

// Walks the tree with one shared path, adding 0 for left and 1 for right, and copies the path at
// each leaf. Each call leaves the path as it found it, which the caller's next branch relies on.
// Bytes that have no leaf keep an empty code.
void codes_of(const std::vector<huffman_node>& nodes, int n, std::vector<bool>& path,
              std::vector<std::vector<bool>>& codes) {
    const huffman_node& node = nodes[static_cast<size_t>(n)];
    if (node.value >= 0) {
        codes[static_cast<size_t>(node.value)] = path;
        return;
    }
    path.push_back(false);
    codes_of(nodes, node.left, path, codes);
    path.back() = true;
    codes_of(nodes, node.right, path, codes);
    path.pop_back();
}

}  // namespace

// Makes the plain chunk first, then takes it apart: 8 bytes of id and length, the 20-byte header,
// and the mask and records, which are packed together.
bytes pchg_huffman(bool big, int start_line, int line_count, const std::vector<pchg_line>& lines) {
    const bytes plain = pchg(big, start_line, line_count, lines);
    const bytes header(plain.begin() + 8, plain.begin() + 28);
    // The declared length is used rather than the vector's size, so that a pad byte is not packed
    // as data.
    const size_t size = static_cast<size_t>(plain[4]) << 24 | static_cast<size_t>(plain[5]) << 16 |
                        static_cast<size_t>(plain[6]) << 8 | plain[7];
    const bytes data(plain.begin() + 28, plain.begin() + 8 + static_cast<std::ptrdiff_t>(size));
    std::vector<huffman_node> nodes;
    std::vector<int64_t> weights(256, 0);
    for (uint8_t b : data) ++weights[b];
    std::vector<int> open;
    for (int v = 0; v < 256; ++v) {
        if (weights[static_cast<size_t>(v)] == 0) continue;
        nodes.push_back({.weight = weights[static_cast<size_t>(v)], .value = v});
        open.push_back(static_cast<int>(nodes.size()) - 1);
    }
    // At least two leaves, so that every byte has a code of at least one bit.
    while (open.size() < 2) {
        // The added leaf must differ from the one already there: it is 0 unless the first leaf is
        // 0, and then 1. With no data at all this gives leaves 0 and 1.
        nodes.push_back({.weight = 0, .value = open.empty() || nodes[0].value != 0 ? 0 : 1});
        open.push_back(static_cast<int>(nodes.size()) - 1);
    }
    while (open.size() > 1) {
        // Sorted heaviest first, so the two lightest are taken off the back. The order of equal
        // weights does not matter, since the tree words and the codes both come from the same
        // nodes.
        std::sort(open.begin(), open.end(), [&nodes](int a, int b) {
            return nodes[static_cast<size_t>(a)].weight > nodes[static_cast<size_t>(b)].weight;
        });
        const int a = open.back();
        open.pop_back();
        const int b = open.back();
        open.pop_back();
        // Weight 3 and weight 5 become an inner node of weight 8, which goes back among the open
        // ones until a single root is left.
        nodes.push_back({.weight = nodes[static_cast<size_t>(a)].weight + nodes[static_cast<size_t>(b)].weight,
                         .value = -1, .left = a, .right = b});
        open.push_back(static_cast<int>(nodes.size()) - 1);
    }
    std::vector<int16_t> words;
    // The root's word is the last one, which is where decoding starts.
    lay_out(nodes, open[0], words);
    std::vector<std::vector<bool>> codes(256);
    std::vector<bool> path;
    codes_of(nodes, open[0], path, codes);
    bytes tree, bits;
    for (int16_t w : words) tree = tree + be16(static_cast<uint16_t>(w));
    size_t bit = 0;
    for (uint8_t b : data) {
        for (bool one : codes[b]) {
            // Codes run on across byte borders, highest bit first; unused bits of the last byte
            // stay 0.
            if (bit % 8 == 0) bits.push_back(0);
            if (one) bits.back() |= static_cast<uint8_t>(0x80 >> (bit % 8));
            ++bit;
        }
    }
    bytes packed_header = header;
    // The low byte of the header's first word, the compression: 0 in the plain chunk, 1 for
    // Huffman.
    packed_header[1] = 1;
    // Two lengths follow the header: the tree's in bytes, and that of the data before packing,
    // which tells a reader where to stop in the last byte.
    return chunk("PCHG", packed_header + be32(static_cast<uint32_t>(tree.size())) +
                             be32(static_cast<uint32_t>(data.size())) + tree + bits);
}

// Lays pixels out as interleaved plane rows: for each picture row, its row of plane 0, then plane
// 1 and so on, with the mask last. Bit l of a pixel goes to plane l, and the leftmost pixel is the
// highest bit, so x = 10 is bit 0x20 of byte 1. There must be at least width * height pixels.
bytes planar_rows(const std::vector<uint32_t>& pixels, int width, int height, int planes,
                  bool mask) {
    const auto e = static_cast<size_t>(needed(width));
    const size_t row_planes = static_cast<size_t>(planes) + (mask ? 1 : 0);
    bytes out(static_cast<size_t>(height) * row_planes * e, 0);
    for (size_t y = 0; y < static_cast<size_t>(height); ++y) {
        uint8_t* row = out.data() + y * row_planes * e;
        for (size_t x = 0; x < static_cast<size_t>(width); ++x) {
            uint32_t v = pixels[y * static_cast<size_t>(width) + x];
            for (size_t l = 0; l < static_cast<size_t>(planes); ++l) {
                if ((v >> l) & 1) row[l * e + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            }
        }
        // The mask has every bit set, including those past the width, so no pixel is transparent.
        if (mask) {
            for (size_t k = 0; k < e; ++k) row[static_cast<size_t>(planes) * e + k] = 0xFF;
        }
    }
    return out;
}

// Like planar_rows, for pixels of more than 32 bits, which come as one word a gun. All planes of
// the first gun come first, lowest bit first: at 16 bits a gun, plane 20 is bit 4 of gun 1. Bits
// of a word above the given depth are ignored.
bytes gun_planes(const std::vector<std::array<uint16_t, 4>>& pixels, int width, int height, int bits,
                 int guns) {
    const auto e = static_cast<size_t>(needed(width));
    const auto planes = static_cast<size_t>(bits * guns);
    bytes out(static_cast<size_t>(height) * planes * e, 0);
    for (size_t y = 0; y < static_cast<size_t>(height); ++y) {
        uint8_t* row = out.data() + y * planes * e;
        for (size_t x = 0; x < static_cast<size_t>(width); ++x) {
            const std::array<uint16_t, 4>& p = pixels[y * static_cast<size_t>(width) + x];
            for (size_t l = 0; l < planes; ++l) {
                const auto bit = l % static_cast<size_t>(bits);
                if ((p[l / static_cast<size_t>(bits)] >> bit) & 1) row[l * e + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            }
        }
    }
    return out;
}

// The reverse of planar_rows without a mask. The step from row to row counts h.planes planes
// alone, so the data must not hold a mask plane.
std::vector<uint32_t> values_of_planes(const bytes& planar, const bitmap_header& h) {
    std::vector<uint32_t> values;
    const int64_t e = needed(h.width);
    for (int64_t y = 0; y < h.height; ++y) {
        for (int64_t x = 0; x < h.width; ++x) {
            uint32_t v = 0;
            for (int64_t l = 0; l < h.planes; ++l) {
                uint8_t b = planar[static_cast<size_t>((y * h.planes + l) * e + x / 8)];
                v |= static_cast<uint32_t>((b >> (7 - x % 8)) & 1) << l;
            }
            values.push_back(v);
        }
    }
    return values;
}

// One byte a pixel, its low eight bits. Bytes between the width and the row's full length repeat
// the last pixel, so the width must be at least 1.
bytes chunky_rows(const std::vector<uint32_t>& pixels, int width, int height) {
    const auto w = static_cast<size_t>(width);
    const auto row = static_cast<size_t>(chunky_row(width));
    bytes out(static_cast<size_t>(height) * row, 0);
    for (size_t y = 0; y < static_cast<size_t>(height); ++y) {
        for (size_t x = 0; x < row; ++x) {
            out[y * row + x] = static_cast<uint8_t>(pixels[y * w + std::min(x, w - 1)]);
        }
    }
    return out;
}

bytes contiguous_planes(const std::vector<uint32_t>& pixels, int width, int height, int planes) {
    // Each plane is a one-plane interleaved picture of its own.
    bytes out;
    // All rows of one plane come before the first row of the next, unlike the interleaved layout.
    for (int l = 0; l < planes; ++l) {
        std::vector<uint32_t> bits;
        for (uint32_t v : pixels) bits.push_back((v >> l) & 1);
        out = out + planar_rows(bits, width, height, 1);
    }
    return out;
}

// Packs each row by itself, so no run crosses from one row into the next. row_bytes must not be 0,
// or the outer loop would never move on.
bytes byterun1(const bytes& raw, size_t row_bytes) {
    bytes out;
    for (size_t start = 0; start < raw.size(); start += row_bytes) {
        const size_t end = std::min(raw.size(), start + row_bytes);
        size_t i = start;
        while (i < end) {
            size_t run = 1;
            while (i + run < end && run < 128 && raw[i + run] == raw[i]) ++run;
            if (run >= 3) {
                // A run is stored as 257 - run: 3 is 254 and 128 is 129. The control byte 128,
                // which does nothing, is therefore never written.
                out.push_back(static_cast<uint8_t>(257 - run));
                out.push_back(raw[i]);
                i += run;
                continue;
            }
            // A literal run up to the next repeat of three or more.
            size_t lit = 0;
            while (i + lit < end && lit < 128) {
                const size_t k = i + lit;
                // Pairs stay inside the literal, as a run for them would save nothing. This cannot
                // stop at the first byte, since a run of three there was taken above, so lit is at
                // least 1 and lit - 1 does not wrap.
                if (k + 2 < end && raw[k] == raw[k + 1] && raw[k] == raw[k + 2]) break;
                ++lit;
            }
            out.push_back(static_cast<uint8_t>(lit - 1));
            out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(i),
                       raw.begin() + static_cast<std::ptrdiff_t>(i + lit));
            i += lit;
        }
    }
    return out;
}

// Packs one plane's words into a VDAT chunk in three steps: split the words into stretches, make
// the number of stretches even, then write them as two streams. Commands go in one stream, count
// words and values in the other.
bytes vdat(const std::vector<uint16_t>& words) {
    // Runs of repeated words and stretches of literal ones.
    struct op {
        // A stretch of words by position, not a copy: for a repeat, all count words equal the one
        // at first.
        bool repeat;
        size_t first, count;
    };
    std::vector<op> ops;
    // The command count is a word: a big plane repeats only longer runs, so that its
    // commands fit.
    for (size_t shortest = 2; ops.empty() || ops.size() > 65532; shortest *= 2) {
        // Each try starts from nothing with a doubled shortest run, 2, 4, 8 and so on, until at
        // most 65532 commands are left. That leaves room in the word for the added command and the
        // two bytes of the count itself.
        ops.clear();
        size_t i = 0;
        // Limited to 65535, the most that a count word holds.
        auto run_at = [&](size_t k) {
            size_t run = 1;
            while (k + run < words.size() && run < 65535 && words[k + run] == words[k]) ++run;
            return run;
        };
        while (i < words.size()) {
            const size_t run = run_at(i);
            if (run >= shortest) {
                ops.push_back({true, i, run});
                i += run;
                continue;
            }
            // The stretch begins with a run too short to repeat and takes further short runs
            // whole. This may go past 65535, so it is cut back below, and what is cut off starts
            // the next stretch.
            size_t lit = run;
            while (i + lit < words.size() && lit < 65535 && run_at(i + lit) < shortest) lit += run_at(i + lit);
            lit = std::min<size_t>(lit, 65535);
            ops.push_back({false, i, lit});
            i += lit;
        }
        // With no words there are no commands, and the loop's condition would hold forever.
        if (words.empty()) break;
    }
    // Writers keep every VDAT an even size, which some readers rely on: an odd number of
    // commands gets one more by splitting a word off the front of a stretch.
    if (ops.size() % 2 == 1) {
        for (size_t k = 0; k < ops.size(); ++k) {
            // A repeat of 2 is not split, since it would leave a repeat of 1, and command 1 means
            // that a count word follows. A repeat of 5 becomes one literal word and a repeat of 4.
            if (ops[k].count < 2 || (ops[k].repeat && ops[k].count == 2)) continue;
            op rest = {ops[k].repeat, ops[k].first + 1, ops[k].count - 1};
            ops[k] = {false, ops[k].first, 1};
            // The rest goes right behind the word split off, which keeps the words in order. The
            // loop must end here, as one split is enough to make the number even.
            ops.insert(ops.begin() + static_cast<std::ptrdiff_t>(k + 1), rest);
            break;
        }
    }
    bytes commands, data;
    // Count words and values share this stream, so a reader needs the commands to tell them apart.
    auto put = [&data](uint32_t word) {
        data.push_back(static_cast<uint8_t>(word >> 8));
        data.push_back(static_cast<uint8_t>(word));
    };
    for (const op& o : ops) {
        if (o.repeat) {
            // Up to 127 repeats in the command itself, more with a count word.
            if (o.count <= 127) {
                // A repeat's count is 2 or more here, so it cannot be mistaken for commands 0 and
                // 1, the two long forms.
                commands.push_back(static_cast<uint8_t>(o.count));
            } else {
                // The count goes to the data stream ahead of the value, not beside the command.
                commands.push_back(1);
                put(static_cast<uint32_t>(o.count));
            }
            put(words[o.first]);
            continue;
        }
        // Up to 128 literal words in the command itself, more with a count word.
        if (o.count <= 128) {
            // Literals use the negative count: 3 words give 0xFD and 128 give 0x80.
            commands.push_back(static_cast<uint8_t>(-static_cast<int>(o.count)));
        } else {
            commands.push_back(0);
            put(static_cast<uint32_t>(o.count));
        }
        for (size_t k = 0; k < o.count; ++k) put(words[o.first + k]);
    }
    // The leading word includes its own two bytes: 4 commands are written as 6.
    return chunk("VDAT", be16(static_cast<uint32_t>(commands.size() + 2)) + commands + data);
}

// Turns interleaved rows into one VDAT chunk a plane, one after the other. The words of a plane
// run down each 16-pixel column before the next, which is why equal rows turn into repeats. A mask
// plane must be counted in planes, or the row step is wrong.
bytes vdat_body(const bytes& raw, int width, int height, int planes) {
    const size_t e = static_cast<size_t>(needed(width));
    bytes out;
    for (size_t p = 0; p < static_cast<size_t>(planes); ++p) {
        std::vector<uint16_t> words;
        for (size_t column = 0; column < e / 2; ++column) {
            for (size_t y = 0; y < static_cast<size_t>(height); ++y) {
                // With 4 planes of 6 bytes, row 2 of plane 1 and column 2 is at (2 * 4 + 1) * 6 +
                // 4 = 58.
                const size_t at = (y * static_cast<size_t>(planes) + p) * e + 2 * column;
                words.push_back(static_cast<uint16_t>(raw[at] << 8 | raw[at + 1]));
            }
        }
        const bytes plane = vdat(words);
        out.insert(out.end(), plane.begin(), plane.end());
    }
    return out;
}

std::string_view form_type(picture_kind kind) {
    switch (kind) {
        case picture_kind::pbm: return "PBM ";
        case picture_kind::acbm: return "ACBM";
        default: return "ILBM";
    }
}

// Lays out the pixels as the kind asks, packs them, and returns the chunks in file order with the
// picture data last. Callers may add more chunks behind it before they make the FORM.
std::vector<bytes> picture_chunks(const ilbm_picture& p) {
    bytes raw;
    // byterun1 packs by this length, so it must match the layout chosen: a plane row for the
    // planar kinds, a whole pixel row for PBM.
    size_t row_bytes = static_cast<size_t>(needed(p.width));
    if (p.kind == picture_kind::pbm) {
        raw = chunky_rows(p.pixels, p.width, p.height);
        row_bytes = static_cast<size_t>(chunky_row(p.width));
    } else if (p.kind == picture_kind::acbm) {
        raw = contiguous_planes(p.pixels, p.width, p.height, p.planes);
    } else {
        // Masking 1 is the one value that adds a plane to the data; others just go into the BMHD.
        raw = planar_rows(p.pixels, p.width, p.height, p.planes, p.masking == 1);
    }
    bytes data = p.compression == 1 ? byterun1(raw, row_bytes) : raw;
    // Vertical packing reads raw as interleaved rows, and the mask plane counts as one more.
    if (p.compression == 2) data = vdat_body(raw, p.width, p.height, p.planes + (p.masking == 1 ? 1 : 0));
    std::vector<bytes> chunks = {bmhd(p.width, p.height, p.planes, p.compression, p.masking)};
    // The mode goes in at one of two places, before or after the palette, so that a test can check
    // both orders.
    if (p.has_camg && p.camg_first) chunks.push_back(camg(p.camg_mode));
    if (!p.colours.empty()) chunks.push_back(cmap(p.colours));
    if (p.has_camg && !p.camg_first) chunks.push_back(camg(p.camg_mode));
    // Extra chunks stand between the palette and the picture data.
    chunks.insert(chunks.end(), p.extra.begin(), p.extra.end());
    chunks.push_back(chunk(p.kind == picture_kind::acbm ? "ABIT" : "BODY", data));
    return chunks;
}

bytes make_ilbm(const ilbm_picture& p) {
    return group("FORM", form_type(p.kind), picture_chunks(p));
}

// Makes a two-frame animation. The delta opens with sixteen long pointers, 64 bytes, of which the
// first is set to 64, right behind the table. There 0x01 is the number of operations in the
// column, 0x81 copies one literal byte, and 0xFF is that byte. The zeros after it are columns with
// no operations.
bytes make_anim(const ilbm_picture& first) {
    // The header's 40 bytes: method 5 and no mask, a zero size and position, absolute time 0,
    // relative time 1, interleave 0 and a pad byte, no flag bits, and 16 spare bytes.
    bytes header = bytes{5, 0} + be16(0) + be16(0) + be16(0) + be16(0) + be32(0) + be32(1) +
                   bytes{0, 0} + be32(0) + bytes(16, 0);
    // Method 5: plane 0 gets 0xFF in the top row of its first byte column; every other
    // column of the row (needed(width) of them) has no op.
    bytes delta = be32(64) + bytes(60, 0) + bytes{0x01, 0x81, 0xFF} +
                  bytes(static_cast<size_t>(needed(first.width)) - 1, 0);
    return group("FORM", "ANIM",
                 {make_ilbm(first), group("FORM", "ILBM", {chunk("ANHD", header), chunk("DLTA", delta)})});
}

// Moves the palette out of the picture into a PROP of the same type, so a reader gets the colours
// right only if it applies the shared properties.
bytes make_list(const ilbm_picture& picture) {
    ilbm_picture members = picture;
    members.colours.clear();
    return group("LIST", form_type(picture.kind),
                 {group("PROP", form_type(picture.kind), {cmap(picture.colours)}),
                  make_ilbm(members)});
}

// The blank type names no common type, so the two pictures may be of different kinds.
bytes make_cat(const ilbm_picture& first, const ilbm_picture& second) {
    return group("CAT ", "    ", {make_ilbm(first), make_ilbm(second)});
}

// A u8string tells the path class that the bytes are UTF-8; a plain string would be read in the
// system's own encoding, which on Windows may be another.
std::filesystem::path utf8_path(const std::string& path) {
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

// A file that cannot be opened gives empty bytes. Binary mode keeps line ends as they are.
bytes read_all(const std::string& path) {
    std::ifstream in(utf8_path(path), std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), {});
}

// Replaces whatever the file held. The stream is a temporary, so the file is closed when the
// statement ends.
void write_file(const std::string& path, const bytes& data) {
    std::ofstream(utf8_path(path), std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), std::ssize(data));
}

// The last line gets a newline as well, and no lines give an empty string.
std::string lines(const std::vector<std::string>& each) {
    std::string out;
    for (const std::string& line : each) out += line + "\n";
    return out;
}

// Gives the same pixels for the same arguments on every platform, since unsigned arithmetic wraps
// in a defined way.
std::vector<uint32_t> fixture_values(int width, int height, int bits, uint32_t seed) {
    std::vector<uint32_t> out;
    uint32_t state = seed;
    for (int i = 0; i < width * height; ++i) {
        // The state moves on for every pixel, in a run or not. Its low bits repeat after few
        // steps, so the noise is taken from bit 7 up.
        state = state * 1664525u + 1013904223u;
        // Runs of equal values as well as noise, so ByteRun1 uses both kinds of run.
        uint32_t v = (i / 5) % 3 == 0 ? seed : state >> 7;
        // Shifting a 32-bit one by 32 is undefined, so full-width values skip the mask.
        out.push_back(bits >= 32 ? v : v & ((1u << bits) - 1));
    }
    return out;
}

// The products wrap at 256: entry 7 has red 259 - 256 = 3, and from entry 67 on the green falls
// below 0 and starts again at 255.
std::vector<palette_entry> fixture_colours(int count) {
    std::vector<palette_entry> out;
    for (int i = 0; i < count; ++i) {
        out.push_back({static_cast<uint8_t>(i * 37), static_cast<uint8_t>(200 - i * 3),
                       static_cast<uint8_t>(i * 91)});
    }
    return out;
}

// Each block below starts from a plain picture, changes the fields that matter for its case and
// adds the file under a name that tells the case. Nothing depends on time or chance, so each call
// gives the same files.
std::vector<named_file> pictures_of_every_kind() {
    auto make = [&](int width, int height, int planes, int compression) {
        ilbm_picture p{.width = width, .height = height, .planes = planes,
                       .compression = compression};
        p.pixels = fixture_values(width, height, planes, static_cast<uint32_t>(width + planes));
        // True colour gets no palette. The others get one entry for each value, up to 256, so 9
        // planes have more values than colours.
        if (planes < 24) p.colours = fixture_colours(1 << std::min(planes, 8));
        return p;
    };
    std::vector<named_file> out;
    for (int compression : {0, 1}) {
        const std::string c = compression ? "_packed" : "_plain";
        // The widths run from 8 to 32 in steps of 3, so some rows fill whole words and others end
        // inside a byte.
        for (int planes = 1; planes <= 9; ++planes) {
            out.push_back({"palette" + std::to_string(planes) + c,
                           make_ilbm(make(5 + 3 * planes, 4, planes, compression))});
        }
        for (bool first : {true, false}) {
            ilbm_picture p = make(21, 4, 6, compression);
            // Six planes can hold 64 values but just 32 colours are stored: mode 0x80, extra
            // half-brite, derives the others at half brightness.
            p.colours = fixture_colours(32);
            p.has_camg = true;
            p.camg_mode = 0x80;
            p.camg_first = first;
            out.push_back({std::string("ehb_camg_") + (first ? "first" : "last") + c, make_ilbm(p)});
        }
        // HAM6 and HAM8, and each one plane short.
        for (int planes : {5, 6, 7, 8}) {
            ilbm_picture p = make(19, 4, planes, compression);
            // Two planes choose how a pixel is made, so 6 planes leave 4 bits of index for 16
            // colours, and 8 leave 6 bits for 64.
            p.colours = fixture_colours(planes <= 6 ? 16 : 64);
            p.has_camg = true;
            p.camg_mode = 0x800;
            out.push_back({"ham" + std::to_string(planes) + c, make_ilbm(p)});
        }
        for (int planes : {24, 32}) {
            out.push_back({"truecolour" + std::to_string(planes) + c,
                           make_ilbm(make(10, 3, planes, compression))});
        }
        // 16 bits a gun, with and without alpha, and 12 bits a gun.
        for (auto [bits, guns] : {std::pair{16, 3}, std::pair{16, 4}, std::pair{12, 3}}) {
            std::vector<std::array<uint16_t, 4>> deep;
            for (uint32_t v : fixture_values(11, 3, 32, static_cast<uint32_t>(bits * guns))) {
                // The words are overlapping cuts of one value, so the guns differ. The fourth is
                // read just where there are four guns.
                deep.push_back({static_cast<uint16_t>(v), static_cast<uint16_t>(v >> 4), static_cast<uint16_t>(v >> 9),
                                static_cast<uint16_t>(v >> 16)});
            }
            // These pixels do not fit ilbm_picture's 32-bit values, so the file is put together by
            // hand. A plane row of 11 pixels takes 2 bytes, the row length given to byterun1.
            const bytes raw = gun_planes(deep, 11, 3, bits, guns);
            out.push_back({"truecolour" + std::to_string(bits * guns) + c,
                           form({bmhd(11, 3, bits * guns, compression),
                                 chunk("BODY", compression ? byterun1(raw, 2) : raw)})});
        }
        ilbm_picture masked = make(17, 4, 3, compression);
        masked.masking = 1;
        out.push_back({"mask" + c, make_ilbm(masked)});
    }
    for (int compression : {0, 1}) {
        const std::string c = compression ? "_packed" : "_plain";
        // An odd width, so the rows need the padding that chunky_rows adds.
        ilbm_picture chunky = make(13, 4, 8, compression);
        chunky.kind = picture_kind::pbm;
        out.push_back({"pbm" + c, make_ilbm(chunky)});
        ilbm_picture planes = make(21, 3, 5, compression);
        planes.kind = picture_kind::acbm;
        out.push_back({"acbm" + c, make_ilbm(planes)});
    }
    // Per-line palettes: SHAM and CTBL on HAM6, PCHG small and big on palette pictures.
    std::vector<std::vector<uint16_t>> lines;
    // Four lines of sixteen registers, to match the height of the HAM pictures below; each line
    // has its own colours.
    for (uint16_t k = 0; k < 4; ++k) {
        lines.push_back({});
        for (uint16_t r = 0; r < 16; ++r) lines.back().push_back(static_cast<uint16_t>(k * 0x321 + r * 0x111));
    }
    for (const bytes& per_line : {sham(lines), ctbl(lines)}) {
        ilbm_picture ham = make(19, 4, 6, 1);
        ham.colours = fixture_colours(16);
        ham.has_camg = true;
        ham.camg_mode = 0x800;
        ham.extra = {per_line};
        // The first byte of the chunk is the first letter of its id, which is enough to tell the
        // two apart.
        out.push_back({std::string("ham6_") + (per_line[0] == 'S' ? "sham" : "ctbl"), make_ilbm(ham)});
    }
    for (bool big : {false, true}) {
        // Five planes give 32 colours, so that registers 17 and 30, from the upper half, exist.
        ilbm_picture changing = make(11, 5, 5, 1);
        changing.has_camg = true;
        changing.camg_mode = 0x80;
        changing.extra = {pchg(big, -1, 5, {{.line = 0, .changes = {{1, 0xF80}, {17, 0x0A0}}},
                                            {.line = 3, .changes = {{30, big ? 0x123456u : 0x456u}}}})};
        out.push_back({std::string("pchg_") + (big ? "big" : "small"), make_ilbm(changing)});
    }
    // Vertical runs: palette, HAM6 and true colour, one with a mask plane.
    for (int planes : {4, 6, 24}) {
        // At 35 pixels a plane row has three words, so each plane is packed as three columns of
        // six words.
        ilbm_picture vertical = make(35, 6, planes, 2);
        vertical.has_camg = planes == 6;
        vertical.camg_mode = 0x800;
        // The mask makes a fifth VDAT chunk behind the four colour planes.
        vertical.masking = planes == 4 ? 1 : 0;
        out.push_back({"vdat" + std::to_string(planes), make_ilbm(vertical)});
    }
    // Atari ST per-line palettes: RAST chunks after a vertical-run BODY, one record cut short.
    ilbm_picture atari = make(20, 5, 4, 2);
    // Taken as separate chunks because RAST must come after the BODY, while extra would put it
    // before.
    std::vector<bytes> atari_chunks = picture_chunks(atari);
    bytes records;
    for (uint32_t line : {1u, 3u}) {
        records = records + be16(line);
        for (uint32_t k = 0; k < 16; ++k) records = records + be16(line * 0x123 + k * 0x0421);
    }
    atari_chunks.push_back(chunk("RAST", records));
    atari_chunks.push_back(chunk("RAST", be16(4) + be16(0x0FFF)));
    out.push_back({"rast", group("FORM", "ILBM", atari_chunks)});
    // No CMAP: a grey ramp, and 12 planes of direct colour.
    for (int planes : {3, 12}) {
        ilbm_picture grey = make(15, 3, planes, 1);
        // An empty palette makes picture_chunks leave out the CMAP.
        grey.colours.clear();
        out.push_back({"no_cmap" + std::to_string(planes), make_ilbm(grey)});
    }
    // A palette in inks.
    ilbm_picture inked = make(15, 3, 3, 1);
    inked.colours.clear();
    bytes inks;
    // Four inks a colour, so 32 bytes make the eight colours that three planes can use.
    for (int i = 0; i < 32; ++i) inks.push_back(static_cast<uint8_t>(i * 53));
    inked.extra = {chunk("CMYK", inks)};
    out.push_back({"cmyk", make_ilbm(inked)});
    // Huffman-packed palette changes.
    ilbm_picture packed_changes = make(9, 6, 4, 1);
    // Two changed lines among six, so the mask and records that get packed hold some repeated
    // bytes and some rare ones.
    packed_changes.extra = {pchg_huffman(false, 0, 6, {{.line = 1, .changes = {{2, 0xF0F}, {5, 0x00F}}},
                                                       {.line = 4, .changes = {{2, 0x0F0}}}})};
    out.push_back({"pchg_huffman", make_ilbm(packed_changes)});
    // True colour: RGBN and RGB8 runs, DEEP in each compression, TVPP.
    std::vector<uint32_t> runs;
    // The colour changes every seven pixels, while bit 24 is set on every ninth, so the flag also
    // breaks runs whose colour stays the same.
    for (uint32_t k = 0; k < 60; ++k) runs.push_back((k / 7 * 0x10305) | (k % 9 == 0 ? 1u << 24 : 0));
    out.push_back({"rgbn", make_rgbn(10, 6, runs, false)});
    out.push_back({"rgb8", make_rgbn(10, 6, runs, true)});
    // Each element steps by one of the deltas along a row, so compression 5 can hold it.
    bytes elements;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 9; ++x) {
            // The first pixel of a row is one delta away from 0 and each later one a delta
            // further, wrapping at 256. Each of the four elements uses a delta of its own.
            for (size_t e = 0; e < 4; ++e) elements.push_back(static_cast<uint8_t>((x + 1) * deep_deltas()[1 + e]));
        }
    }
    for (int compression : {0, 1, 5}) {
        deep_picture deep{.width = 9, .height = 4, .elements = {{4, 8}, {1, 8}, {2, 8}, {3, 8}},
                          .compression = compression, .pixels = elements, .type = compression == 5 ? "TVPP" : "DEEP",
                          .dloc = compression == 1};
        out.push_back({"deep" + std::to_string(compression), make_deep(deep)});
    }
    // The same frame serves the animation, the list and the second member of the CAT.
    ilbm_picture frame = make(20, 3, 4, 1);
    out.push_back({"anim", make_anim(frame)});
    out.push_back({"list", make_list(frame)});
    ilbm_picture chunky = make(7, 2, 8, 1);
    chunky.kind = picture_kind::pbm;
    out.push_back({"cat", make_cat(chunky, frame)});
    // Used for its pixels only; the chunks below are written by hand.
    ilbm_picture p = make(13, 3, 2, 1);
    // Collects oddities in a single file: a chunk of odd length ahead of the BMHD, a second CMAP
    // whose 7 bytes are not whole colours, two CAMG chunks that disagree, and a stray 0x80 behind
    // the packed rows, the ByteRun1 control byte that does nothing.
    out.push_back({"odd_chunks",
                   form({chunk("ANNO", {'a', 'b', 'c'}), bmhd(13, 3, 2, 1), cmap(fixture_colours(3)),
                         chunk("CMAP", {1, 2, 3, 4, 5, 6, 7}), camg(0x800), camg(0),
                         chunk("BODY", byterun1(planar_rows(p.pixels, 13, 3, 2), 2) + bytes{0x80})})});
    return out;
}
