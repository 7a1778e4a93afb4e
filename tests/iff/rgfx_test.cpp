// FORM RGFX: every bitmap type, plain and zlib-packed, at odd sizes, against pixels worked
// out by hand from the format's description; the short FORM size; damaged and refused files.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "own_formats_fixture.h"
#include "converted_outputs.h"
#include "program_folder.h"
#include "tool_images.h"

namespace {

using rgba = std::array<uint8_t, 4>;

bytes be_float(float v) { return be32(std::bit_cast<uint32_t>(v)); }


// Joins the pieces in the order given, since that order is the order of the fields or samples in
// the file. An empty list gives empty bytes.
bytes concat(const std::vector<bytes>& parts) {
    bytes out;
    for (const bytes& p : parts) out = out + p;
    return out;
}

// One row of the table below: the samples as they lie in RBOD before any packing, and the pixels
// they must decode to. The same row serves the plain and the packed run, so the expected pixels
// cannot depend on the compression.
struct type_case {
    const char* name;
    uint32_t type;
    uint32_t width;
    uint32_t height;
    bytes stored;
    std::vector<rgba> pixels;
    int planes;  // rastelle_info.planes: the stored bits a pixel
};

// NaN fails every ordered comparison, so a clamp built from comparisons can let it through. It has
// a sample of its own in the "rgb96 floats" row, where it must come out as level 0.
const float nan_value = std::numeric_limits<float>::quiet_NaN();

// Plain, and packed with zlib where the library is built with it (the cross builds are not).
#ifdef RASTELLE_WITH_ZLIB
const std::vector<uint32_t> compressions = {0, 2};
#else
// The loops over this list then run their plain pass only, and the tests themselves need no
// conditions for it.
const std::vector<uint32_t> compressions = {0};
#endif

// Samples sit at the places where rounding or masking could go wrong. 0xC210 has its unused top
// bit set and 16 in each 5-bit field: 16 x 255 / 31 is 131.6, so 132. An alpha of 0.25 gives
// 63.75, so 64, and inverted 255 - 64 = 191. The float 0.5 gives 127.5, which must round up to
// 128.
const type_case true_colour_cases[] = {
    {"rgb24", 0x2, 3, 1, {1, 2, 3, 250, 128, 0, 0, 0, 255}, {{1, 2, 3, 255}, {250, 128, 0, 255}, {0, 0, 255, 255}}, 24},
    // Without bit 30 the alpha byte means nothing: opaque.
    {"argb32, alpha unused", 0x4, 1, 2, {0x10, 9, 8, 7, 0x00, 1, 2, 3}, {{9, 8, 7, 255}, {1, 2, 3, 255}}, 32},
    {"argb32", 0x40000004, 3, 1, {0, 9, 8, 7, 0x80, 1, 2, 3, 255, 4, 5, 6},
     {{9, 8, 7, 0}, {1, 2, 3, 128}, {4, 5, 6, 255}}, 32},
    // Bit 31: stored as 255 - alpha.
    {"argb32 inverted", 0xC0000004, 3, 1, {0, 9, 8, 7, 0x80, 1, 2, 3, 255, 4, 5, 6},
     {{9, 8, 7, 255}, {1, 2, 3, 127}, {4, 5, 6, 0}}, 32},
    // 5:5:5 words, the top bit unused; levels widened as round(v x 255 / 31).
    {"rgb15", 0x10, 3, 1, be16(0x7C00) + be16(0xC210) + be16(0x7FFF),
     {{255, 0, 0, 255}, {132, 132, 132, 255}, {255, 255, 255, 255}}, 16},
    {"argb16", 0x40000020, 3, 1, be16(0x83E0) + be16(0x001F) + be16(0x0421),
     {{0, 255, 0, 255}, {0, 0, 255, 0}, {8, 8, 8, 0}}, 16},
    // 16-bit levels show their high byte.
    {"rgb48", 0x40, 1, 2, be16(0x1234) + be16(0xFFFF) + be16(0x00FF) + be16(0x8000) + be16(0x7FFF) + be16(1),
     {{0x12, 0xFF, 0x00, 255}, {0x80, 0x7F, 0, 255}}, 48},
    {"argb64", 0x40000080, 3, 1,
     concat({be16(0x8000), be16(1), be16(0x200), be16(0x3000), be16(0), be16(0xFF00), be16(0), be16(0),
             be16(0xFFFF), be16(0xFFFF), be16(0xFFFF), be16(0xFFFF)}),
     {{0, 2, 0x30, 128}, {0xFF, 0, 0, 0}, {255, 255, 255, 255}}, 64},
    {"argb64 inverted", 0xC0000080, 1, 1, concat({be16(0x8000), be16(1), be16(0x200), be16(0x3000)}),
     {{0, 2, 0x30, 127}}, 64},
    // Floats: round(clamp(v, 0, 1) x 255); NaN counts as 0.
    {"rgb96 floats", 0x100, 3, 1,
     concat({be_float(0.0f), be_float(1.0f), be_float(0.5f), be_float(2.0f), be_float(-1.0f), be_float(0.2f),
             be_float(nan_value), be_float(1.0f / 255.0f), be_float(254.0f / 255.0f)}),
     {{0, 255, 128, 255}, {255, 0, 51, 255}, {0, 1, 254, 255}}, 96},
    {"argb128 floats", 0x40000200, 3, 1,
     concat({be_float(0.25f), be_float(1.0f), be_float(0.0f), be_float(0.0f), be_float(1.0f), be_float(0.0f),
             be_float(1.0f), be_float(0.0f), be_float(0.0f), be_float(0.0f), be_float(0.0f), be_float(1.0f)}),
     {{255, 0, 0, 64}, {0, 255, 0, 255}, {0, 0, 255, 0}}, 128},
    {"argb128 inverted", 0xC0000200, 1, 1, concat({be_float(0.25f), be_float(0.0f), be_float(0.0f), be_float(0.0f)}),
     {{0, 0, 0, 191}}, 128},
};

}  // namespace

