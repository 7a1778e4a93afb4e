#include <gtest/gtest.h>

#include "convert/convert.h"
#include "iff/ilbm.h"
#include "ilbm_fixture.h"
#include "cli/render.h"
#include "rastelle.h"
#include "report_lines.h"

using namespace rastelle;

namespace {

// The data of a chunk built by the fixture builders, without its header and pad byte.
std::span<const uint8_t> data_of(const bytes& whole) {
    size_t size = be32(whole, 4);
    return std::span<const uint8_t>(whole).subspan(8, std::min(size, whole.size() - 8));
}

using colours = std::array<palette_entry, 256>;

// The changes a chunk's data gives, its warnings dropped.
std::vector<palette_change> changes_from(std::string_view id, std::span<const uint8_t> data, int64_t height,
                                         bool lace, bool half_brite) {
    report said;
    return line_palette_changes(id, data, height, lace, half_brite, said);
}

// The palette of row y: every change up to that row applied in order to a grey base.
colours row_palette(const std::vector<palette_change>& changes, int64_t y) {
    colours out;
    out.fill({7, 7, 7});
    for (const palette_change& c : changes) {
        if (c.row <= y) out[c.entry] = c.colour;
    }
    return out;
}

std::vector<int> reds(const colours& c, std::initializer_list<int> entries) {
    std::vector<int> out;
    for (int e : entries) out.push_back(c[static_cast<size_t>(e)].red);
    return out;
}

// 16 register words whose red nibble tells the line: entry r of line k is 0x0k0r.
std::vector<std::vector<uint16_t>> numbered_lines(int count) {
    std::vector<std::vector<uint16_t>> lines(static_cast<size_t>(count));
    for (int k = 0; k < count; ++k) {
        for (int r = 0; r < 16; ++r) lines[static_cast<size_t>(k)].push_back(static_cast<uint16_t>(k << 8 | r));
    }
    return lines;
}

std::vector<palette_change> changes_of(const bytes& whole, int64_t height, bool lace = false,
                                       bool half_brite = false) {
    std::string id(whole.begin(), whole.begin() + 4);
    return changes_from(id, data_of(whole), height, lace, half_brite);
}

}  // namespace

TEST(line_palettes, sham_gives_each_row_its_line) {
    // One line a row; the nibble widens by repeating it: 0x0k0r is (k x 17, 0, r x 17).
    auto changes = changes_of(sham(numbered_lines(6)), 6);
    for (int y : {0, 3, 5}) {
        colours c = row_palette(changes, y);
        EXPECT_EQ(c[0].red, y * 17);
        EXPECT_EQ(c[15].blue, 255);
        EXPECT_EQ(c[16].red, 7);  // entries past 15 are not touched
    }
    // Interlaced with half as many lines as rows: rows 2k and 2k + 1 share line k.
    changes = changes_of(sham(numbered_lines(3)), 6, true);
    EXPECT_EQ(reds(row_palette(changes, 0), {0}), std::vector<int>{0});
    EXPECT_EQ(reds(row_palette(changes, 3), {0}), std::vector<int>{17});
    EXPECT_EQ(reds(row_palette(changes, 5), {0}), std::vector<int>{34});
    // Interlaced with more lines than that but fewer than rows: still a line for two rows.
    changes = changes_of(sham(numbered_lines(5)), 6, true);
    EXPECT_EQ(reds(row_palette(changes, 5), {0}), std::vector<int>{34});
    // A line a row when not interlaced or when there are as many lines as rows; rows past
    // the last line keep its palette.
    changes = changes_of(sham(numbered_lines(6)), 6, true);
    EXPECT_EQ(reds(row_palette(changes, 5), {0}), std::vector<int>{85});
    changes = changes_of(sham(numbered_lines(2)), 6, false);
    EXPECT_EQ(reds(row_palette(changes, 1), {4}), std::vector<int>{17});
    EXPECT_EQ(reds(row_palette(changes, 5), {4}), std::vector<int>{17});
    changes = changes_of(sham(numbered_lines(2)), 6, true);
    EXPECT_EQ(reds(row_palette(changes, 2), {4}), std::vector<int>{17});
    EXPECT_EQ(reds(row_palette(changes, 5), {4}), std::vector<int>{17});
    // Lines past the picture change nothing; a chunk too short for its version word,
    // or cut inside a line, gives what it holds.
    changes = changes_of(sham(numbered_lines(9)), 4);
    EXPECT_EQ(reds(row_palette(changes, 3), {1}), std::vector<int>{51});
    EXPECT_TRUE(changes_of(chunk("SHAM", {0}), 4).empty());
    bytes cut = sham(numbered_lines(2));
    cut.resize(8 + 2 + 32 + 10);
    changes = changes_of(chunk_declared("SHAM", 66, bytes(cut.begin() + 8, cut.end())), 4);
    EXPECT_EQ(changes.size(), 16u);
}

