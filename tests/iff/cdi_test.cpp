// CD-i's FORM IMAG: every model read (CLUT8, CLUT7, CLUT4, RL7, DYUV of both kinds, RGB888)
// at odd sizes, against pixels worked out by hand from the format's description and its worked
// examples; damaged files, and the models that are refused by name.
#include <gtest/gtest.h>

#include "own_formats_fixture.h"
#include "program_folder.h"
#include "tool_images.h"

namespace {

using rgba = std::array<uint8_t, 4>;
const rgba black = {0, 0, 0, 255};

std::string quoted(const std::string& path) { return "\"" + path + "\""; }

// Registers 1 to 3 of a PLTE that starts at register 1.
const std::vector<palette_entry> three_colours = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}};
const rgba c1 = {10, 20, 30, 255}, c2 = {40, 50, 60, 255}, c3 = {70, 80, 90, 255};

struct clut_case {
    const char* name;
    cdi_picture picture;
    bytes indexes;
    std::vector<rgba> pixels;
};

}  // namespace

TEST(cdi, clut_models_by_their_stored_lines) {
    const clut_case cases[] = {
        // 3 x 2 in lines of 4 bytes, the pad byte junk; register 0 and those past PLTE black.
        {"CLUT8", {.width = 3, .line_size = 4, .height = 2, .model = 4, .depth = 8, .first_register = 1,
                   .colours = three_colours, .data = {0, 1, 2, 0x62, 2, 3, 200, 0x62}},
         {0, 1, 2, 2, 3, 200}, {black, c1, c2, c2, c3, black}},
        // The top bit is not part of a CLUT7 index.
        {"CLUT7", {.width = 3, .line_size = 4, .height = 1, .model = 5, .depth = 8, .first_register = 1,
                   .colours = three_colours, .data = {0x81, 0x02, 0x83, 0x62}},
         {1, 2, 3}, {c1, c2, c3}},
        // Two pixels a byte, the high nibble first; an odd width leaves a junk nibble.
        {"CLUT4", {.width = 3, .line_size = 2, .height = 2, .model = 6, .depth = 4, .first_register = 1,
                   .colours = three_colours, .data = {0x12, 0x3F, 0x21, 0x0F}},
         {1, 2, 3, 2, 1, 0}, {c1, c2, c3, c2, c1, black}},
        // A column of 1-pixel lines, each padded to 4 bytes.
        {"CLUT4 column", {.width = 1, .line_size = 4, .height = 3, .model = 6, .depth = 4, .first_register = 1,
                          .colours = three_colours, .data = {0x3F, 9, 9, 9, 0x1F, 9, 9, 9, 0x20, 9, 9, 9}},
         {3, 1, 2}, {c3, c1, c2}},
    };
    for (const clut_case& c : cases) {
        SCOPED_TRACE(c.name);
        const api_decode d = decode_through_api(make_cdi(c.picture));
        ASSERT_EQ(d.status, RASTELLE_OK) << d.message;
        EXPECT_EQ(d.info.kind, RASTELLE_KIND_CDI);
        EXPECT_EQ(d.info.has_alpha, 0u);
        EXPECT_EQ(d.indexes, c.indexes);
        EXPECT_EQ(d.rgba, rgba_of(c.pixels));
        EXPECT_EQ(d.warnings, std::vector<std::string>{});
    }
    // Without PLTE, grey from black to white over the model's indexes.
    const api_decode grey = decode_through_api(
        make_cdi({.width = 3, .line_size = 2, .height = 1, .model = 6, .depth = 4, .data = {0x0F, 0x10}}));
    EXPECT_EQ(grey.rgba, rgba_of({black, {255, 255, 255, 255}, {17, 17, 17, 255}}));
    EXPECT_EQ(grey.info.modes & RASTELLE_MODE_NO_CMAP, RASTELLE_MODE_NO_CMAP);
}

