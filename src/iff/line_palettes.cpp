// Per-line palettes: the SHAM, CTBL, BEAM and PCHG chunks turned into palette changes by row.
#include <algorithm>
#include <string>

#include "iff/ilbm.h"

namespace rastelle {

namespace {

// A colour register word 0x0RGB: each 4-bit gun widened by repeating it (0xF gives 255).
palette_entry from_register(int64_t word) {
    auto gun = [](int64_t nibble) { return static_cast<uint8_t>((nibble & 0xF) * 17); };
    return {.red = gun(word >> 8), .green = gun(word >> 4), .blue = gun(word)};
}

struct change_list {
    std::vector<palette_change> changes;
    int64_t height = 0;
    bool half_brite = false;

    // Lines above the picture set the palette its first row starts with; lines below it
    // show nowhere. An Extra Half Bright register's half follows it.
    void add(int64_t row, int64_t entry, palette_entry colour) {
        if (entry > 255 || row >= height) return;
        row = std::max<int64_t>(row, 0);
        changes.push_back({.row = row, .entry = static_cast<uint8_t>(entry), .colour = colour});
        if (half_brite && entry < 32) {
            palette_entry half{.red = static_cast<uint8_t>(colour.red >> 1),
                               .green = static_cast<uint8_t>(colour.green >> 1),
                               .blue = static_cast<uint8_t>(colour.blue >> 1)};
            changes.push_back({.row = row, .entry = static_cast<uint8_t>(entry + 32), .colour = half});
        }
    }