TEST(line_palettes, ctbl_gives_a_block_of_sixteen_a_row) {
    auto changes = changes_of(ctbl(numbered_lines(3)), 8);
    EXPECT_EQ(reds(row_palette(changes, 0), {0, 15}), (std::vector<int>{0, 0}));
    EXPECT_EQ(reds(row_palette(changes, 2), {0, 15}), (std::vector<int>{34, 34}));
    EXPECT_EQ(reds(row_palette(changes, 7), {0, 15}), (std::vector<int>{34, 34}));
    EXPECT_TRUE(changes_of(chunk("CTBL", bytes(31, 0xFF)), 8).empty());
}

TEST(line_palettes, pchg_changes_persist_from_their_row_on) {
    const std::vector<pchg_line> lines = {{.line = 0, .changes = {{3, 0xF00}}},
                                          {.line = 2, .changes = {{3, 0x0F0}, {20, 0x00F}}},
                                          {.line = 4, .changes = {{5, 0x111}}}};
    // StartLine 0, 2 and -3: line i is row StartLine + i; lines above the picture set
    // the palette its first row starts with.
    struct at_row {
        int start;
        int row;
        palette_entry three, twenty, five;
    };
    const palette_entry grey{7, 7, 7}, red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255},
        dark{17, 17, 17};
    const at_row cases[] = {
        {0, 0, red, grey, grey},    {0, 1, red, grey, grey},    {0, 2, green, blue, grey},
        {0, 4, green, blue, dark},  {0, 9, green, blue, dark},  {2, 1, grey, grey, grey},
        {2, 2, red, grey, grey},    {2, 4, green, blue, grey},  {2, 6, green, blue, dark},
        {-3, 0, green, blue, grey}, {-3, 1, green, blue, dark},
    };
    for (bool big : {false, true}) {
        std::vector<pchg_line> given = lines;
        if (big) {
            for (auto& l : given) {
                for (auto& [reg, rgb] : l.changes) {
                    rgb = (rgb >> 8 & 0xF) * 17 << 16 | (rgb >> 4 & 0xF) * 17 << 8 | (rgb & 0xF) * 17;
                }
            }
        }
        for (const at_row& c : cases) {
            colours p = row_palette(changes_of(pchg(big, c.start, 5, given), 10), c.row);
            auto same = [](palette_entry a, palette_entry b) {
                return a.red == b.red && a.green == b.green && a.blue == b.blue;
            };
            EXPECT_TRUE(same(p[3], c.three) && same(p[20], c.twenty) && same(p[5], c.five))
                << "big " << big << " start " << c.start << " row " << c.row;
        }
    }
}