// Each row is built into a whole file and decoded through the public interface, so the header
// fields, the unpacking and the conversion to RGBA are checked together.
TEST(rgfx, true_colour_types_plain_and_packed) {
    for (const type_case& c : true_colour_cases) {
        for (uint32_t compression : compressions) {
            // Names the row and the compression in a failure, which the loop alone would not tell
            // apart.
            SCOPED_TRACE(std::string(c.name) + (compression == 2 ? ", zlib" : ", plain"));
            const api_decode d = decode_through_api(make_rgfx({.width = c.width, .height = c.height, .type = c.type,
                                                               .compression = compression, .pixels = c.stored}));
            // Both steps must succeed before the pixels are compared: the header's reading has one
            // status and the picture's decoding another. The decoder's message goes with a failure
            // to say why.
            ASSERT_EQ(d.read, RASTELLE_OK) << d.message;
            ASSERT_EQ(d.status, RASTELLE_OK) << d.message;
            EXPECT_EQ(d.info.kind, RASTELLE_KIND_RGFX);
            // The stored width of a pixel, unused bits included: 32 for ARGB whose alpha means
            // nothing, 16 for 5:5:5.
            EXPECT_EQ(d.info.planes, static_cast<uint32_t>(c.planes));
            EXPECT_EQ(d.info.compression, compression);
            // Expected for every row, also for the types without usable alpha, whose pixels come
            // out at 255.
            EXPECT_EQ(d.info.has_alpha, 1u);
            EXPECT_EQ(d.rgba, rgba_of(c.pixels));
            EXPECT_TRUE(d.palette.empty());
            // Comparing with an empty list rather than testing for emptiness prints the unexpected
            // warnings when it fails.
            EXPECT_EQ(d.warnings, std::vector<std::string>{});
        }
    }
}