TEST(cdi, rl7_runs) {
    struct rl7_case {
        const char* name;
        uint16_t width;
        uint16_t height;
        bytes data;
        bytes indexes;
        std::vector<std::string> warnings;
    };
    const rl7_case cases[] = {
        // The worked example: a run of 3, a pixel, a run to the line's end; then a line of one run.
        {"example", 6, 2, {0x85, 0x03, 0x07, 0x82, 0x00, 0x81, 0x00}, {5, 5, 5, 7, 2, 2, 1, 1, 1, 1, 1, 1}, {}},
        // A line full without a run to its end: the next code starts the next line. A run of 1
        // is a run; one past the line's end is cut there.
        {"full lines", 3, 3, {0x01, 0x82, 0x02, 0x83, 0x01, 0x04, 0x05, 0x86, 0x09},
         {1, 2, 2, 3, 4, 5, 6, 6, 6}, {}},
        // Data that ends early, in a run's count too: index 0 for the rest.
        {"short", 4, 2, {0x83, 0x02, 0x05, 0x84}, {3, 3, 5, 0, 0, 0, 0, 0},
         {"the unpacked data filled 3 of the 8 bytes the picture needs"}},
        {"one pixel rows", 1, 3, {0x7F, 0x80, 0x00, 0x85, 0x09}, {127, 0, 5}, {}},
    };
    std::vector<palette_entry> colours(128);
    for (size_t i = 0; i < colours.size(); ++i) colours[i] = {static_cast<uint8_t>(i), 1, 2};
    for (const rl7_case& c : cases) {
        SCOPED_TRACE(c.name);
        const api_decode d = decode_through_api(make_cdi(
            {.width = c.width, .line_size = 0, .height = c.height, .model = 8, .depth = 8, .colours = colours,
             .data = c.data}));
        ASSERT_EQ(d.status, RASTELLE_OK) << d.message;
        EXPECT_EQ(d.indexes, c.indexes);
        EXPECT_EQ(d.warnings, c.warnings);
        EXPECT_EQ(d.rgba[4], c.indexes[1]);
    }
}

TEST(cdi, dyuv_deltas_and_start_values) {
    // The worked example from (128, 128, 128): bytes 31 52 F0 D0.
    const std::vector<rgba> example = {{166, 107, 145, 255}, {170, 111, 149, 255}, {158, 118, 147, 255},
                                       {158, 118, 147, 255}};
    const bytes pairs = {0x31, 0x52, 0xF0, 0xD0};
    cdi_picture p{.width = 4, .line_size = 4, .height = 1, .model = 3, .depth = 8, .yuv = {128, 128, 128},
                  .data = pairs};
    api_decode d = decode_through_api(make_cdi(p));
    ASSERT_EQ(d.status, RASTELLE_OK) << d.message;
    EXPECT_EQ(d.rgba, rgba_of(example));
    EXPECT_TRUE(d.palette.empty());
    // An odd width takes its last pixel from the padding when the line holds it, else black.
    p.width = 3;
    EXPECT_EQ(decode_through_api(make_cdi(p)).rgba, rgba_of({example[0], example[1], example[2]}));
    p.line_size = 3;
    p.data = {0x31, 0x52, 0xF0};
    EXPECT_EQ(decode_through_api(make_cdi(p)).rgba, rgba_of({example[0], example[1], black}));
    // Kind 1: each line from its YUVS entry; lines past them, and a file without YUVS, from
    // IHDR's values. (16, 128, 128) with no deltas is grey 16.
    const rgba grey16 = {16, 16, 16, 255};
    p = {.width = 4, .line_size = 4, .height = 2, .model = 3, .depth = 8, .dyuv_kind = 1, .yuv = {16, 128, 128},
         .line_yuv = {128, 128, 128}, .data = pairs + bytes(4, 0)};
    EXPECT_EQ(decode_through_api(make_cdi(p)).rgba,
              rgba_of({example[0], example[1], example[2], example[3], grey16, grey16, grey16, grey16}));
    p.line_yuv.clear();
    // The same deltas from (16, 128, 128): green falls below 0 and is clamped.
    EXPECT_EQ(decode_through_api(make_cdi(p)).rgba,
              rgba_of({{54, 0, 33, 255}, {58, 0, 37, 255}, {46, 6, 35, 255}, {46, 6, 35, 255}, grey16, grey16,
                       grey16, grey16}));
    // Kind 0 ignores YUVS. Levels clamp at both ends: (255, 128, 255) and (0, 0, 128).
    p = {.width = 2, .line_size = 2, .height = 1, .model = 3, .depth = 8, .yuv = {255, 128, 255},
         .line_yuv = {0, 0, 0}, .data = {0, 0}};
    EXPECT_EQ(decode_through_api(make_cdi(p)).rgba, rgba_of({{255, 166, 255, 255}, {255, 166, 255, 255}}));
    p.yuv = {0, 0, 128};
    EXPECT_EQ(decode_through_api(make_cdi(p)).rgba, rgba_of({{0, 43, 0, 255}, {0, 43, 0, 255}}));
}