TEST(line_palettes, pchg_reads_no_further_than_it_holds) {
    // Big changes: register words, then alpha, red, blue, green; registers past 255
    // change nothing.
    auto changes = changes_of(pchg(true, 0, 1, {{.line = 0, .changes = {{7, 0x102030}, {256, 0xFFFFFF}}}}), 4);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].entry, 7);
    EXPECT_EQ(changes[0].colour.red, 0x10);
    EXPECT_EQ(changes[0].colour.green, 0x20);
    EXPECT_EQ(changes[0].colour.blue, 0x30);

    // Counts larger than the chunk: what it holds is used, nothing past it is read.
    bytes whole = pchg(false, 0, 2, {{.line = 0, .changes = {{1, 0xF00}, {2, 0x0F0}}},
                                     {.line = 1, .changes = {{3, 0x00F}}}});
    bytes data(whole.begin() + 8, whole.end());
    data[6] = 0xFF;  // LineCount 65280-odd: the mask and the records end long before
    data[7] = 0x00;
    data.resize(data.size() - 4);  // the last record loses its word
    // The mask has grown to 2040 ULONGs, so the records are read from past the end.
    EXPECT_TRUE(changes_from("PCHG", data, 4, false, false).empty());
    data = bytes(whole.begin() + 8, whole.end());
    data.resize(data.size() - 2);
    changes = changes_from("PCHG", data, 4, false, false);
    EXPECT_EQ(changes.size(), 2u);
    data[24] = 40;  // the first record, after header and mask, claims 40 words
    changes = changes_from("PCHG", data, 4, false, false);
    EXPECT_EQ(changes.size(), 3u);  // its two words, then the next record's counts as one

    // A header cut short, Huffman compression, or no change kind: nothing changes.
    for (size_t size : {0u, 19u}) {
        EXPECT_TRUE(changes_from("PCHG", bytes(whole.begin() + 8, whole.begin() + 8 + static_cast<std::ptrdiff_t>(size)), 4, false, false).empty());
    }
    for (auto [offset, value] : {std::pair{1, 1}, std::pair{3, 0}}) {
        data = bytes(whole.begin() + 8, whole.end());
        data[static_cast<size_t>(offset)] = static_cast<uint8_t>(value);
        EXPECT_TRUE(changes_from("PCHG", data, 4, false, false).empty()) << offset;
    }
}

TEST(line_palettes, extra_half_bright_halves_follow_the_changes) {
    auto changes = changes_of(pchg(true, 0, 3, {{.line = 2, .changes = {{3, 0x80FE40}, {40, 0x010101}}}}),
                              4, false, true);
    colours c = row_palette(changes, 2);
    EXPECT_EQ(c[35].red, 0x40);
    EXPECT_EQ(c[35].green, 0x7F);
    EXPECT_EQ(c[35].blue, 0x20);
    EXPECT_EQ(c[40].red, 1);  // registers 32 and up change only themselves
    EXPECT_EQ(c[72].red, 7);
    EXPECT_EQ(row_palette(changes, 1)[35].red, 7);
}

TEST(line_palettes, the_scan_applies_the_last_per_line_chunk_and_reports_it_as_unknown) {
    // CAMG after the chunk: its interlace and Extra Half Bright bits still count.
    bytes file = form({bmhd(16, 4, 6), cmap(std::vector<palette_entry>(32)),
                       sham(numbered_lines(2)), camg(0x84), chunk("BODY", {})});
    report said{.record = true};
    std::optional<chunk_scan> scan = read_chunks(file, said);
    std::string out = report_lines(said);
    ASSERT_TRUE(scan);
    EXPECT_NE(out.find("Unknown Chunk!  SHAM\n--> Size  :  66\n"), std::string::npos) << out;
    colours row3 = row_palette(scan->changes, 3);
    EXPECT_EQ(row3[1].red, 17);
    EXPECT_EQ(row3[33].red, 8);  // the half of 17
    EXPECT_EQ(row_palette(scan->changes, 1)[1].red, 0);

    file = form({bmhd(16, 4, 4), ctbl(numbered_lines(4)), pchg(false, 0, 1, {{.line = 0, .changes = {{9, 0xF00}}}}),
                 chunk("BODY", {})});
    scan = read_chunks(file, said);
    ASSERT_TRUE(scan);
    ASSERT_EQ(scan->changes.size(), 1u);
    EXPECT_EQ(scan->changes[0].entry, 9);
}

namespace {

bool same_changes(const std::vector<palette_change>& a, const std::vector<palette_change>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const palette_change &x = a[i], &y = b[i];
        if (x.row != y.row || x.entry != y.entry || x.colour.red != y.colour.red ||
            x.colour.green != y.colour.green || x.colour.blue != y.colour.blue) {
            return false;
        }
    }
    return true;
}

}  // namespace

TEST(line_palettes, huffman_packed_changes_read_as_the_uncompressed_ones) {
    std::vector<pchg_line> few = {{.line = 0, .changes = {{3, 0xF00}}}};
    std::vector<pchg_line> many;
    for (int line = 0; line < 40; line += 3) {
        many.push_back({.line = line, .changes = {{line % 32, static_cast<uint32_t>(line * 0x1234567 % 0x1000)},
                                                  {(line * 7) % 32, static_cast<uint32_t>(line * 0x10101)}}});
    }
    for (bool big : {false, true}) {
        for (const auto& lines : {few, many}) {
            auto plain = changes_from("PCHG", data_of(pchg(big, -2, 40, lines)), 50, false, false);
            bytes packed = pchg_huffman(big, -2, 40, lines);
            EXPECT_EQ(data_of(packed)[1], 1);
            auto unpacked = changes_from("PCHG", data_of(packed), 50, false, false);
            EXPECT_FALSE(plain.empty());
            EXPECT_TRUE(same_changes(unpacked, plain)) << big << " " << lines.size();
        }
    }
}