// The same picture is decoded three times in each pass, with only the transparency fields changed
// in between, so any difference in the result comes from those fields.
TEST(rgfx, palette_pictures_with_and_without_a_transparent_entry) {
    const std::vector<palette_entry> colours = {{0, 0, 0}, {255, 0, 0}, {0, 0, 255}, {10, 20, 30}};
    // 3 x 2: rows of an odd width, which PBM's layout pads; then a column of 1-pixel rows.
    const bytes indexes = {0, 1, 2, 3, 3, 1};
    for (uint32_t compression : compressions) {
        SCOPED_TRACE(compression);
        // Not const, because the transparency fields are changed further down and the file is
        // built again from it.
        rgfx_picture p{.width = 3, .height = 2, .type = 1, .compression = compression, .pixels = indexes,
                       .colours = colours};
        api_decode d = decode_through_api(make_rgfx(p));
        ASSERT_EQ(d.status, RASTELLE_OK) << d.message;
        EXPECT_EQ(d.info.planes, 8u);
        EXPECT_EQ(d.info.has_alpha, 0u);
        // The indexes come back as one byte a pixel with no padding between rows: 6 bytes for 3 x
        // 2, although the width is odd.
        EXPECT_EQ(d.indexes, indexes);
        EXPECT_EQ(d.rgba, rgba_of({{0, 0, 0, 255}, {255, 0, 0, 255}, {0, 0, 255, 255}, {10, 20, 30, 255},
                                   {10, 20, 30, 255}, {255, 0, 0, 255}}));
        // Three bytes an entry in red, green, blue order, so the four colours given take the first
        // 12 bytes. Nothing is asked of the entries after them.
        EXPECT_EQ(bytes(d.palette.begin(), d.palette.begin() + 12), (bytes{0, 0, 0, 255, 0, 0, 0, 0, 255, 10, 20, 30}));
        // RCOL's transparent entry, once its first ULONG switches it on.
        p.transparency = 1;
        // Entry 3 is used by two pixels, one at the start of the second row, and they touch in the
        // stored order.
        p.transparent = 3;
        d = decode_through_api(make_rgfx(p));
        EXPECT_EQ(d.info.has_alpha, 1u);
        // Masking 2 is the value ILBM's BMHD uses for a transparent colour, so a caller can treat
        // both formats alike.
        EXPECT_EQ(d.info.masking, 2u);
        EXPECT_EQ(d.info.transparent, 3u);
        // Only the alpha of entry 3 changes. Its colour 10, 20, 30 must stay, and the other pixels
        // stay opaque.
        EXPECT_EQ(d.rgba, rgba_of({{0, 0, 0, 255}, {255, 0, 0, 255}, {0, 0, 255, 255}, {10, 20, 30, 0},
                                   {10, 20, 30, 0}, {255, 0, 0, 255}}));
        // An entry past the palette is no entry.
        p.transparent = 256;
        // 256 is one more than a byte index can hold, so no pixel could match it. The picture must
        // then be reported as having no alpha, even with the switch still on.
        EXPECT_EQ(decode_through_api(make_rgfx(p)).info.has_alpha, 0u);
    }
    // Without RCOL a palette picture is grey, each index its level.
    const api_decode grey = decode_through_api(make_rgfx({.width = 1, .height = 3, .type = 1, .pixels = {0, 128, 255}}));
    ASSERT_EQ(grey.status, RASTELLE_OK) << grey.message;
    EXPECT_EQ(grey.rgba, rgba_of({{0, 0, 0, 255}, {128, 128, 128, 255}, {255, 255, 255, 255}}));
    // Masked before the comparison, so that other mode bits may be set without failing the test.
    EXPECT_EQ(grey.info.modes & RASTELLE_MODE_NO_CMAP, RASTELLE_MODE_NO_CMAP);
    // Alpha bits mean nothing to a palette picture.
    EXPECT_EQ(decode_through_api(make_rgfx({.width = 1, .height = 1, .type = 0xC0000001, .pixels = {7}})).rgba,
              rgba_of({{7, 7, 7, 255}}));
}