TEST(cdi, rgb888_lines_and_the_report) {
    const api_decode d = decode_through_api(make_cdi({.width = 3, .line_size = 10, .height = 1, .model = 1,
                                                      .depth = 24, .data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0x62}}));
    ASSERT_EQ(d.status, RASTELLE_OK) << d.message;
    EXPECT_EQ(d.rgba, rgba_of({{1, 2, 3, 255}, {4, 5, 6, 255}, {7, 8, 9, 255}}));
    EXPECT_EQ(d.report,
              "Loading CD-i Header\n--> Size  :  14\n--> Dimensions  :  3  x  1  x  24\n--> Pic Bytes  :  9\n"
              "Unknown Chunk!  USER\n--> Size  :  5\nLoading IDAT\n--> Size  :  10\nNot compressed!\n");
    const api_decode clut = decode_through_api(make_cdi({.width = 3, .line_size = 4, .height = 1, .model = 4,
                                                         .colours = three_colours, .line_yuv = {1, 2, 3},
                                                         .data = {0, 1, 2, 3}}));
    EXPECT_EQ(clut.report,
              "Loading CD-i Header\n--> Size  :  14\n--> Dimensions  :  3  x  1  x  8\n--> Pic Bytes  :  4\n"
              "Loading CD-i Colour Map\n--> Size  :  13\n--> Colours  :  3\nLoading CD-i YUV Starts\n"
              "--> Size  :  3\nUnknown Chunk!  USER\n--> Size  :  5\nLoading IDAT\n--> Size  :  4\nNot compressed!\n");
}

TEST(cdi, in_a_list_after_other_forms) {
    // A CD-i FORM after a FORM of another kind in a LIST is read as CD-i.
    const bytes picture = make_cdi({.width = 1, .line_size = 3, .height = 1, .model = 1, .depth = 24, .data = {7, 8, 9}});
    const bytes sound = group("FORM", "8SVX", {chunk("VHDR", bytes(20, 0))});
    const api_decode d = decode_through_api(group("LIST", "    ", {sound, picture}));
    ASSERT_EQ(d.status, RASTELLE_OK) << d.message;
    EXPECT_EQ(d.info.kind, RASTELLE_KIND_CDI);
    EXPECT_EQ(d.info.container, RASTELLE_CONTAINER_LIST);
    EXPECT_EQ(d.rgba, rgba_of({{7, 8, 9, 255}}));
}

TEST(cdi, data_that_ends_early_gives_the_picture_as_far_as_it_goes) {
    // Lines of a CLUT8 picture cut in the second line: index 0 after.
    api_decode d = decode_through_api(make_cdi({.width = 3, .line_size = 4, .height = 2, .model = 4,
                                                .colours = three_colours, .data = {1, 2, 3, 0x62, 3}}));
    ASSERT_EQ(d.status, RASTELLE_OK) << d.message;
    EXPECT_EQ(d.indexes, (bytes{1, 2, 3, 3, 0, 0}));
    EXPECT_EQ(d.warnings, std::vector<std::string>{"the unpacked data filled 5 of the 8 bytes the picture needs"});
    // A DYUV file cut by its end inside IDAT: the cut pair and the rest black.
    bytes cut = make_cdi({.width = 4, .line_size = 4, .height = 1, .model = 3, .yuv = {128, 128, 128},
                          .data = {0x31, 0x52, 0xF0, 0xD0}});
    cut.resize(cut.size() - 1);
    d = decode_through_api(cut);
    ASSERT_EQ(d.status, RASTELLE_OK) << d.message;
    EXPECT_EQ(d.rgba, rgba_of({{166, 107, 145, 255}, {170, 111, 149, 255}, black, black}));
    EXPECT_EQ(d.warnings, (std::vector<std::string>{"the file ends 3 bytes into an IDAT of 4 bytes",
                                                    "the unpacked data filled 3 of the 4 bytes the picture needs"}));
}