TEST(line_palettes, damaged_huffman_data_ends_where_it_breaks) {
    std::vector<pchg_line> lines;
    for (int line = 0; line < 8; ++line) lines.push_back({.line = line, .changes = {{line, 0x111u * static_cast<uint32_t>(line)}}});
    const bytes whole = pchg_huffman(false, 0, 8, lines);
    const bytes data(data_of(whole).begin(), data_of(whole).end());
    const size_t all = changes_from("PCHG", data, 8, false, false).size();
    ASSERT_EQ(all, 8u);
    // Bits cut short: the lines before the cut keep their changes.
    for (size_t cut = 28; cut < data.size(); ++cut) {
        auto changes = changes_from("PCHG", bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(cut)), 8, false, false);
        EXPECT_LE(changes.size(), all);
        for (size_t i = 0; i < changes.size(); ++i) EXPECT_EQ(changes[i].row, static_cast<int64_t>(i));
    }
    // Trees that point outside themselves, or claim more bytes than the chunk has, and
    // data sizes far past what the bits give: no reading outside the chunk.
    for (uint32_t tree_bytes : {0u, 1u, 2u, 0xFFFFFFFFu}) {
        bytes damaged = data;
        damaged[20] = static_cast<uint8_t>(tree_bytes >> 24);
        damaged[21] = static_cast<uint8_t>(tree_bytes >> 16);
        damaged[22] = static_cast<uint8_t>(tree_bytes >> 8);
        damaged[23] = static_cast<uint8_t>(tree_bytes);
        damaged[24] = 0xFF;  // OriginalDataSize
        changes_from("PCHG", damaged, 8, false, false);
    }
    bytes jump_out = data;
    const size_t last = 28 + 2 * ((static_cast<size_t>(data[22]) << 8 | data[23]) / 2) - 2;
    jump_out[last] = 0x80;  // the root jumps 32 KiB back
    jump_out[last + 1] = 0x00;
    EXPECT_LT(changes_from("PCHG", jump_out, 8, false, false).size(), all);
}

namespace {

// A RAST record: a line word, then colour words.
bytes rast_record(int line, const std::vector<uint16_t>& words) {
    bytes out = be16(static_cast<uint32_t>(line));
    for (uint16_t w : words) out = out + be16(w);
    return out;
}

// An Atari ST colour word by the rule: each nibble's low three bits, then its top bit as
// the lowest of four, widened x17.
palette_entry st_colour(uint16_t word) {
    auto gun = [](int n) { return static_cast<uint8_t>((((n & 7) << 1) | (n >> 3)) * 17); };
    return {gun(word >> 8 & 0xF), gun(word >> 4 & 0xF), gun(word & 0xF)};
}

// The picture a file converts to, through the library, as rows of colours top first.
std::vector<std::vector<palette_entry>> drawn(const bytes& file, std::string* report = nullptr) {
    const rastelle_options options{.struct_size = sizeof(rastelle_options), .flags = RASTELLE_RECORD_EVENTS,
                                   .max_pixels = 0, .max_memory = 0, .allocate = nullptr, .release = nullptr,
                                   .allocator_context = nullptr};
    rastelle_picture* p = rastelle_create(&options);
    std::vector<std::vector<palette_entry>> rows;
    if (rastelle_read_memory(p, file.data(), file.size()) == RASTELLE_OK) {
        rastelle_info info{};
        info.struct_size = sizeof info;
        rastelle_get_info(p, &info);
        bytes rgb(3 * size_t{info.width} * info.height);
        rastelle_decode(p, 0, RASTELLE_RGB8, rgb.data(), 3 * size_t{info.width}, rgb.size());
        for (size_t y = 0; y < info.height; ++y) {
            rows.emplace_back();
            const uint8_t* row = rgb.data() + 3 * y * info.width;
            for (size_t x = 0; x < info.width; ++x) rows.back().push_back({row[3 * x], row[3 * x + 1], row[3 * x + 2]});
        }
    }
    std::string out;
    for (size_t i = 0; i < rastelle_event_count(p); ++i) out += event_text(*rastelle_event_at(p, i), false);
    rastelle_destroy(p);
    if (report) *report = out;
    return rows;
}

bool same_colour(palette_entry a, palette_entry b) { return a.red == b.red && a.green == b.green && a.blue == b.blue; }

}  // namespace