// Both files are put together chunk by chunk instead of by make_rgfx, so a mistake in that builder
// cannot hide the same mistake in the reader.
TEST(rgfx, the_worked_examples_and_their_report) {
    // 2 x 2 chunky, plain: black red / red black.
    const bytes chunky = group(
        "FORM", "RGFX",
        {chunk("RGHD", concat({be32(0), be32(0), be32(2), be32(2), be32(2), be32(2), be32(8), be32(8), be32(2),
                               be32(0), be32(1), be32(1), be32(1)})),
         chunk("RCOL", be32(0) + be32(0) + bytes{0, 0, 0, 0xFF, 0, 0} + bytes(762, 0)),
         chunk("RBOD", {0, 1, 1, 0})});
    // One expected picture for both files: the palette indexes 0 1 1 0 and the 12 RGB24 bytes
    // describe the same four pixels.
    const bytes want = rgba_of({{0, 0, 0, 255}, {255, 0, 0, 255}, {255, 0, 0, 255}, {0, 0, 0, 255}});
    const api_decode d = decode_through_api(chunky);
    EXPECT_EQ(d.rgba, want);
    // The sizes can be worked out from the chunks: RGHD is 13 longs, 52 bytes; RCOL is two longs
    // and 256 x 3 colour bytes, 776; the picture takes 2 rows of 2 bytes, 4.
    EXPECT_EQ(d.report,
              "Loading RGFX Header\n--> Size  :  52\n--> Dimensions  :  2  x  2  x  8\n--> Compression  :  0\n"
              "--> Pic Bytes  :  4\nLoading RGFX Colour Map\n--> Size  :  776\n--> Colours  :  256\n"
              "Loading RBOD\n--> Size  :  4\nNot compressed!\n");
    // The same as RGB24, packed by zlib itself (a fixed-Huffman stream).
    const bytes packed = group(
        "FORM", "RGFX",
        {chunk("RGHD", concat({be32(0), be32(0), be32(2), be32(2), be32(2), be32(2), be32(24), be32(24), be32(6),
                               be32(2), be32(1), be32(1), be32(2)})),
         chunk("RBOD", be32(12) + bytes{0x78, 0x9C, 0x63, 0x60, 0x60, 0xF8, 0x0F, 0x46, 0x40, 0x00, 0x00, 0x0E,
                                        0xFD, 0x01, 0xFF})});
    // Decoded in both kinds of build, since one without zlib must still recognise the file and
    // refuse it with a clear message.
    const api_decode z = decode_through_api(packed);
#ifdef RASTELLE_WITH_ZLIB
    // RBOD's size of 19 in the report is the 4-byte size field and 15 bytes of zlib stream, which
    // unpack to 2 rows of 6 bytes.
    EXPECT_EQ(z.rgba, want);
    EXPECT_EQ(z.report,
              "Loading RGFX Header\n--> Size  :  52\n--> Dimensions  :  2  x  2  x  24\n--> Compression  :  2\n"
              "--> Pic Bytes  :  12\nLoading RBOD\n--> Size  :  19\nDecompressing!\n"
              "Uncompressed bytes  12  should be near  12\n");
#else
    // The refusal comes from the reading step, before any pixels are asked for.
    EXPECT_EQ(z.read, RASTELLE_E_COMPRESSION);
    EXPECT_EQ(z.message, "RGFX pictures packed with zlib are not read by this build");
#endif
}

TEST(rgfx, a_form_size_that_leaves_out_chunks_still_reads_them_whole) {
    // The viewer's own files leave RFLG and RDIP out of the FORM's size: its end falls
    // inside RBOD, which is read to its own end all the same.
    bytes stored;
    // 45 bytes, all different: the last is 44 x 5 = 220, still inside a byte. A shifted or missing
    // byte therefore shows up in the comparison.
    for (uint8_t i = 0; i < 5 * 3 * 3; ++i) stored.push_back(static_cast<uint8_t>(i * 5));
    for (uint32_t compression : compressions) {
        const api_decode d = decode_through_api(
            make_rgfx({.width = 5, .height = 3, .type = 2, .compression = compression, .pixels = stored, .short_form = 28}));
        ASSERT_EQ(d.status, RASTELLE_OK) << d.message;
        bytes rgb;
        for (size_t i = 0; i < d.rgba.size(); ++i) {
            // Drops each fourth byte, the alpha, so the rest can be compared directly with the
            // stored RGB.
            if (i % 4 != 3) rgb.push_back(d.rgba[i]);
        }
        EXPECT_EQ(rgb, stored);
        // A FORM size that is too small must not be taken for damage: no warning, while a file
        // that really ends early gets one.
        EXPECT_EQ(d.warnings, std::vector<std::string>{});
    }
}