TEST(cdi, refusals_name_what_is_not_read) {
    struct refusal {
        const char* name;
        cdi_picture picture;
        int status;
        std::string message;
    };
    const refusal cases[] = {
        {"RL3", {.width = 4, .height = 1, .model = 9, .depth = 3}, RASTELLE_E_UNSUPPORTED,
         "CD-i RL3 pictures are not read"},
        {"RGB555", {.width = 4, .line_size = 8, .height = 1, .model = 2, .depth = 16}, RASTELLE_E_UNSUPPORTED,
         "CD-i RGB555 pictures are not read"},
        {"CLUT3", {.width = 4, .line_size = 2, .height = 1, .model = 7, .depth = 4}, RASTELLE_E_UNSUPPORTED,
         "CD-i CLUT3 pictures are not read"},
        {"unknown model", {.width = 4, .line_size = 4, .height = 1, .model = 11}, RASTELLE_E_UNSUPPORTED,
         "CD-i model 11 pictures are not read"},
        {"depth", {.width = 4, .line_size = 4, .height = 1, .model = 6, .depth = 8}, RASTELLE_E_UNSUPPORTED,
         "CD-i CLUT4 pictures of 8 bits a pixel are not read"},
        {"short line", {.width = 11, .line_size = 10, .height = 1, .model = 4}, RASTELLE_E_UNSUPPORTED,
         "a CD-i CLUT8 line of 10 bytes is too short for 11 pixels"},
        {"palette only", {.width = 0, .height = 0, .model = 10, .depth = 0, .colours = three_colours},
         RASTELLE_E_PALETTE_ONLY, "a CD-i palette without a picture"},
    };
    for (const refusal& c : cases) {
        const api_decode d = decode_through_api(make_cdi(c.picture));
        EXPECT_EQ(d.read, c.status) << c.name;
        EXPECT_EQ(d.message, c.message) << c.name;
    }
    api_decode d = decode_through_api(group("FORM", "IMAG", {chunk("IHDR", bytes(12, 0)), chunk("IDAT", {})}));
    EXPECT_EQ(d.read, RASTELLE_E_CHUNK_SIZE);
    EXPECT_EQ(d.message, "the CD-i header IHDR holds 12 of its 14 bytes");
    d = decode_through_api(group("FORM", "IMAG", {chunk("IDAT", {1}), ihdr({.width = 1, .line_size = 1, .height = 1})}));
    EXPECT_EQ(d.read, RASTELLE_E_TRUNCATED);
    EXPECT_EQ(d.message, "the CD-i pixels (IDAT) come before their header (IHDR)");
}

TEST(cdi, damaged_files_never_crash) {
    std::vector<palette_entry> colours(20, {9, 9, 9});
    const std::vector<bytes> files = {
        make_cdi({.width = 5, .line_size = 0, .height = 3, .model = 8, .colours = colours,
                  .data = {0x81, 0x02, 0x05, 0x83, 0x00, 0x8A, 0x00}}),
        make_cdi({.width = 3, .line_size = 4, .height = 2, .model = 3, .dyuv_kind = 1, .line_yuv = {1, 2, 3, 4, 5, 6},
                  .data = {0x31, 0x52, 0xF0, 0xD0, 1, 2, 3, 4}}),
        make_cdi({.width = 3, .line_size = 2, .height = 2, .model = 6, .depth = 4, .first_register = 250,
                  .colours = colours, .data = {0x12, 0x34, 0x56, 0x78}})};
    for (const bytes& file : files) decode_damaged_forms(file);
}

class cdi_program : public program_folder {};

TEST_F(cdi_program, converts_to_bmp_and_png) {
    const std::string path = put("cdi.img", make_cdi({.width = 4, .line_size = 4, .height = 1, .model = 3,
                                                     .yuv = {128, 128, 128}, .data = {0x31, 0x52, 0xF0, 0xD0}}));
    const bytes want = {166, 107, 145, 170, 111, 149, 158, 118, 147, 158, 118, 147};
    ASSERT_EQ(run_rastelle("-q " + quoted(path)).status, 0);
    const std::optional<image> bmp = read_bmp(path + ".bmp");
    ASSERT_TRUE(bmp);
    EXPECT_EQ(bmp->rgb, want);
#ifdef RASTELLE_WITH_PNG
    const command_result png = run_rastelle("-q -f png " + quoted(path));
    ASSERT_EQ(png.status, 0) << png.err;
    if (have("pngtopnm")) {
        const std::optional<image> rgb = parse_ppm(run_tool("pngtopnm " + quoted(path + ".png")).out);
        ASSERT_TRUE(rgb);
        EXPECT_EQ(rgb->rgb, want);
    }
#endif
}