// RAST chunks after the BODY (Atari ST Deluxe Paint) set the whole palette from their
// record's line on; lines without a record keep the palette in force, and before the
// first record the CMAP holds.
TEST(line_palettes, rast_chunks_after_the_body_change_the_palette_by_line) {
    const int width = 16, height = 6;
    ilbm_picture p{.width = width, .height = height, .planes = 4, .compression = 2};
    for (int i = 0; i < width * height; ++i) p.pixels.push_back(static_cast<uint32_t>(i % 16));
    p.colours = fixture_colours(16);
    // Line 4 before line 2, a record past the last row, and in a second chunk a record
    // for line 5 cut after three colours.
    std::vector<uint16_t> two, four, nine;
    for (uint16_t k = 0; k < 16; ++k) {
        two.push_back(static_cast<uint16_t>(0x0F80 ^ k * 0x111));
        four.push_back(static_cast<uint16_t>(0x0700 + k * 0x13));
        nine.push_back(0x0FFF);
    }
    std::vector<bytes> chunks = picture_chunks(p);
    chunks.push_back(chunk("RAST", rast_record(4, four) + rast_record(2, two) + rast_record(9, nine)));
    chunks.push_back(chunk("ANNO", {'s', 't'}));
    chunks.push_back(chunk("RAST", rast_record(5, {0x0008, 0x0080, 0x0800})));
    const bytes file = group("FORM", "ILBM", chunks);

    std::vector<std::vector<palette_entry>> want(height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const auto k = static_cast<size_t>(x);
            palette_entry c = y < 2 ? p.colours[k] : y < 4 ? st_colour(two[k]) : st_colour(four[k]);
            if (y == 5 && k < 3) c = st_colour(std::vector<uint16_t>{0x0008, 0x0080, 0x0800}[k]);
            want[static_cast<size_t>(y)].push_back(c);
        }
    }
    std::string report;
    std::vector<std::vector<palette_entry>> got = drawn(file, &report);
    ASSERT_EQ(got.size(), want.size());
    for (size_t y = 0; y < want.size(); ++y) {
        for (size_t x = 0; x < want[y].size(); ++x) {
            EXPECT_TRUE(same_colour(got[y][x], want[y][x])) << "pixel " << x << "," << y << ": " << int(got[y][x].red)
                                                            << " " << int(got[y][x].green) << " " << int(got[y][x].blue);
        }
    }
    EXPECT_TRUE(same_colour(st_colour(0x0F80), {255, 17, 0}));
    // The report ends at the BODY, as without the chunks.
    std::string plain_report;
    drawn(make_ilbm(p), &plain_report);
    EXPECT_EQ(report, plain_report);

    // Only the group that holds the BODY: the RAST of a later picture in a CAT is not read.
    ilbm_picture other = p;
    std::vector<bytes> later = picture_chunks(other);
    later.push_back(chunk("RAST", rast_record(0, nine)));
    got = drawn(group("CAT ", "ILBM", {make_ilbm(p), group("FORM", "ILBM", later)}));
    ASSERT_EQ(got.size(), static_cast<size_t>(height));
    EXPECT_TRUE(same_colour(got[5][3], p.colours[3]));
    // A RAST chunk that the file cuts inside its first line word sets nothing.
    bytes cut = make_ilbm(p) + bytes{'R', 'A', 'S', 'T', 0, 0, 0, 34, 0};
    got = drawn(cut);
    ASSERT_EQ(got.size(), static_cast<size_t>(height));
    EXPECT_TRUE(same_colour(got[0][3], p.colours[3]));
}