TEST(rgfx, data_that_ends_early_gives_the_picture_as_far_as_it_goes) {
    const bytes stored = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};  // 5 RGB pixels, of a 3 x 2
    const rgba black = {0, 0, 0, 255};
    const bytes as_far = rgba_of({{1, 2, 3, 255}, {4, 5, 6, 255}, {7, 8, 9, 255}, {10, 11, 12, 255}, {13, 14, 15, 255}, black});
    // A file cut inside a plain RBOD, in the fifth pixel: both the cut and the short data
    // are said, and the pixel cut in two is black.
    bytes cut = make_rgfx({.width = 3, .height = 2, .type = 2, .pixels = stored + bytes{16, 17, 18}});
    // RBOD is the last chunk and its 18 bytes need no pad byte, so 4 bytes fewer leave 14: four
    // whole pixels and two of the fifth pixel's three bytes.
    cut.resize(cut.size() - 4);
    api_decode d = decode_through_api(cut);
    ASSERT_EQ(d.status, RASTELLE_OK) << d.message;
    EXPECT_EQ(d.rgba, rgba_of({{1, 2, 3, 255}, {4, 5, 6, 255}, {7, 8, 9, 255}, {10, 11, 12, 255}, black, black}));
    // The order matters in this comparison: the chunk reader's warning comes first, then the
    // unpacker's.
    EXPECT_EQ(d.warnings, (std::vector<std::string>{"the file ends 14 bytes into an RBOD of 18 bytes",
                                                    "the unpacked data filled 14 of the 18 bytes the picture needs"}));
#ifdef RASTELLE_WITH_ZLIB
    // A zlib stream that stops early, and one whose data breaks: what came before stays.
    const bytes header = rghd(3, 2, 2, 2);
    const bytes stream = zlib_stored(stored + bytes{16, 17, 18});
    // The stream ends with a 4-byte checksum, so taking 7 bytes away also removes the last 3 data
    // bytes and leaves 15 of 18. The chunk itself is complete, so only the unpacker has something
    // to say.
    d = decode_through_api(group("FORM", "RGFX", {header, chunk("RBOD", be32(18) + bytes(stream.begin(), stream.end() - 7))}));
    ASSERT_EQ(d.status, RASTELLE_OK) << d.message;
    EXPECT_EQ(d.rgba, as_far);
    EXPECT_NE(d.report.find("Uncompressed bytes  15  should be near  18\n"), std::string::npos) << d.report;
    EXPECT_EQ(d.warnings, std::vector<std::string>{"the unpacked data filled 15 of the 18 bytes the picture needs"});
    // A stored block of 15 bytes, not the last, then a block of the reserved type 3.
    bytes two_blocks = zlib_stored(stored);
    // The first two bytes are the zlib header, so byte 2 starts the deflate block. Clearing it
    // unsets the final-block bit and keeps type 0, stored, which makes inflate look for another
    // block.
    two_blocks[2] = 0x00;
    // Removes the checksum, so that the next byte is read as a block header.
    two_blocks.resize(two_blocks.size() - 4);
    // In binary 111: the final-block bit and type 3, which deflate reserves, so inflate must
    // report an error here.
    two_blocks.push_back(0x07);
    d = decode_through_api(group("FORM", "RGFX", {header, chunk("RBOD", be32(18) + two_blocks)}));
    ASSERT_EQ(d.status, RASTELLE_OK) << d.message;
    EXPECT_EQ(d.rgba, as_far);
    // Damaged data gets this one warning in place of the one about unfilled bytes. The 15 bytes
    // already unpacked are kept.
    EXPECT_EQ(d.warnings, std::vector<std::string>{"the RBOD's zlib data is damaged after 15 of its 18 bytes"});
#endif
}