    // Sixteen register words from `at`: the new entries 0..15 of a row.
    void sixteen(std::span<const uint8_t> data, int64_t at, int64_t row) {
        for (int64_t r = 0; r < 16; ++r) add(row, r, from_register(be16(data, at + 2 * r)));
    }
};

// SHAM: a version word, then 16 registers a line. An interlaced picture that gives fewer
// lines than rows gives one line for every two rows.
void read_sham(change_list& list, std::span<const uint8_t> data, bool lace) {
    if (std::ssize(data) < 2) return;
    const int64_t lines = (std::ssize(data) - 2) / 32;
    const bool two_rows_a_line = lace && lines < list.height;
    for (int64_t k = 0; k < lines; ++k) list.sixteen(data, 2 + 32 * k, two_rows_a_line ? 2 * k : k);
}

// CTBL: 16 registers a row, nothing else.
void read_ctbl(change_list& list, std::span<const uint8_t> data) {
    const int64_t lines = std::ssize(data) / 32;
    for (int64_t k = 0; k < lines; ++k) list.sixteen(data, 32 * k, k);
}

// BEAM: a block of register words a row, as many a row as the chunk holds for the
// picture's height, of which the first 32 are read; the registers past a row's block keep
// their colours.
void read_beam(change_list& list, std::span<const uint8_t> data) {
    if (list.height <= 0) return;
    constexpr int64_t max_beam_registers = 32;
    const int64_t per_row = std::ssize(data) / (2 * list.height);
    const int64_t registers = std::min(per_row, max_beam_registers);
    for (int64_t y = 0; y < list.height; ++y) {
        for (int64_t r = 0; r < registers; ++r) list.add(y, r, from_register(be16(data, 2 * (y * per_row + r))));
    }
}

// PCHG: a 20-byte header, a mask of the lines that change, then a record per such line.
// Counts are trusted only as far as the data goes: false when they claim more than it holds.
bool read_pchg(change_list& list, std::span<const uint8_t> data) {
    const int64_t size = std::ssize(data);
    constexpr int64_t header_bytes = 20;
    if (size < header_bytes || be16(data, 0) != 0) return true;
    const int64_t flags = be16(data, 2);
    const bool small = flags & 0x1;
    if (!small && !(flags & 0x2)) return true;
    const auto start = static_cast<int16_t>(be16(data, 4));
    const int64_t line_count = be16(data, 6);
    int64_t at = header_bytes + 4 * ((line_count + 31) / 32);
    for (int64_t i = 0; i < line_count; ++i) {
        const int64_t mask_byte = header_bytes + i / 8;
        if (mask_byte >= size) return false;
        if (!((data[static_cast<size_t>(mask_byte)] >> (7 - i % 8)) & 1)) continue;
        const int64_t row = start + i;
        if (small) {
            // Two counts, then words of a register (top 4 bits; plus 16 for the words
            // of the second count) and a 0x0RGB colour.
            if (at + 2 > size) return false;
            const int64_t low = data[static_cast<size_t>(at)];
            const int64_t count = low + data[static_cast<size_t>(at + 1)];
            at += 2;
            for (int64_t k = 0; k < count; ++k, at += 2) {
                if (at + 2 > size) return false;
                const int64_t word = be16(data, at);
                list.add(row, (word >> 12) + (k < low ? 0 : 16), from_register(word));
            }
        } else {
            // A count, then records of a register word and alpha, red, blue, green bytes.
            if (at + 2 > size) return false;
            const int64_t count = be16(data, at);
            at += 2;
            for (int64_t k = 0; k < count; ++k, at += 6) {
                if (at + 6 > size) return false;
                auto byte = [&](int64_t offset) { return data[static_cast<size_t>(at + offset)]; };
                list.add(row, be16(data, at), {.red = byte(3), .green = byte(5), .blue = byte(4)});
            }
        }
    }
    return true;
}

// An Atari ST colour word: three bits a gun, and on the STE a fourth, its lowest, kept in
// the nibble's top bit. The 4-bit level widens as a register's does.
palette_entry from_st_register(int64_t word) {
    auto gun = [](int64_t nibble) {
        return static_cast<uint8_t>(((nibble & 7) << 1 | (nibble >> 3 & 1)) * 17);
    };
    return {.red = gun(word >> 8), .green = gun(word >> 4), .blue = gun(word)};
}

}  // namespace

std::vector<palette_change> rast_palette_changes(std::span<const std::span<const uint8_t>> chunks,
                                                 int64_t planes, int64_t height, bool half_brite) {
    change_list list{.changes = {}, .height = height, .half_brite = half_brite};
    if (planes < 1 || planes > 8) return {};
    const int64_t entries = int64_t{1} << planes;
    const int64_t record = 2 + 2 * entries;
    // Each record's line and where it starts; records apply in line order, and of two
    // records for one line the later wins.
    struct found {
        int64_t line;
        std::span<const uint8_t> data;
    };
    std::vector<found> records;
    for (std::span<const uint8_t> data : chunks) {
        for (int64_t at = 0; std::ssize(data) - at >= 2; at += record) {
            const int64_t length = std::min(record, std::ssize(data) - at);
            records.push_back({be16(data, at), data.subspan(static_cast<size_t>(at), static_cast<size_t>(length))});
        }
    }
    std::stable_sort(records.begin(), records.end(), [](const found& a, const found& b) { return a.line < b.line; });
    for (const found& r : records) {
        for (int64_t k = 0; k < entries && 2 + 2 * k + 2 <= std::ssize(r.data); ++k) {
            list.add(r.line, k, from_st_register(be16(r.data, 2 + 2 * k)));
        }
    }
    return std::move(list.changes);
}

std::vector<palette_change> line_palette_changes(std::string_view id, std::span<const uint8_t> data,
                                                 int64_t height, bool lace, bool half_brite, report& out) {
    change_list list{.changes = {}, .height = height, .half_brite = half_brite};
    if (id == "SHAM") read_sham(list, data, lace);
    if (id == "CTBL") read_ctbl(list, data);
    if (id == "BEAM") read_beam(list, data);
    // Huffman-packed changes are read as the uncompressed data they unpack to.
    std::vector<uint8_t> unpacked;
    if (id == "PCHG" && std::ssize(data) >= 2 && be16(data, 0) == 1) unpacked = unpack_pchg_huffman(data);
    if (id == "PCHG" && !read_pchg(list, unpacked.empty() ? data : unpacked)) {
        warn(out, "the PCHG chunk claims more palette changes than its " + std::to_string(data.size()) +
                      " bytes hold");
    }
    return std::move(list.changes);
}

}  // namespace rastelle