namespace {

// A BEAM chunk of `rows` blocks of `per_row` register words; word r of row y is
// y x 0x100 + r, so that red tells the row and green and blue the register.
bytes beam(int rows, int per_row, size_t extra_bytes = 0) {
    bytes words;
    for (int y = 0; y < rows; ++y) {
        for (int r = 0; r < per_row; ++r) words = words + be16(static_cast<uint32_t>(y * 0x100 + r));
    }
    words.resize(words.size() + extra_bytes, 0xEE);
    return chunk("BEAM", words);
}

std::vector<int> blues(const colours& c, std::initializer_list<int> entries) {
    std::vector<int> out;
    for (int e : entries) out.push_back(c[static_cast<size_t>(e)].blue);
    return out;
}

}  // namespace

// BEAM: registers per row = size / (2 x height), each row's block setting registers 0..k-1
// for that row; up to 32 are read, and the others keep the CMAP.
TEST(line_palettes, beam_gives_each_row_its_block_of_up_to_32_registers) {
    // 32 a row: row 1's register 20 is 0x0114, (17, 17, 68); row 2's register 31 is 0x021F.
    std::vector<palette_change> changes = changes_of(beam(3, 32), 3);
    colours row = row_palette(changes, 1);
    EXPECT_EQ(row[20].red, 17);
    EXPECT_EQ(row[20].green, 17);
    EXPECT_EQ(row[20].blue, 68);
    row = row_palette(changes, 2);
    EXPECT_EQ(reds(row, {0, 31}), (std::vector<int>{34, 34}));
    EXPECT_EQ(row[31].green, 17);
    EXPECT_EQ(row[31].blue, 255);
    EXPECT_EQ(row[32].red, 7);  // past the block: the CMAP's
    // Bytes that make no whole register a row change nothing.
    EXPECT_EQ(changes_of(beam(3, 32, 5), 3).size(), changes.size());
    // 16 a row leave 16..31 alone.
    row = row_palette(changes_of(beam(2, 16), 2), 1);
    EXPECT_EQ(reds(row, {0, 15, 16}), (std::vector<int>{17, 17, 7}));
    // 40 a row: each row's block starts 40 words on, and its first 32 are read.
    row = row_palette(changes_of(beam(2, 40), 2), 1);
    EXPECT_EQ(reds(row, {0, 31, 32}), (std::vector<int>{17, 17, 7}));
    EXPECT_EQ(blues(row, {0, 31}), (std::vector<int>{0, 255}));
    // Less than one register a row: nothing.
    EXPECT_TRUE(changes_of(chunk("BEAM", bytes(10, 0xFF)), 6).empty());
    // The same words as CTBL still give 16 a row: row 1 takes words 16..31 of the first block.
    bytes table = beam(3, 32);
    std::copy_n("CTBL", 4, table.begin());
    row = row_palette(changes_of(table, 3), 1);
    EXPECT_EQ(reds(row, {0, 16}), (std::vector<int>{0, 7}));
    EXPECT_EQ(blues(row, {0, 15}), (std::vector<int>{0, 255}));
    EXPECT_EQ(row[0].green, 17);
}

TEST(line_palettes, a_beam_picture_shows_every_rows_32_registers) {
    // 5 planes, 32 x 2, pixel x of each row showing register x; the CMAP all black.
    ilbm_picture p{.width = 32, .height = 2, .planes = 5, .compression = 1};
    for (int i = 0; i < 64; ++i) p.pixels.push_back(static_cast<uint32_t>(i % 32));
    p.colours.assign(32, {0, 0, 0});
    p.extra = {beam(2, 32)};
    std::string report;
    const std::vector<std::vector<palette_entry>> got = drawn(make_ilbm(p), &report);
    ASSERT_EQ(got.size(), 2u);
    struct pixel {
        size_t x, y;
        palette_entry colour;
    };
    // 0x0014, 0x001F, 0x0105 and 0x011F, each nibble times 17.
    const pixel expected[] = {{20, 0, {0, 17, 68}}, {31, 0, {0, 17, 255}}, {5, 1, {17, 0, 85}}, {31, 1, {17, 17, 255}}};
    for (const pixel& e : expected) {
        const palette_entry c = got[e.y][e.x];
        EXPECT_TRUE(same_colour(c, e.colour)) << e.x << "," << e.y << ": " << int(c.red) << " " << int(c.green) << " "
                                              << int(c.blue);
    }
    EXPECT_NE(report.find("Unknown Chunk!  BEAM\n--> Size  :  128\n"), std::string::npos) << report;
}