TEST(rgfx, refusals_name_what_is_not_read) {
    struct refusal {
        const char* name;
        bytes file;
        int status;
        std::string message;
    };
    // Exactly the 2 x 2 RGB24 picture's 12 bytes, so these files have no fault other than the one
    // each case names.
    const bytes pixels(12, 0);
    const bytes good_header = rghd(2, 2, 2, 0);
    // The exact message is part of each case. Type 0x40000400 must be named as 0x00000400, with
    // the alpha bit taken off. The two oversized pictures carry no pixels, so they must be refused
    // by their header alone, and the huge one must not slip through by a product that wraps.
    const refusal cases[] = {
        {"planar", make_rgfx({.width = 2, .height = 2, .type = 0, .pixels = pixels}), RASTELLE_E_UNSUPPORTED,
         "RGFX planar pictures (bitmap type 0) are not read"},
        {"unknown layout", make_rgfx({.width = 2, .height = 2, .type = 0x40000400, .pixels = pixels}),
         RASTELLE_E_UNSUPPORTED, "RGFX bitmap type 0x00000400 is not read"},
        {"XPK", make_rgfx({.width = 2, .height = 2, .type = 2, .compression = 1, .pixels = pixels}),
         RASTELLE_E_COMPRESSION, "RGFX pictures packed with XPK are not read"},
        {"unknown compression", make_rgfx({.width = 2, .height = 2, .type = 2, .compression = 9, .pixels = pixels}),
         RASTELLE_E_COMPRESSION, "unknown RGFX compression 9"},
        {"too wide", make_rgfx({.width = 65536, .height = 1, .type = 2}), RASTELLE_E_TOO_LARGE,
         "picture too large: 65536 x 1 (RGFX)"},
        {"huge", make_rgfx({.width = 0xFFFFFFFF, .height = 0xFFFFFFFF, .type = 0x200}), RASTELLE_E_TOO_LARGE,
         "picture too large: 4294967295 x 4294967295 (RGFX)"},
        {"short header", group("FORM", "RGFX", {chunk("RGHD", bytes(40, 0)), chunk("RBOD", pixels)}),
         RASTELLE_E_CHUNK_SIZE, "the RGFX header RGHD holds 40 of its 52 bytes"},
        {"no header", group("FORM", "RGFX", {chunk("RBOD", pixels)}), RASTELLE_E_TRUNCATED,
         "the RGFX pixels (RBOD) come before their header (RGHD)"},
        {"no pixels", group("FORM", "RGFX", {good_header}), RASTELLE_E_TRUNCATED, "the file ends before its BODY chunk"},
#ifdef RASTELLE_WITH_ZLIB
        {"zlib size", group("FORM", "RGFX", {rghd(2, 2, 2, 2), chunk("RBOD", be32(13) + zlib_stored(pixels))}),
         RASTELLE_E_CHUNK_SIZE, "the RBOD's zlib size field says 13 bytes, not the 12 of the picture's rows"},
        {"no zlib size", group("FORM", "RGFX", {rghd(2, 2, 2, 2), chunk("RBOD", {0, 0})}), RASTELLE_E_TRUNCATED,
         "the RBOD ends before its zlib size field"},
#endif
    };
    for (const refusal& c : cases) {
        const api_decode d = decode_through_api(c.file);
        // EXPECT rather than ASSERT, so that one wrong refusal does not hide the results of the
        // cases after it.
        EXPECT_EQ(d.read, c.status) << c.name;
        EXPECT_EQ(d.message, c.message) << c.name;
    }
}

TEST(rgfx, damaged_files_never_crash) {
    // Every length and every flipped byte of a small packed ARGB file and a palette one.
    const std::vector<bytes> files = {
        make_rgfx({.width = 3, .height = 2, .type = 0x40000004, .compression = 2, .pixels = bytes(24, 0x5A)}),
        make_rgfx({.width = 3, .height = 1, .type = 1, .pixels = {1, 2, 3}, .colours = {{1, 2, 3}, {4, 5, 6}},
                   .transparency = 1, .transparent = 1})};
    // The two files lead through different code: one through unpacking and stored alpha, the other
    // through the palette and its transparent entry.
    for (const bytes& file : files) decode_damaged_forms(file);
}

// GoogleTest does not allow TEST and TEST_F to share a suite name, and rgfx is taken by the plain
// tests above, so the tests that need a folder get a class of their own.
class rgfx_program : public program_folder {};

TEST_F(rgfx_program, converts_to_bmp_and_png) {
    const std::string path = put("rtg.iff", make_rgfx({.width = 3, .height = 1, .type = 0x40000004,
                                                      .pixels = {0, 9, 8, 7, 0x80, 1, 2, 3, 255, 4, 5, 6}}));
    // The colours are expected without alpha, three bytes a pixel, and the alpha apart, one byte a
    // pixel. The pixel with alpha 0 must still keep its colour 9, 8, 7.
    expect_bmp_and_png(path, bytes{9, 8, 7, 1, 2, 3, 4, 5, 6}, bytes{0, 128, 255});
}
