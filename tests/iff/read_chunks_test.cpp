/*
 * Builds small IFF files in memory, runs the chunk reader over them, and checks the report text,
 * header, palette and body it gives back. Most tests go through run_scan, which makes a fresh
 * report for each call, so one scan's lines do not reach the next. Files are put together from the
 * fixture's chunk builders; a declared size that differs from the data makes the damaged ones.
 * Beside the whole scan, the tests check the big-endian readers, the chunk walk and the form type
 * check directly. Expected report text is compared exactly, so a change of wording, spacing or
 * order in the reader shows here.
 */
#include <gtest/gtest.h>

#include "iff/file_kind.h"
#include "iff/ilbm.h"
#include "ilbm_fixture.h"
#include "report_lines.h"

using namespace rastelle;

namespace {

// One scan's outcome. The palette and the HAM flag are copied out of the scan for short access;
// after a refusal they keep their defaults, so a test asserts scan before it trusts them.
struct scanned {
    std::optional<chunk_scan> scan;
    std::string out;  // the report's lines
    palette_table palette{};
    bool ham = false;
};

scanned run_scan(const bytes& file, const size_limits& limits = {}) {
    // The report has to record for its lines to be read back; the framestore test leaves this off
    // because it looks only at warnings.
    report said{.record = true};
    // Braces evaluate their items from left to right, so read_chunks has filled the report before
    // report_lines reads it. Parenthesised function arguments would not promise that order.
    scanned result{read_chunks(file, said, limits), report_lines(said)};
    if (result.scan) {
        result.palette = result.scan->palette;
        result.ham = result.scan->header.ham;
    }
    return result;
}

// Makes colours that are easy to tell apart: red steps by 7, which does not repeat within 256
// entries. Entry 31 is (218, 224, 193). The casts wrap modulo 256, so entry 256 equals entry 0
// again, and a test with a longer ramp should not compare those two.
std::vector<palette_entry> ramp(int count) {
    std::vector<palette_entry> colours;
    for (int i = 0; i < count; ++i) {
        colours.push_back({static_cast<uint8_t>(i * 7 + 1), static_cast<uint8_t>(255 - i),
                           static_cast<uint8_t>(i * 3 + 100)});
    }
    return colours;
}

bool same(palette_entry a, palette_entry b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// The Extra Half Bright shade: each channel is shifted right by one, so odd values round down and
// 255 becomes 127.
palette_entry half(palette_entry c) {
    return {static_cast<uint8_t>(c.red >> 1), static_cast<uint8_t>(c.green >> 1),
            static_cast<uint8_t>(c.blue >> 1)};
}

}  // namespace

TEST(read_chunks, reports_a_typical_picture_line_by_line) {
    // The file has a name here, so its bytes are still alive when the body is compared further
    // down.
    bytes file = form({bmhd(320, 256, 5, 1), cmap(ramp(32)), camg(0), chunk("BODY", {1, 2, 3})});
    scanned r = run_scan(file);
    ASSERT_TRUE(r.scan);
    EXPECT_EQ(r.out, lines({"Loading Bitmap Header", "--> Size  :  20",
                            "--> Dimensions  :  320  x  256  x  5", "--> Compression  :  1",
                            "--> Mask  :  0", "--> Pic Bytes  :  51200", "Loading Colour Map",
                            "--> Size  :  96", "--> Colours  :  32", "Loading CAMG",
                            "--> Size  :  4", "Loading BODY", "--> Size  :  3"}));
    const bitmap_header& h = r.scan->header;
    EXPECT_EQ(h.width, 320);
    EXPECT_EQ(h.height, 256);
    EXPECT_EQ(h.planes, 5);
    EXPECT_EQ(h.compression, 1);
    // 320 pixels take 40 bytes in each plane's row, and 256 rows of 5 planes make 51200.
    EXPECT_EQ(h.pic_bytes, 256 * 40 * 5);
    EXPECT_EQ(r.scan->body_size, 3);
    EXPECT_EQ(bytes(r.scan->body.begin(), r.scan->body.end()), (bytes{1, 2, 3}));
    EXPECT_TRUE(same(r.palette[31], ramp(32)[31]));
    // The map has 32 colours, entries 0 to 31, so entry 32 is the first one left at zero.
    EXPECT_TRUE(same(r.palette[32], {}));
    EXPECT_FALSE(r.ham);
}

TEST(read_chunks, mask_line_shows_the_masking_byte) {
    // The fourth argument of bmhd is the compression and the fifth the masking byte; 0 and 1
    // differ here, so mixing them up would fail.
    scanned r = run_scan(form({bmhd(16, 1, 2, 0, 1), chunk("BODY", {})}));
    ASSERT_TRUE(r.scan);
    EXPECT_NE(r.out.find("--> Mask  :  1\n"), std::string::npos);
    EXPECT_EQ(r.scan->header.masking, 1);
}

TEST(read_chunks, camg_lines_and_ham_stays_set) {
    struct camg_case {
        std::vector<uint32_t> modes;
        std::string lines;
        bool ham;
    };
    // Bit 0x800 means HAM and bit 0x80 means Extra Half Bright; 0x880 sets both and prints both
    // lines, half-bright first. In the third case the second CAMG is 0 and prints no mode, yet the
    // flag from the first one stays. 0x7F sets only bits below both and gives neither.
    const camg_case cases[] = {
        {{0x804}, lines({"Loading CAMG", "--> Size  :  4", "--> Hold And Modify (HAM)"}), true},
        {{0x880},
         lines({"Loading CAMG", "--> Size  :  4", "--> Extra Half Bright (EHB)",
                "--> Hold And Modify (HAM)"}),
         true},
        {{0x800, 0},
         lines({"Loading CAMG", "--> Size  :  4", "--> Hold And Modify (HAM)", "Loading CAMG",
                "--> Size  :  4"}),
         true},
        {{0x7F}, lines({"Loading CAMG", "--> Size  :  4"}), false},
    };
    for (const camg_case& c : cases) {
        std::vector<bytes> chunks;
        for (uint32_t mode : c.modes) chunks.push_back(camg(mode));
        chunks.push_back(chunk("BODY", {}));
        // These files hold no BMHD, so the expected text starts directly with the first CAMG.
        scanned r = run_scan(form(chunks));
        ASSERT_TRUE(r.scan);
        EXPECT_EQ(r.out, c.lines + lines({"Loading BODY", "--> Size  :  0"}));
        EXPECT_EQ(r.ham, c.ham);
    }
}

// The halves depend on both the mode and the map, which may come in either order. With CAMG first
// they are there once the CMAP is read; with CMAP first they have to be made afterwards.
TEST(read_chunks, half_bright_copies_in_either_chunk_order) {
    scanned r;
    auto colours = ramp(32);
    for (bool camg_first : {true, false}) {
        bytes file = camg_first ? form({camg(0x80), cmap(colours), chunk("BODY", {})})
                                : form({cmap(colours), camg(0x80), chunk("BODY", {})});
        ASSERT_TRUE((r = run_scan(file)).scan);
        for (size_t i = 0; i < 32; ++i) {
            EXPECT_TRUE(same(r.palette[i], colours[i])) << i;
            EXPECT_TRUE(same(r.palette[32 + i], half(colours[i]))) << camg_first << " " << i;
        }
        // 32 colours and their 32 halves fill entries 0 to 63, so entry 64 must be untouched.
        EXPECT_TRUE(same(r.palette[64], {}));
    }
}

TEST(read_chunks, half_bright_with_a_long_map) {
    scanned r;
    // CAMG first: the second pass halves all 64 entries into 32..95.
    auto colours = ramp(64);
    ASSERT_TRUE((r = run_scan(form({camg(0x80), cmap(colours), chunk("BODY", {})}))).scan);
    // Entry 64 must be half of the map's colour 32, not half of the shade already written at entry
    // 32. The halves therefore come from the colours as loaded, not from entries an earlier copy
    // has replaced.
    for (size_t i = 0; i < 64; ++i) EXPECT_TRUE(same(r.palette[32 + i], half(colours[i]))) << i;

    // CAMG after a 64-entry map: entries 32..63 become halves of 0..31 at the BODY.
    ASSERT_TRUE((r = run_scan(form({cmap(colours), camg(0x80), chunk("BODY", {})}))).scan);
    // With this order the map's own colours 32 to 63 are lost: entry 32 ends as half of colour 0.
    for (size_t i = 0; i < 32; ++i) EXPECT_TRUE(same(r.palette[32 + i], half(colours[i]))) << i;

    // A later CMAP cancels the pending halves; a CAMG without 0x80 does not make any.
    ASSERT_TRUE((r = run_scan(form({camg(0x80), cmap({}), cmap(colours), camg(0),
                               chunk("BODY", {})}))).scan);
    for (size_t i = 0; i < 64; ++i) EXPECT_TRUE(same(r.palette[32 + i], half(colours[i]))) << i;
}

TEST(read_chunks, maps_overwrite_and_never_pass_the_palette) {
    scanned r;
    // 12 bytes then 6 bytes: entries 0, 1 from the second map, 2, 3 from the first.
    auto first = ramp(4);
    std::vector<palette_entry> second = {{9, 9, 9}, {8, 8, 8}};
    ASSERT_TRUE((r = run_scan(form({cmap(first), cmap(second), chunk("BODY", {})}))).scan);
    EXPECT_TRUE(same(r.palette[0], second[0]));
    EXPECT_TRUE(same(r.palette[1], second[1]));
    EXPECT_TRUE(same(r.palette[2], first[2]));
    EXPECT_TRUE(same(r.palette[3], first[3]));

    // 300 entries: 256 kept. With half-bright first, copies stop at entry 255.
    auto many = ramp(300);
    ASSERT_TRUE((r = run_scan(form({cmap(many), chunk("BODY", {})}))).scan);
    EXPECT_TRUE(same(r.palette[255], many[255]));
    ASSERT_TRUE((r = run_scan(form({camg(0x80), cmap(many), chunk("BODY", {})}))).scan);
    EXPECT_TRUE(same(r.palette[31], many[31]));
    // A copy lands 32 entries above its source, so colour 223 is the last with room: 223 + 32 =
    // 255. Its channels are (26, 32, 1), which halve to (13, 16, 0). Colour 224 would land at 256,
    // past the palette.
    EXPECT_TRUE(same(r.palette[255], half(many[223])));
}

TEST(read_chunks, odd_sizes_and_size_fields_that_do_not_match) {
    // CMAP of 10 bytes: three colours, the tenth byte read and ignored.
    bytes ten = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    scanned r = run_scan(form({chunk("CMAP", ten), chunk("BODY", {})}));
    ASSERT_TRUE(r.scan);
    EXPECT_NE(r.out.find("--> Colours  :  3\n"), std::string::npos);
    EXPECT_TRUE(same(r.palette[2], {7, 8, 9}));
    EXPECT_TRUE(same(r.palette[3], {}));

    // Odd-sized CMAP and unknown chunks are followed by a pad byte that is skipped.
    r = run_scan(form({chunk("CMAP", {1, 2, 3, 4, 5, 6, 7}), chunk("ANNO", {'h', 'i', '!'}),
                       chunk("BODY", {5})}));
    ASSERT_TRUE(r.scan);
    EXPECT_EQ(r.scan->body_size, 1);

    // BMHD and CAMG consume 20 and 4 bytes whatever their size says.
    bytes whole_bmhd = bmhd(8, 2, 3);
    // Drops the 8 bytes of id and size, leaving the 20 data bytes to be wrapped again under a
    // false size.
    bytes bmhd_data(whole_bmhd.begin() + 8, whole_bmhd.end());
    // 0xFFFFFFF0 reads as -16 when signed, yet it does not refuse a BMHD, which takes its fixed 20
    // bytes. The CAMG claims 8 bytes but has 4; stepping by its claim would jump over the id of
    // the BODY.
    r = run_scan(form({chunk_declared("BMHD", 0xFFFFFFF0, bmhd_data),
                       chunk_declared("CAMG", 8, be32(0x800)), chunk("BODY", {7})}));
    ASSERT_TRUE(r.scan);
    // The two lines are 22 and 17 characters with their newlines, 39 together.
    EXPECT_EQ(r.out.substr(0, 39), "Loading Bitmap Header\n--> Size  :  -16\n");
    // A row of 8 pixels needs one byte but is padded to two, so 2 rows of 2 bytes in 3 planes give
    // 12.
    EXPECT_EQ(r.scan->header.pic_bytes, 2 * 2 * 3);
    EXPECT_TRUE(r.ham);
    EXPECT_EQ(r.scan->body_size, 1);
}

TEST(read_chunks, unknown_chunks_are_reported_with_their_raw_id) {
    // The second id contains a zero byte and a control byte. Its length is given explicitly, here
    // and in the expected text, because a plain C string would end at the zero.
    scanned r = run_scan(form({chunk("ANNO", {1, 2, 3, 4, 5, 6}),
                               chunk_declared(std::string_view("A\0\x01z", 4), 0, {}),
                               chunk("BODY", {})}));
    ASSERT_TRUE(r.scan);
    EXPECT_EQ(r.out, lines({"Unknown Chunk!  ANNO", "--> Size  :  6",
                            "Unknown Chunk!  " + std::string("A\0\x01z", 4), "--> Size  :  0",
                            "Loading BODY", "--> Size  :  0"}));
}

TEST(read_chunks, later_bmhd_replaces_earlier_and_no_bmhd_leaves_zeros) {
    scanned r = run_scan(form({bmhd(100, 50, 8, 1), bmhd(17, 3, 2, 0), chunk("BODY", {})}));
    ASSERT_TRUE(r.scan);
    EXPECT_EQ(r.scan->header.width, 17);
    EXPECT_EQ(r.scan->header.compression, 0);
    // 17 pixels need 3 bytes, padded to 4; 3 rows in 2 planes give 24. Nothing of the first
    // header's 8 planes may remain.
    EXPECT_EQ(r.scan->header.pic_bytes, 3 * 4 * 2);

    // A missing BMHD is no refusal at this level: the scan succeeds with zero dimensions, and its
    // caller has to expect them.
    r = run_scan(form({chunk("BODY", {1})}));
    ASSERT_TRUE(r.scan);
    EXPECT_EQ(r.scan->header.width, 0);
    EXPECT_EQ(r.scan->header.pic_bytes, 0);
}

TEST(read_chunks, body_cut_short_keeps_its_declared_size) {
    // 0x7FFFFFFF is the largest size that is still positive when signed. The scan keeps that
    // number in body_size while body holds just the 3 bytes present, so the two may differ and
    // body_size must not be used to index body.
    bytes file = form({bmhd(16, 1, 1), chunk_declared("BODY", 0x7FFFFFFF, {1, 2, 3})});
    scanned r = run_scan(file);
    ASSERT_TRUE(r.scan);
    EXPECT_EQ(r.scan->body_size, 0x7FFFFFFF);
    EXPECT_EQ(r.scan->body.size(), 3u);
}

TEST(read_chunks, refusals) {
    const std::string ends = "The file ends before its BODY chunk so aborting!\n";
    const std::string range = "Chunk size out of range so aborting!\n";
    const std::string large = "Picture too large so aborting!\n";
    // Offsets in this file: group header 0 to 11, BMHD header 12 to 19, its data 20 to 39, BODY
    // header from 40. The cuts at 11, 17 and 30 bytes fall inside the first three.
    bytes whole = form({bmhd(8, 1, 1), chunk("BODY", {0})});
    struct refusal {
        const char* name;
        bytes file;
        std::string last_line;
    };
    // An empty file is told apart from one that merely stops early. Sizes with the top bit set are
    // negative and get the range message. The 40000 x 20000 picture needs only 100,000,000 bytes
    // of planar data but 2,400,000,000 as 24-bit pixels, so it is the bound below that refuses it.
    const refusal cases[] = {
        {"empty", {}, "Not an IFF file so aborting!\n"},
        {"short group header", bytes(whole.begin(), whole.begin() + 11), ends},
        {"cut chunk header", bytes(whole.begin(), whole.begin() + 17), ends},
        {"cut inside BMHD", bytes(whole.begin(), whole.begin() + 30), ends},
        {"unknown chunks only", form({chunk("ANNO", {1}), chunk("TEXT", {})}), ends},
        {"chunk skipping past the end", form({chunk_declared("ANNO", 0x7FFFFFFF, {})}), ends},
        {"negative CMAP", form({chunk_declared("CMAP", 0x80000000, {})}), range},
        {"negative BODY", form({chunk_declared("BODY", 0xFFFFFFFF, {})}), range},
        {"negative unknown", form({chunk_declared("ANNO", 0x80000001, {})}), range},
        {"planar data too large", form({bmhd(65535, 65535, 255), chunk("BODY", {})}), large},
        {"over the caller's bound", form({bmhd(40000, 20000, 1), chunk("BODY", {})}), large},
    };
    // The caller's own bound, as a writer of 24-bit images of at most 2 GiB would set it.
    const size_limits limits{.too_large = [](void*, uint32_t width, uint32_t height) {
        // A nonzero result refuses the picture. The product is taken in 64 bits because 65535 x 3
        // x 65535 is about 12.9 thousand million and would wrap in 32.
        return int64_t{width} * 3 * int64_t{height} > int64_t{2147483647} ? 1 : 0;
    }};
    for (const refusal& c : cases) {
        scanned r = run_scan(c.file, limits);
        EXPECT_FALSE(r.scan) << c.name;
        // Guards the subtraction below: with shorter output the unsigned difference would wrap and
        // substr would throw instead of reporting a failed check.
        ASSERT_GE(r.out.size(), c.last_line.size()) << c.name;
        EXPECT_EQ(r.out.substr(r.out.size() - c.last_line.size()), c.last_line) << c.name;
    }
    // The largest picture still shows its exact size before it is refused.
    scanned r = run_scan(form({bmhd(65535, 65535, 255), chunk("BODY", {})}));
    // 65535 pixels take 8192 bytes a row; times 65535 rows and 255 planes that is 136899993600,
    // which does not fit in 32 bits. The line is printed before the size is judged.
    EXPECT_NE(r.out.find("--> Pic Bytes  :  136899993600\n"), std::string::npos);
}

// Reading past the end is defined: each missing byte counts as zero in its own place. At offset 3
// only 78 and 9A exist, so they stay the high bytes of the result and the low half is zero.
TEST(chunks, big_endian_values_read_zero_outside_the_data) {
    const bytes data = {0x12, 0x34, 0x56, 0x78, 0x9A};
    EXPECT_EQ(be16(data, 0), 0x1234u);
    EXPECT_EQ(be32(data, 1), 0x3456789Au);
    EXPECT_EQ(be_value(data, 2, 3), 0x56789Au);
    // A field cut short keeps the bytes it has.
    EXPECT_EQ(be32(data, 3), 0x789A0000u);
    EXPECT_EQ(be16(data, 4), 0x9A00u);
    EXPECT_EQ(be16(data, 5), 0u);
    EXPECT_EQ(byte_at(data, -1), 0);
    EXPECT_EQ(be32(bytes{0xFF, 0xFF, 0xFF, 0xFF}, 0), 0xFFFFFFFFu);
}

TEST(chunks, the_walk_pads_odd_data_and_ends_with_the_bytes_it_is_given) {
    // ODD has its header at 0, data at 8 to 10 and a pad at 11; EVEN has its header at 12 and data
    // at 20; CUT has its header at 22 and data at 30, where 2 of its 10 bytes exist.
    const bytes file = chunk("ODD ", {1, 2, 3}) + chunk("EVEN", {4, 5}) + chunk_declared("CUT ", 10, {6, 7});
    struct seen {
        std::string id;
        int64_t start, size, held;
        bool cut;
        bool operator==(const seen&) const = default;
    };
    // Records what the walk hands over. The id is copied into a string; start is the offset of the
    // data, not of the header; size is the declared one, while held counts the bytes really there.
    const auto walk = [](std::span<const uint8_t> bytes, int64_t pos) {
        std::vector<seen> found;
        for_each_chunk(bytes, pos, [&](const iff_chunk& c) {
            found.push_back({std::string(c.id), c.start, c.size, std::ssize(c.data), c.cut_short()});
        });
        return found;
    };
    EXPECT_EQ(walk(file, 0), (std::vector<seen>{{"ODD ", 8, 3, 3, false}, {"EVEN", 20, 2, 2, false},
                                                 {"CUT ", 30, 10, 2, true}}));
    // Inside a group the walk ends at the group's end: the header there is whole, its data is not.
    EXPECT_EQ(walk(std::span<const uint8_t>(file).first(21), 0),
              (std::vector<seen>{{"ODD ", 8, 3, 3, false}, {"EVEN", 20, 2, 1, true}}));
    // A header cut short ends it, and so does a size past 2^31 - 1, which reads as negative.
    EXPECT_EQ(walk(std::span<const uint8_t>(file).first(19), 0), (std::vector<seen>{{"ODD ", 8, 3, 3, false}}));
    const bytes negative = chunk_declared("HUGE", 0x80000000, {}) + chunk("NEXT", {});
    // chunk_at still returns a chunk of negative size, so a caller that uses it directly must
    // check the size itself. The walk stops before handing it over and does not reach NEXT either.
    EXPECT_EQ(chunk_at(negative, 0)->size, -2147483648);
    EXPECT_TRUE(walk(negative, 0).empty());
    // The data is 16 bytes long, so offset 12 leaves 4, too few for a header.
    EXPECT_FALSE(chunk_at(negative, 12));
}

TEST(read_chunks, the_group_type_tells_how_pixels_are_held) {
    // PBM: rows of one byte a pixel padded to even, whatever planes and masking say.
    ilbm_picture chunky{.width = 7, .height = 3, .planes = 4, .masking = 1,
                        .kind = picture_kind::pbm};
    chunky.pixels.assign(21, 1);
    scanned r = run_scan(make_ilbm(chunky));
    ASSERT_TRUE(r.scan);
    EXPECT_EQ(r.scan->header.kind, picture_kind::pbm);
    // 7 pixels pad to 8 bytes, times 3 rows. Counted as an ILBM, the 4 planes would give 3 x 2 x
    // 4, also 24, so it is the kind checked above that tells the two apart.
    EXPECT_EQ(r.scan->header.pic_bytes, 3 * 8);
    EXPECT_EQ(r.out, lines({"Loading Bitmap Header", "--> Size  :  20",
                            "--> Dimensions  :  7  x  3  x  4", "--> Compression  :  0",
                            "--> Mask  :  1", "--> Pic Bytes  :  24", "Loading BODY",
                            "--> Size  :  24"}));

    // ACBM: the planes are in ABIT, reported as such; a BODY chunk is read as ever.
    ilbm_picture planes{.width = 20, .height = 3, .planes = 2, .kind = picture_kind::acbm};
    planes.pixels.assign(60, 3);
    r = run_scan(make_ilbm(planes));
    ASSERT_TRUE(r.scan);
    EXPECT_EQ(r.scan->header.kind, picture_kind::acbm);
    // 20 pixels need 3 bytes, padded to 4, for 3 rows in 2 planes.
    EXPECT_EQ(r.scan->header.pic_bytes, 3 * 4 * 2);
    EXPECT_TRUE(r.out.ends_with("--> Pic Bytes  :  24\nLoading ABIT\n--> Size  :  24\n")) << r.out;
    EXPECT_EQ(r.scan->body_size, 24);

    // In an ILBM an ABIT chunk is unknown, and any type Rastelle does not know reads as ILBM.
    for (std::string_view type : {"ILBM", "PBM!", "RGBX"}) {
        r = run_scan(group("FORM", type, {bmhd(7, 3, 1), chunk("ABIT", {1, 2}), chunk("BODY", {})}));
        ASSERT_TRUE(r.scan);
        EXPECT_EQ(r.scan->header.kind, picture_kind::ilbm) << type;
        EXPECT_EQ(r.scan->header.pic_bytes, 3 * 2) << type;
        EXPECT_NE(r.out.find("Unknown Chunk!  ABIT\n--> Size  :  2\nLoading BODY\n"),
                  std::string::npos);
    }
}

TEST(read_chunks, containers_give_their_first_picture) {
    ilbm_picture frame{.width = 16, .height = 2, .planes = 2, .colours = ramp(4),
                       .compression = 1, .has_camg = true, .camg_mode = 0x4};
    frame.pixels.assign(32, 2);
    const bytes alone = make_ilbm(frame);
    // The report of the bare frame is the yardstick for the animation below.
    const std::string alone_lines = run_scan(alone).out;
    ilbm_picture chunky{.width = 5, .height = 2, .planes = 8, .colours = ramp(9),
                        .kind = picture_kind::pbm};
    chunky.pixels.assign(10, 8);

    // Nested group headers are read silently: an animation reports its first frame's
    // chunks exactly as the frame alone would, and a LIST its PROP's chunks where they stand.
    scanned r = run_scan(make_anim(frame));
    ASSERT_TRUE(r.scan);
    EXPECT_EQ(r.out, alone_lines);
    EXPECT_EQ(r.scan->header.kind, picture_kind::ilbm);
    r = run_scan(make_list(chunky));
    ASSERT_TRUE(r.scan);
    EXPECT_EQ(r.scan->header.kind, picture_kind::pbm);
    EXPECT_TRUE(r.out.starts_with("Loading Colour Map\n--> Size  :  27\n")) << r.out;
    EXPECT_TRUE(same(r.palette[8], ramp(9)[8]));

    // A CAT gives its first picture; a group that ends without a BODY hands the kind
    // back to the group around it.
    r = run_scan(make_cat(chunky, frame));
    ASSERT_TRUE(r.scan);
    EXPECT_EQ(r.scan->header.kind, picture_kind::pbm);
    EXPECT_EQ(r.scan->header.width, 5);
    // Here the second FORM sets its own kind.
    r = run_scan(group("CAT ", "ILBM", {group("FORM", "PBM ", {cmap(ramp(2))}), alone}));
    ASSERT_TRUE(r.scan);
    EXPECT_EQ(r.scan->header.kind, picture_kind::ilbm);
    // Here the BODY lies directly in the LIST, so the ILBM kind can come only from restoring the
    // LIST's type when the PBM group ends.
    r = run_scan(group("LIST", "ILBM", {group("FORM", "PBM ", {bmhd(5, 2, 8)}),
                                        chunk("BODY", {})}));
    ASSERT_TRUE(r.scan);
    EXPECT_EQ(r.scan->header.kind, picture_kind::ilbm);

    // Outside a container a nested FORM is an unknown chunk, skipped as ever.
    r = run_scan(form({alone, bmhd(8, 1, 1), chunk("BODY", {})}));
    ASSERT_TRUE(r.scan);
    EXPECT_TRUE(r.out.starts_with("Unknown Chunk!  FORM\n--> Size  :  " +
                                  std::to_string(alone.size() - 8) + "\nLoading Bitmap Header\n"))
        << r.out;
}

TEST(read_chunks, damaged_containers_are_refused_or_read_safely) {
    ilbm_picture frame{.width = 16, .height = 2, .planes = 1, .colours = ramp(2)};
    frame.pixels.assign(32, 1);
    const bytes anim = make_anim(frame);
    const std::string ends = "The file ends before its BODY chunk so aborting!\n";
    // Cut inside the nested header, or right after it.
    for (size_t length : {14u, 20u, 23u, 24u}) {
        scanned r = run_scan(bytes(anim.begin(), anim.begin() + static_cast<std::ptrdiff_t>(length)));
        EXPECT_FALSE(r.scan) << length;
        EXPECT_TRUE(r.out.ends_with(ends)) << length << r.out;
    }
    // A nested group whose size is negative is refused like any such chunk.
    scanned r = run_scan(group("LIST", "ILBM", {chunk_declared("FORM", 0x80000000, {})}));
    EXPECT_FALSE(r.scan);
    EXPECT_TRUE(r.out.ends_with("Chunk size out of range so aborting!\n")) << r.out;
    // Sizes too small for a type, or past the end of the file, do not stop the scan.
    for (uint32_t size : {0u, 2u, 0x7FFFFFF0u}) {
        r = run_scan(group("CAT ", "ILBM", {chunk_declared("FORM", size, {'P', 'B', 'M', ' '}),
                                            bmhd(8, 1, 1), chunk("BODY", {})}));
        ASSERT_TRUE(r.scan) << size;
    }
    // Nesting past eight levels: the deeper groups are skipped as unknown chunks.
    bytes nested = make_ilbm(frame);
    // Twelve LISTs around the picture put it beyond the depth limit. Its BODY is skipped with the
    // groups around it, so the scan ends as if there were none.
    for (int depth = 0; depth < 12; ++depth) nested = group("LIST", "ILBM", {nested});
    r = run_scan(nested);
    EXPECT_FALSE(r.scan);
    EXPECT_NE(r.out.find("Unknown Chunk!  LIST\n"), std::string::npos);
    EXPECT_TRUE(r.out.ends_with(ends));
}

TEST(read_chunks, a_picture_without_a_colour_map_gets_a_grey_ramp) {
    auto grey = [](int v) {
        const auto g = static_cast<uint8_t>(v);
        return palette_entry{g, g, g};
    };
    struct ramp_case {
        const char* name;
        bytes file;
        std::vector<std::pair<size_t, int>> entries;  // entry, grey level
    };
    // Each ramp level is the entry times 255 over the last entry, to the nearest whole: with five
    // planes entry 16 gives 131.6, so 132. PBM uses all 256 entries whatever its planes say.
    // Half-bright ramps over 32 entries and halves them above. HAM ramps over 16 base colours up
    // to six planes and 64 for seven or eight. Nine planes get no ramp.
    const ramp_case cases[] = {
        {"one plane", form({bmhd(8, 1, 1), chunk("BODY", {})}), {{0, 0}, {1, 255}, {2, 0}}},
        {"four planes", form({bmhd(8, 1, 4), chunk("BODY", {})}), {{1, 17}, {15, 255}, {16, 0}}},
        {"five planes", form({bmhd(8, 1, 5), chunk("BODY", {})}), {{1, 8}, {16, 132}, {31, 255}}},
        {"eight planes", form({bmhd(8, 1, 8), chunk("BODY", {})}), {{1, 1}, {128, 128}, {255, 255}}},
        {"pbm", group("FORM", "PBM ", {bmhd(8, 1, 4), chunk("BODY", {})}), {{7, 7}, {200, 200}}},
        {"acbm", group("FORM", "ACBM", {bmhd(8, 1, 2), chunk("ABIT", {})}), {{1, 85}, {2, 170}, {3, 255}}},
        {"extra half bright", form({bmhd(8, 1, 6), camg(0x80), chunk("BODY", {})}),
         {{1, 8}, {31, 255}, {32, 0}, {33, 4}, {63, 127}}},
        {"ham6", form({bmhd(8, 1, 6), camg(0x800), chunk("BODY", {})}), {{1, 17}, {15, 255}, {16, 0}}},
        {"ham8", form({bmhd(8, 1, 8), camg(0x800), chunk("BODY", {})}), {{1, 4}, {39, 158}, {63, 255}, {64, 0}}},
        // One plane short of HAM6 or HAM8: the same base colours.
        {"ham on 5 planes", form({bmhd(8, 1, 5), camg(0x800), chunk("BODY", {})}), {{1, 17}, {15, 255}, {16, 0}}},
        {"ham on 7 planes", form({bmhd(8, 1, 7), camg(0x800), chunk("BODY", {})}), {{1, 4}, {63, 255}, {64, 0}}},
        {"ham on 4 planes", form({bmhd(8, 1, 4), camg(0x800), chunk("BODY", {})}), {{1, 17}, {15, 255}}},
        // An empty CMAP gives no colour.
        {"empty cmap", form({bmhd(8, 1, 1), chunk("CMAP", {}), chunk("BODY", {})}), {{1, 255}}},
        // A CMAP keeps every entry it does not reach black, however short it is.
        {"short cmap", form({bmhd(8, 1, 4), cmap({{9, 9, 9}}), chunk("BODY", {})}), {{0, 9}, {1, 0}, {15, 0}}},
        {"nine planes", form({bmhd(8, 1, 9), chunk("BODY", {})}), {{1, 0}, {255, 0}}},
    };
    for (const ramp_case& c : cases) {
        scanned r = run_scan(c.file);
        ASSERT_TRUE(r.scan) << c.name;
        for (auto [entry, level] : c.entries) {
            EXPECT_TRUE(same(r.palette[entry], grey(level))) << c.name << " entry " << entry << ": "
                                                           << int(r.palette[entry].red);
        }
        // Only the short map supplies a colour; the empty map and the nine-plane case still count
        // as having none. A new case that brings colours must be added to this condition. The
        // string_view compares the text, not the pointers.
        EXPECT_EQ(r.scan->header.no_cmap, std::string_view(c.name) != "short cmap") << c.name;
    }
}

TEST(read_chunks, a_cmyk_chunk_is_the_palette_where_no_cmap_gives_one) {
    const bytes inks = {0, 0, 0, 0, 255, 0, 0, 0, 128, 0, 0, 128, 10, 20, 30, 40, 9};
    // These agree with 255 minus (black + ink x (255 - black) / 255), the division rounding down.
    // For ink 128 and black 128 that is 128 x 127 / 255 = 63, plus 128 is 191, leaving 64; a
    // channel without ink leaves 127.
    const palette_entry white{255, 255, 255}, cyan{0, 255, 255}, dark{64, 127, 127}, light{207, 199, 190};
    // Four whole entries; the stray byte makes no fifth.
    scanned r = run_scan(form({bmhd(8, 1, 4), chunk("CMYK", inks), chunk("BODY", {})}));
    ASSERT_TRUE(r.scan);
    EXPECT_FALSE(r.scan->header.no_cmap);
    EXPECT_TRUE(same(r.palette[0], white) && same(r.palette[1], cyan) && same(r.palette[2], dark) &&
                same(r.palette[3], light));
    EXPECT_TRUE(same(r.palette[4], {0, 0, 0}));
    // The chunk supplies the palette and is still reported as unknown.
    EXPECT_NE(r.out.find("Unknown Chunk!  CMYK\n--> Size  :  17\n"), std::string::npos) << r.out;
    // A CMAP, before or after it, holds; an empty one gives no colour.
    for (bool cmap_first : {true, false}) {
        bytes map = cmap({{1, 2, 3}});
        r = run_scan(cmap_first ? form({bmhd(8, 1, 4), map, chunk("CMYK", inks), chunk("BODY", {})})
                                : form({bmhd(8, 1, 4), chunk("CMYK", inks), map, chunk("BODY", {})}));
        ASSERT_TRUE(r.scan);
        // Entry 1 must be black rather than cyan: a one-colour CMAP replaces the ink palette whole
        // and is not filled up from it.
        EXPECT_TRUE(same(r.palette[0], {1, 2, 3}) && same(r.palette[1], {0, 0, 0})) << cmap_first;
    }
    r = run_scan(form({bmhd(8, 1, 4), chunk("CMAP", {}), chunk("CMYK", inks), chunk("BODY", {})}));
    EXPECT_TRUE(same(r.palette[1], cyan));
    // Fewer than four bytes: no colour, the grey ramp.
    r = run_scan(form({bmhd(8, 1, 4), chunk("CMYK", {255, 0, 0}), chunk("BODY", {})}));
    ASSERT_TRUE(r.scan);
    EXPECT_TRUE(r.scan->header.no_cmap);
    EXPECT_TRUE(same(r.palette[1], {17, 17, 17}));
    // Extra Half Bright halves its entries.
    r = run_scan(form({bmhd(8, 1, 6), camg(0x80), chunk("CMYK", inks), chunk("BODY", {})}));
    // Entry 33 is the shade of entry 1, cyan, so (0, 127, 127).
    EXPECT_TRUE(same(r.palette[33], half(cyan)));
}

// The match is exact in case and length: "PBM" without its space and "ILBMX" both fail. This check
// is stricter than read_chunks, which takes a group type it does not know as ILBM.
TEST(read_chunks, the_form_types_read_as_pictures) {
    for (std::string_view type : {"ILBM", "PBM ", "ACBM", "RGBN", "RGB8", "DEEP", "TVPP", "ANIM", "RGFX", "IMAG"}) {
        EXPECT_TRUE(reads_form_type(type)) << type;
    }
    for (std::string_view type : {"DR2D", "FTXT", "8SVX", "PBM", "ilbm", "LIST", "", "ILBMX"}) {
        EXPECT_FALSE(reads_form_type(type)) << type;
    }
}

// Sixteen planes and no colour map, as the Video Toaster saved its framestores: the grey
// picture stays, with a warning that it is not the picture. Nothing else warns so.
TEST(read_chunks, a_16_plane_picture_without_a_colour_map_warns_that_it_is_probably_a_framestore) {
    const std::string framestore =
        "a 16-plane picture without a colour map, probably a Video Toaster framestore, which Rastelle cannot "
        "decode: the output is not the picture";
    struct framestore_case {
        const char* name;
        bytes file;
        bool warned;
    };
    // Three conditions meet for the warning: exactly 16 planes, ILBM data, and no colour from a
    // map. The cases with false each break one of them.
    const framestore_case cases[] = {
        {"16 planes", form({bmhd(8, 1, 16), chunk("BODY", {})}), true},
        {"inside a LIST", group("LIST", "ILBM", {form({bmhd(8, 1, 16), chunk("BODY", {})})}), true},
        {"an empty CMAP gives no colour", form({bmhd(8, 1, 16), chunk("CMAP", {}), chunk("BODY", {})}), true},
        {"with a CMAP", form({bmhd(8, 1, 16), cmap(ramp(4)), chunk("BODY", {})}), false},
        {"15 planes", form({bmhd(8, 1, 15), chunk("BODY", {})}), false},
        {"24 planes", form({bmhd(8, 1, 24), chunk("BODY", {})}), false},
        {"ACBM", group("FORM", "ACBM", {bmhd(8, 1, 16), chunk("ABIT", {})}), false},
    };
    for (const framestore_case& c : cases) {
        // A new report for each case, since the check below expects one case's warnings alone.
        report said;
        const std::optional<chunk_scan> scan = read_chunks(c.file, said);
        ASSERT_TRUE(scan) << c.name;
        // Comparing the whole list also proves that the warning comes once, including for the
        // picture inside a LIST.
        EXPECT_EQ(said.warnings, c.warned ? std::vector<std::string>{framestore} : std::vector<std::string>{})
            << c.name;
        if (c.warned) {
            EXPECT_EQ(said.warning_kinds, std::vector<int>{RASTELLE_WARNING_OTHER});
            EXPECT_TRUE(scan->header.no_cmap) << c.name;
        }
    }
}
