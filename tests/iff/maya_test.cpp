// Maya's FOR4 CIMG: tiled pictures of 8 and 16 bits a channel, raw and run-length packed,
// with and without alpha, at sizes whose edge tiles are partial, against pixels worked out
// from the format's description; damaged tiles, refusals, and the program's output.
#include <gtest/gtest.h>

#include <algorithm>

#include "iff/file_kind.h"
#include "own_formats_fixture.h"
#include "converted_outputs.h"
#include "program_folder.h"
#include "tool_images.h"

namespace {

using rgba = std::array<uint8_t, 4>;


// The test pictures' pixels, by column and row (row 0 the top): flat stretches, so that
// runs pack them, and steps between.
rgba pixel_at(uint32_t x, uint32_t y) {
    // The casts wrap modulo 256, so wide pictures still give valid bytes: at column 21 red is 7 x
    // 40 = 280, stored as 24 plus the row. Red holds for three columns and green for a whole row,
    // which gives the runs something to pack. Alpha steps by 30 from 255 down to 75, so it is
    // never 0 here.
    return {static_cast<uint8_t>(x / 3 * 40 + y), static_cast<uint8_t>(y * 9), static_cast<uint8_t>(x < 5 ? 200 : x),
            static_cast<uint8_t>(255 - (x + y) % 7 * 30)};
}

// A 16-bit sample of a level: its high byte shown, a low byte that must not be.
uint16_t deep_sample(uint8_t level, size_t channel) { return static_cast<uint16_t>(level << 8 | (0x5A + channel)); }

// The tests fill this by position, as in {130, 70, 3, 1, 1}, so the order of the fields must stay
// as it is.
struct layout {
    uint32_t width;
    uint32_t height;
    // Bit 2 adds alpha as a fourth channel; without it a pixel has three.
    uint32_t flags;
    // 0 means 8 bits a channel and anything else means 16; the tests use both 1 and 2 for the deep
    // form.
    uint16_t sample_bytes;
    // 1 lets a tile be packed when that saves bytes; with 0 each tile is stored raw.
    uint32_t compression;
};

// A tile as a writer stores it: rows bottom first; packed plane by plane when that is
// smaller, raw otherwise. `packed` counts the tiles that were packed.
maya_tile store_tile(const layout& l, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, int& packed) {
    const size_t channels = l.flags & 2 ? 4 : 3;
    const size_t depth = l.sample_bytes != 0 ? 2 : 1;
    // Stored channel k: (A,) B, G, R as indexes into rgba.
    const std::vector<size_t> order = channels == 4 ? std::vector<size_t>{3, 2, 1, 0} : std::vector<size_t>{2, 1, 0};
    // Deep samples are split into two planes, with the high bytes of all channels before the low
    // bytes. With three channels, planes 0 to 2 hold the high bytes of B, G, R and planes 3 to 5
    // their low bytes.
    std::vector<bytes> planes(channels * depth);
    bytes raw;
    for (uint32_t y = y1; y <= y2; ++y) {
        for (uint32_t x = x1; x <= x2; ++x) {
            // Tile rows count from the bottom and pixel_at counts from the top: in a picture 70
            // high, stored row 0 takes its pixels from row 69.
            const rgba p = pixel_at(x, l.height - 1 - y);
            for (size_t k = 0; k < channels; ++k) {
                const uint16_t s = deep_sample(p[order[k]], k);
                if (depth == 1) {
                    planes[k].push_back(p[order[k]]);
                    raw.push_back(p[order[k]]);
                } else {
                    // Raw data goes pixel by pixel with a sample's two bytes together, while the
                    // planes keep them apart, so the two layouts differ in more than the packing.
                    planes[k].push_back(static_cast<uint8_t>(s >> 8));
                    planes[channels + k].push_back(static_cast<uint8_t>(s));
                    raw = raw + be16(s);
                }
            }
        }
    }
    bytes runs;
    // Each plane is packed by a call of its own, so that no run crosses from one plane into the
    // next.
    for (const bytes& plane : planes) runs = runs + maya_runs(plane);
    // A tie is stored raw, so a packed tile is always shorter than its pixels would be raw.
    const bool pack = l.compression == 1 && runs.size() < raw.size();
    packed += pack ? 1 : 0;
    return {.x1 = x1, .y1 = y1, .x2 = x2, .y2 = y2, .data = pack ? runs : raw};
}

// Cuts the picture into tiles from the bottom left, row by row. The corners are inclusive and the
// last tile of a row or column is clipped: 130 columns by 64 give 0-63, 64-127 and 128-129. `tile`
// must not be 0, or the loops would not advance. `packed` is only added to, so the caller sets it
// to 0 first.
maya_picture tiled(const layout& l, uint16_t tile, int& packed) {
    maya_picture p{.width = l.width, .height = l.height, .flags = l.flags, .sample_bytes = l.sample_bytes,
                   .compression = l.compression};
    for (uint32_t y = 0; y < l.height; y += tile) {
        for (uint32_t x = 0; x < l.width; x += tile) {
            p.tiles.push_back(store_tile(l, static_cast<uint16_t>(x), static_cast<uint16_t>(y),
                                         static_cast<uint16_t>(std::min(x + tile, l.width) - 1),
                                         static_cast<uint16_t>(std::min(y + tile, l.height) - 1), packed));
        }
    }
    return p;
}

// The result is 8-bit RGBA, top row first, whatever the sample depth, because only the high byte
// of a deep sample is shown. Without the alpha flag each pixel is opaque.
bytes expected(const layout& l) {
    bytes out;
    for (uint32_t y = 0; y < l.height; ++y) {
        for (uint32_t x = 0; x < l.width; ++x) {
            rgba p = pixel_at(x, y);
            if (!(l.flags & 2)) p[3] = 255;
            out.insert(out.end(), p.begin(), p.end());
        }
    }
    return out;
}

TEST(maya, the_worked_example_and_its_report) {
    // A run byte with its top bit set repeats the next byte (low seven bits + 1) times. 0x87 0x00
    // is thus eight blue zeros and 0x87 0x80 eight greens of 128. 0x83 0xFF and 0x83 0x00 make red
    // 255 for the first four pixels and 0 for the last four. As the bottom row is stored first,
    // the red row comes out second.
    const bytes file = {
        'F', 'O', 'R', '4', 0, 0, 0, 0x50, 'C', 'I', 'M', 'G',
        'T', 'B', 'H', 'D', 0, 0, 0, 0x20,
        0, 0, 0, 4, 0, 0, 0, 2, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0,
        'F', 'O', 'R', '4', 0, 0, 0, 0x1C, 'T', 'B', 'M', 'P',
        'R', 'G', 'B', 'A', 0, 0, 0, 0x10,
        0, 0, 0, 0, 0, 3, 0, 1,
        0x87, 0x00, 0x87, 0x80, 0x83, 0xFF, 0x83, 0x00};
    const api_decode d = decode_through_api(file);
    ASSERT_EQ(d.read, RASTELLE_OK) << d.message;
    EXPECT_EQ(d.info.kind, unsigned{RASTELLE_KIND_MAYA});
    EXPECT_EQ(d.rgba, rgba_of({{0, 128, 0, 255}, {0, 128, 0, 255}, {0, 128, 0, 255}, {0, 128, 0, 255},
                               {255, 128, 0, 255}, {255, 128, 0, 255}, {255, 128, 0, 255}, {255, 128, 0, 255}}));
    EXPECT_TRUE(d.warnings.empty());
    EXPECT_EQ(d.report,
              "Loading Maya Header\n--> Size  :  32\n--> Dimensions  :  4  x  2  x  24\n--> Compression  :  1\n"
              "--> Pic Bytes  :  24\nLoading Maya Tiles\n--> Size  :  28\nDecompressing!\n");
}

TEST(maya, tiled_pictures_of_every_depth_packed_and_raw) {
    const layout layouts[] = {
        {130, 70, 1, 0, 1}, {130, 70, 3, 0, 1}, {130, 70, 1, 1, 1}, {130, 70, 3, 1, 1},
        {67, 5, 3, 0, 0},   {67, 5, 3, 2, 0},   {1, 1, 1, 0, 1},    {1, 1, 3, 1, 0},
    };
    for (const layout& l : layouts) {
        // With 64 the larger pictures get a few tiles with clipped edges; with 7 they get many
        // small ones.
        for (const uint16_t tile : {uint16_t{64}, uint16_t{7}}) {
            SCOPED_TRACE(std::to_string(l.width) + " x " + std::to_string(l.height) + " flags " + std::to_string(l.flags) +
                         " bytes " + std::to_string(l.sample_bytes) + " compression " +
                         std::to_string(l.compression) + " tile " + std::to_string(tile));
            int packed = 0;
            const maya_picture p = tiled(l, tile, packed);
            // The runs pack the larger pictures' tiles, and never a raw picture's.
            if (l.compression == 0) EXPECT_EQ(packed, 0);
            // The 1 x 1 picture is left out because packing cannot help it: a plane of one byte
            // needs a count byte as well, so its three bytes would become six.
            if (l.compression == 1 && l.width > 1) EXPECT_GT(packed, 0);
            const api_decode d = decode_through_api(make_maya(p));
            ASSERT_EQ(d.read, RASTELLE_OK) << d.message;
            ASSERT_EQ(d.status, RASTELLE_OK) << d.message;
            EXPECT_EQ(d.info.kind, unsigned{RASTELLE_KIND_MAYA});
            // This is bits a pixel: 24 or 32 for 8-bit channels, 48 or 64 for deep ones.
            EXPECT_EQ(d.info.planes, (l.flags & 2 ? 32u : 24u) * (l.sample_bytes != 0 ? 2u : 1u));
            EXPECT_EQ(d.rgba, expected(l));
            // The message is evaluated only when the check fails, so front() is not called on an
            // empty list.
            EXPECT_TRUE(d.warnings.empty()) << d.warnings.front();
        }
    }
}

TEST(maya, tiles_in_any_order_among_other_chunks_and_a_short_header) {
    const layout l{20, 9, 3, 0, 1};
    int packed = 0;
    maya_picture p = tiled(l, 8, packed);
    // Each tile carries its own corners, so its place in the file must not matter.
    std::reverse(p.tiles.begin(), p.tiles.end());
    // A depth buffer's chunks are skipped; a tile count past 16 bits keeps only its low bits.
    p.extra = chunk4("ZBUF", bytes(13, 0x77));
    p.origin = false;
    // The low 16 bits give 1, yet the picture has six tiles, three across and two up. All must
    // still be drawn, without a warning.
    p.tile_count = 65536 + 1;
    const api_decode d = decode_through_api(make_maya(p));
    ASSERT_EQ(d.read, RASTELLE_OK) << d.message;
    EXPECT_EQ(d.rgba, expected(l));
    EXPECT_TRUE(d.warnings.empty());
}

TEST(maya, damaged_tiles_are_skipped_and_leave_black) {
    const layout l{6, 4, 1, 0, 1};
    int packed = 0;
    const maya_picture whole = tiled(l, 3, packed);  // tiles: bottom left, bottom right, top left, top right
    const bytes want = expected(l);
    // The bottom right tile's pixels in the top-first picture: rows 1 to 3, columns 3 to 5.
    const auto blacked = [&](bytes pixels) {
        // The tile covers stored rows 0 to 2, which in a picture four rows high are rows 3 to 1
        // from the top.
        for (size_t y = 1; y < 4; ++y) {
            for (size_t x = 3; x < 6; ++x) std::copy_n(rgba{0, 0, 0, 255}.begin(), 4, pixels.begin() + static_cast<ptrdiff_t>(4 * (y * 6 + x)));
        }
        return pixels;
    };
    struct damage {
        const char* name;
        maya_tile tile;  // replaces the bottom right tile
        std::string warning;
    };
    const maya_tile good = whole.tiles[1];
    maya_tile long_run = good;
    // The 22 bytes stay below the 27 of a raw 3 x 3 tile with three channels, so they do not have
    // the size of raw data.
    long_run.data = bytes{0x89, 1} + bytes(20, 0);  // ten bytes into a plane of nine
    maya_tile cut = good;
    // The first run fills plane 1 with nine bytes and the second lacks its value, so the warning
    // names plane 2. The whole tile must still come out black, with nothing left of the plane that
    // did unpack.
    cut.data = bytes{0x88, 1, 0x88};
    const damage cases[] = {
        {"past the right edge", {3, 0, 6, 2, good.data}, "a Maya tile is skipped: (3, 0)-(6, 2) is not inside the 6 x 4 picture"},
        {"x1 after x2", {5, 0, 3, 2, good.data}, "a Maya tile is skipped: (5, 0)-(3, 2) is not inside the 6 x 4 picture"},
        {"y1 after y2", {3, 2, 5, 0, good.data}, "a Maya tile is skipped: (3, 2)-(5, 0) is not inside the 6 x 4 picture"},
        {"run past its plane", long_run, "a Maya tile is skipped: its packed plane 1 runs past its end or is cut short"},
        {"runs cut short", cut, "a Maya tile is skipped: its packed plane 2 runs past its end or is cut short"},
    };
    for (const damage& c : cases) {
        maya_picture p = whole;
        p.tiles[1] = c.tile;
        const api_decode d = decode_through_api(make_maya(p));
        ASSERT_EQ(d.status, RASTELLE_OK) << c.name << ": " << d.message;
        EXPECT_EQ(d.rgba, blacked(want)) << c.name;
        // The order counts: the skipped tile is reported first, then the coverage, which is 24
        // pixels less the tile's nine.
        EXPECT_EQ(d.warnings, (std::vector<std::string>{c.warning, "the Maya tiles cover 15 of the picture's 24 pixels"}))
            << c.name;
    }
    // A missing tile, and a file cut inside the tiles.
    maya_picture p = whole;
    p.tiles.erase(p.tiles.begin() + 1);
    api_decode d = decode_through_api(make_maya(p));
    EXPECT_EQ(d.rgba, blacked(want));
    EXPECT_EQ(d.warnings, std::vector<std::string>{"the Maya tiles cover 15 of the picture's 24 pixels"});
    p = whole;
    // Moves the bottom right tile to the end of the file, so that cutting two bytes damages that
    // tile and the same pixels go black.
    std::swap(p.tiles[1], p.tiles[3]);
    const bytes file = make_maya(p);
    d = decode_through_api(bytes(file.begin(), file.end() - 2));
    ASSERT_EQ(d.status, RASTELLE_OK) << d.message;
    EXPECT_EQ(d.rgba, blacked(want));
    ASSERT_EQ(d.warnings.size(), 3u);
    EXPECT_EQ(d.warnings[0].rfind("the file ends ", 0), 0u) << d.warnings[0];
}

TEST(maya, refusals_name_what_is_not_read) {
    struct refusal {
        const char* name;
        bytes file;
        int status;
        std::string message;
    };
    const maya_tile tile{.x1 = 0, .y1 = 0, .x2 = 0, .y2 = 0, .data = {1, 2, 3, 4}};
    // Only the flags and the compression vary, so a refusal can come from nothing else in the
    // picture.
    const auto picture = [&](uint32_t flags, uint32_t compression) {
        return make_maya({.width = 1, .height = 1, .flags = flags, .compression = compression, .tiles = {tile}});
    };
    const bytes tiles = group4("TBMP", {chunk4("RGBA", bytes(12, 0))});
    // The messages are compared whole, so any change of wording must be made here too. Flags 0x13
    // include the colour and alpha bits, which leaves 0x10 as the only reason to refuse.
    const refusal cases[] = {
        {"QRL", picture(1, 2), RASTELLE_E_COMPRESSION, "Maya pictures packed with QRL are not read"},
        {"QR4", picture(1, 3), RASTELLE_E_COMPRESSION, "Maya pictures packed with QR4 are not read"},
        {"unknown compression", picture(1, 9), RASTELLE_E_COMPRESSION, "unknown Maya compression 9"},
        {"alpha only", picture(2, 1), RASTELLE_E_UNSUPPORTED, "Maya pictures without colour (alpha only) are not read"},
        {"depth only", picture(4, 1), RASTELLE_E_UNSUPPORTED, "Maya pictures without colour (depth only) are not read"},
        {"black flag", picture(0x13, 1), RASTELLE_E_UNSUPPORTED, "Maya pictures with the black flag (0x10) are not read"},
        {"too wide", make_maya({.width = 65536, .height = 1}), RASTELLE_E_TOO_LARGE, "picture too large: 65536 x 1 (Maya)"},
        {"header size", group4("CIMG", {chunk4("TBHD", bytes(28, 0)), tiles}), RASTELLE_E_CHUNK_SIZE,
         "the Maya header TBHD holds 28 bytes, not 24 or 32"},
        {"no header", group4("CIMG", {tiles}), RASTELLE_E_TRUNCATED, "the Maya tiles (FOR4 TBMP) come before their header (TBHD)"},
        {"no tiles", group4("CIMG", {tbhd({.width = 1, .height = 1})}), RASTELLE_E_TRUNCATED,
         "the Maya picture ends before its tiles (FOR4 TBMP)"},
        {"empty", group4("CIMG", {}), RASTELLE_E_TRUNCATED, "the Maya picture ends before its header (TBHD)"},
    };
    for (const refusal& c : cases) {
        const api_decode d = decode_through_api(c.file);
        // The refusal must come from reading the file, before any pixels are decoded.
        EXPECT_EQ(d.read, c.status) << c.name;
        EXPECT_EQ(d.message, c.message) << c.name;
    }
    // Only FOR4 CIMG is taken for IFF: another FOR4 stays a file of another kind.
    const bytes other = group4("ABCD", {});
    EXPECT_EQ(decode_through_api(other).read, RASTELLE_E_NOT_IFF);
    const auto sniff = [](const bytes& file) {
        return holds_picture([&](int64_t at, std::span<uint8_t> into) {
            // A read near the end returns only what is left: 8 bytes asked for at offset 8 of a
            // 12-byte file give 4.
            const size_t n = std::min(into.size(), file.size() - std::min(file.size(), static_cast<size_t>(at)));
            std::copy_n(file.begin() + at, n, into.begin());
            return n;
        });
    };
    EXPECT_TRUE(sniff(picture(1, 1)));
    EXPECT_FALSE(sniff(other));
}

TEST(maya, damaged_files_never_crash) {
    int packed = 0;
    // One picture is deep with alpha and may be packed, the other is 8-bit and raw; both have
    // clipped tiles, so damage can hit either way of storing. The count in `packed` is not used.
    const std::vector<bytes> files = {make_maya(tiled({5, 3, 3, 1, 1}, 2, packed)),
                                      make_maya(tiled({4, 3, 1, 0, 0}, 3, packed))};
    for (const bytes& file : files) decode_damaged_forms(file);
}

class maya_program : public program_folder {};

TEST_F(maya_program, converts_to_bmp_and_png) {
    // Three pixels, 8-bit RGBA with alpha 0, 128 and 255, in a tile kept raw: packing would
    // not have made it smaller.
    const bytes planes = {0, 7, 8, 9, 128, 3, 2, 1, 255, 6, 5, 4};
    // Each pixel is stored as A, B, G, R, so 0, 7, 8, 9 is the colour (9, 8, 7) with alpha 0. The
    // expected colours keep it unchanged: transparency must neither blend nor blank a pixel's
    // colour.
    const std::string path = put("maya.iff", make_maya({.width = 3, .height = 1, .flags = 3,
                                                      .tiles = {{.x1 = 0, .y1 = 0, .x2 = 2, .y2 = 0, .data = planes}}}));
    expect_bmp_and_png(path, bytes{9, 8, 7, 1, 2, 3, 4, 5, 6}, bytes{0, 128, 255});
}

}  // namespace
