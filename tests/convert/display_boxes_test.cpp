// HAM-E and DCTV pictures: palette ILBMs built in code with the box's signature line and pixels
// that encode a small known picture, at awkward sizes; the pixels expected are worked out by
// hand from how the boxes read the RGB port. Pictures one byte short of a signature stay
// ordinary, and damaged ones never crash.
#include <gtest/gtest.h>

#include <tuple>

#include "built_outputs.h"
#include "display_box_fixture.h"
#include "own_formats_fixture.h"
#include "picture_handle.h"
#include "program_folder.h"
#include "tool_images.h"

namespace {

using rgb = std::array<uint8_t, 3>;
const rgb black = {0, 0, 0};

// CMAPs for HAM-E: entry i shows nibble i, or another one.
int same(int i) { return i; }
int shuffled(int i) { return (i * 7 + 3) & 15; }

std::string quoted(const std::string& path) { return "\"" + path + "\""; }

// A row of `width` pixels: `first` from the left, then `rest` to the end.
std::vector<rgb> row(int width, const std::vector<rgb>& first, rgb rest) {
    std::vector<rgb> out(first);
    out.resize(static_cast<size_t>(width), rest);
    return out;
}

bytes rgba_rows(const std::vector<std::vector<rgb>>& rows) {
    bytes out;
    for (const auto& r : rows) {
        for (const rgb& c : r) out.insert(out.end(), {c[0], c[1], c[2], 255});
    }
    return out;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The file the box's description works through: 640 x 5 hires, pixel value = nibble.
const std::vector<bytes> example_lines = {
    hame_control(0x14, {{0x10, 0x20, 0x30}, {0xFF, 0, 0}, {0, 0xFF, 0}, {0, 0, 0xFF}, {0x12, 0x34, 0x56}}),
    {0x01, 0x02, 0x03, 0x04, 0x00},
    [] {
        std::vector<rgb> entries(64, black);
        entries[0] = {0x80, 0x80, 0x80};
        entries[1] = {0xAA, 0xBB, 0xCC};
        return hame_control(0x18, entries);
    }(),
    {0x3D, 0x00, 0x7F, 0xBF, 0xC0, 0x01, 0x00},
    {0x00, 0x41, 0x00}};
const std::vector<std::vector<rgb>> example_picture = {
    row(320, {}, black),
    row(320, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {18, 52, 86}}, {16, 32, 48}),
    row(320, {}, black),
    // Bank 1 chosen (the pixel holds black), then entries 64 and 65, and guns changed one by one.
    row(320, {black, {128, 128, 128}, {128, 128, 252}, {252, 128, 252}, {252, 0, 252}, {170, 187, 204}},
        {128, 128, 128}),
    // A new line starts from bank 0 and black.
    row(320, {{16, 32, 48}, {16, 32, 4}}, {16, 32, 48})};

// The first line after the signature of a grey file: the first two samples have no sample
// before them, the rest are grey; on even lines the samples sit on even pixels.
std::vector<rgb> dctv_even_line(int width) {
    return row(width, {{0, 62, 25}, {0, 62, 25}, {81, 190, 153}, {81, 190, 153}}, {153, 153, 153});
}

// The line after it, of an even width: odd lines sample from pixel 1, so pixel 0 is black,
// the first two samples still see the line before's chroma, and the last one has no right
// neighbour (sample 0).
std::vector<rgb> dctv_odd_line(int width) {
    std::vector<rgb> odd = row(width, {black, {0, 24, 64}, {0, 24, 64}, {0, 49, 89}, {0, 49, 89}}, {25, 25, 25});
    odd.back() = {0, 0, 64};
    return odd;
}

}  // namespace

TEST(hame, the_worked_file_and_its_report) {
    const bytes file = hame_file(example_lines, 640, hame_map(same));
    const api_decode d = decode_through_api(file);
    ASSERT_EQ(d.status, RASTELLE_OK) << d.message;
    EXPECT_EQ(d.info.width, 320u);
    EXPECT_EQ(d.info.height, 5u);
    EXPECT_EQ(d.info.planes, 4u);
    EXPECT_EQ(d.info.kind, RASTELLE_KIND_ILBM);
    EXPECT_EQ(d.info.modes, RASTELLE_MODE_HAME);
    EXPECT_EQ(d.info.has_alpha, 0u);
    EXPECT_EQ(d.rgba, rgba_rows(example_picture));
    // True colour: no palette, no INDEX8.
    EXPECT_TRUE(d.palette.empty());
    EXPECT_EQ(d.report,
              "Loading Bitmap Header\n--> Size  :  20\n--> Dimensions  :  640  x  5  x  4\n--> Compression  :  0\n"
              "--> Mask  :  0\n--> Pic Bytes  :  1600\nLoading Colour Map\n--> Size  :  48\n--> Colours  :  16\n"
              "Loading CAMG\n--> Size  :  4\nLoading BODY\n--> Size  :  1600\n"
              "--> HAM-E picture: 320 x 5, decoded as the box showed it\nNot compressed!\n");

    // A band of rows, bottom up, in BGR, and INDEX8 refused.
    const picture_handle p(rastelle_create(nullptr));
    ASSERT_EQ(rastelle_read_memory(p.get(), file.data(), file.size()), RASTELLE_OK);
    bytes band(2 * 320 * 3);
    ASSERT_EQ(rastelle_decode_rows(p.get(), 0, static_cast<rastelle_format>(RASTELLE_BGR8 | RASTELLE_BOTTOM_UP), 3, 2,
                                   band.data(), 320 * 3),
              RASTELLE_OK);
    bytes want;
    for (int y : {4, 3}) {
        for (const rgb& c : example_picture[static_cast<size_t>(y)]) want.insert(want.end(), {c[2], c[1], c[0]});
    }
    EXPECT_EQ(band, want);
    bytes indexes(320 * 5);
    EXPECT_EQ(rastelle_decode(p.get(), 0, RASTELLE_INDEX8, indexes.data(), 320, indexes.size()), RASTELLE_E_ARGUMENT);
}

TEST(hame, through_a_shuffled_colour_map_at_an_awkward_width) {
    // 418 pixels (209 bytes, not a whole number of plane words), ByteRun1, a CMAP whose entries
    // do not show their own numbers and carry bits the box never sees.
    std::vector<rgb> ham_entries(64, black);
    ham_entries[0] = {10, 20, 30};
    ham_entries[59] = {200, 100, 50};
    std::vector<rgb> register_entries(64, black);
    register_entries[0] = {7, 7, 7};
    register_entries[63] = {1, 1, 1};
    bytes ham_line = {0x3B, 0x41, 0x80, 0xFF, 0x3F, 0x00};
    ham_line.resize(209, 0);
    ham_line[207] = 0x3C;
    ham_line[208] = 0x3B;
    const std::vector<bytes> lines = {hame_control(0x18, ham_entries), ham_line, hame_control(0x14, register_entries),
                                      {0x00, 0x40, 0x7F, 0x3B, 0xFF}};
    const api_decode d = decode_through_api(hame_file(lines, 418, hame_map(shuffled, {0x41, 0x2A, 0x05}), 0x8000, 1));
    ASSERT_EQ(d.status, RASTELLE_OK) << d.message;
    ASSERT_EQ(d.info.width, 209u);
    std::vector<rgb> held = row(209, {{200, 100, 50}, {200, 100, 4}, {0, 100, 4}, {0, 252, 4}, {0, 252, 4}}, black);
    // Bank 3 was never loaded: black; at the end bank 0 again, and entry 59.
    held[208] = {200, 100, 50};
    EXPECT_EQ(d.rgba, rgba_rows({row(209, {}, black), held, row(209, {}, black),
                                 // The second control line filled entries 64 to 127.
                                 row(209, {{10, 20, 30}, {7, 7, 7}, {1, 1, 1}, {200, 100, 50}, black}, {10, 20, 30})}));
    EXPECT_TRUE(d.warnings.empty());
}

TEST(hame, interlaced_fields_keep_palettes_of_their_own) {
    // Hires interlaced: square pixels, so each box pixel is drawn two wide, and odd lines use
    // the palette their own control lines fill (empty until the first: black).
    const std::vector<bytes> lines = {hame_control(0x14, {{50, 60, 70}, {80, 90, 100}}),
                                      {0x01, 0x00},
                                      {0x01, 0x00},
                                      hame_control(0x14, {{1, 2, 3}}),
                                      {0x00},
                                      {0x00}};
    const api_decode d = decode_through_api(hame_file(lines, 400, hame_map(same), 0x8004));
    ASSERT_EQ(d.status, RASTELLE_OK) << d.message;
    EXPECT_EQ(d.info.width, 400u);
    EXPECT_EQ(d.info.modes, RASTELLE_MODE_HAME);
    const rgb a = {50, 60, 70}, b = {80, 90, 100};
    EXPECT_EQ(d.rgba, rgba_rows({row(400, {}, black), row(400, {}, black), row(400, {b, b, a, a}, a),
                                 row(400, {}, black), row(400, {}, a), row(400, {}, {1, 2, 3})}));
    EXPECT_TRUE(has(d.report, "--> HAM-E picture: 400 x 6, decoded as the box showed it\n"));
}

TEST(hame, near_misses_stay_ordinary_pictures) {
    struct near_miss {
        const char* name;
        bytes file;
        int width;
    };
    bytes mode_off = example_lines[0];
    mode_off[7] = 0x15;
    bytes signature_off = example_lines[0];
    signature_off[3] = 0xDD;
    // The raw pixel values spell the signature, but the colours the box sees do not.
    std::vector<uint32_t> raw = hame_pixels(example_lines, 640, hame_map(same));
    const near_miss cases[] = {
        {"mode byte", hame_file({mode_off, example_lines[1]}, 640, hame_map(same)), 640},
        {"signature byte", hame_file({signature_off, example_lines[1]}, 640, hame_map(same)), 640},
        {"too narrow for 64 entries", hame_file({example_lines[0]}, 398, hame_map(same)), 398},
        {"HAM display mode", hame_file(example_lines, 640, hame_map(same), 0x8800), 640},
        {"lores interlaced", hame_file(example_lines, 640, hame_map(same), 0x0004), 640},
        {"pixel values, not colours",
         make_ilbm({.width = 640, .height = 5, .planes = 4, .pixels = raw, .colours = hame_map(shuffled).colours,
                    .has_camg = true, .camg_mode = 0x8000}),
         640},
    };
    for (const near_miss& c : cases) {
        const api_decode d = decode_through_api(c.file);
        EXPECT_EQ(d.status, RASTELLE_OK) << c.name;
        EXPECT_EQ(d.info.width, static_cast<uint32_t>(c.width)) << c.name;
        EXPECT_EQ(d.info.modes & (RASTELLE_MODE_HAME | RASTELLE_MODE_DCTV), 0u) << c.name;
        EXPECT_FALSE(has(d.report, "HAM-E")) << c.name;
    }
}

TEST(hame, damaged_files) {
    const bytes file = hame_file(example_lines, 640, hame_map(same));
    // Cut after line 2 (the HAM control line): lines 3 and 4 are zero bytes, entry 0.
    const api_decode cut = decode_through_api(bytes(file.begin(), file.end() - 640));
    ASSERT_EQ(cut.status, RASTELLE_OK) << cut.message;
    EXPECT_EQ(cut.info.modes, RASTELLE_MODE_HAME);
    std::vector<std::vector<rgb>> want(example_picture.begin(), example_picture.begin() + 3);
    want.push_back(row(320, {}, {16, 32, 48}));
    want.push_back(row(320, {}, {16, 32, 48}));
    EXPECT_EQ(cut.rgba, rgba_rows(want));
    EXPECT_EQ(cut.warnings, (std::vector<std::string>{"the file ends 960 bytes into a BODY of 1600 bytes",
                                                      "the unpacked data filled 960 of the 1600 bytes the picture needs"}));
    // Cut inside the control line: no signature, an ordinary picture, said to be short.
    const api_decode early = decode_through_api(bytes(file.begin(), file.end() - 1500));
    ASSERT_EQ(early.status, RASTELLE_OK) << early.message;
    EXPECT_EQ(early.info.modes & RASTELLE_MODE_HAME, 0u);
    EXPECT_EQ(early.info.width, 640u);
    EXPECT_FALSE(early.warnings.empty());
    // A picture of its control line alone shows one black line.
    const api_decode alone = decode_through_api(hame_file({example_lines[0]}, 400, hame_map(same)));
    ASSERT_EQ(alone.status, RASTELLE_OK) << alone.message;
    EXPECT_EQ(alone.rgba, rgba_rows({row(200, {}, black)}));
}

TEST(dctv, the_worked_file) {
    // 640 x 4 hires, one signature line, then lines of sample 0xA0.
    const api_decode d = decode_through_api(
        dctv_file(640, {dctv_signature_line(640), dctv_grey_line(640), dctv_grey_line(640), dctv_grey_line(640)}, 0x8000));
    ASSERT_EQ(d.status, RASTELLE_OK) << d.message;
    EXPECT_EQ(d.info.width, 640u);
    EXPECT_EQ(d.info.height, 3u);
    EXPECT_EQ(d.info.kind, RASTELLE_KIND_ILBM);
    EXPECT_EQ(d.info.modes, RASTELLE_MODE_DCTV);
    EXPECT_TRUE(d.palette.empty());
    // The third line takes the odd line's chroma, left by its first two samples and its last.
    std::vector<rgb> third =
        row(640, {{0, 49, 89}, {0, 49, 89}, {81, 177, 217}, {81, 177, 217}}, {153, 153, 153});
    third[638] = third[639] = {153, 141, 217};
    EXPECT_EQ(d.rgba, rgba_rows({dctv_even_line(640), dctv_odd_line(640), third}));
    EXPECT_TRUE(has(d.report, "--> Pic Bytes  :  1280\n"));
    EXPECT_TRUE(has(d.report, "--> DCTV picture: 640 x 3, decoded as the box showed it\n"));
}

TEST(dctv, interlaced_at_an_odd_width) {
    // Hires interlaced: two signature lines, and each field's lines take the chroma of the
    // field's line before. 301 pixels, ByteRun1: the last pixel has no pair.
    const api_decode d = decode_through_api(dctv_file(
        301, {dctv_signature_line(301), dctv_signature_line(301), dctv_grey_line(301), dctv_grey_line(301), dctv_grey_line(301)}, 0x8004, 1));
    ASSERT_EQ(d.status, RASTELLE_OK) << d.message;
    EXPECT_EQ(d.info.width, 301u);
    EXPECT_EQ(d.info.height, 3u);
    std::vector<rgb> first = dctv_even_line(301);
    first[300] = {97, 0, 25};
    const std::vector<rgb> third = row(301, {black, {0, 24, 64}, {0, 24, 64}, {0, 49, 89}, {0, 49, 89}}, {25, 25, 25});
    EXPECT_EQ(d.rgba, rgba_rows({first, first, third}));
}

TEST(dctv, near_misses_stay_ordinary_pictures) {
    struct near_miss {
        const char* name;
        bytes file;
    };
    const auto grey = dctv_grey_line(640);
    const near_miss cases[] = {
        {"one signature bit", dctv_file(640, {dctv_signature_line(640, 200), grey, grey}, 0x8000)},
        {"the first pixel's bit", dctv_file(640, {dctv_signature_line(640, 0), grey, grey}, 0x8000)},
        {"interlaced with one signature line", dctv_file(640, {dctv_signature_line(640), grey, grey, grey}, 0x8004)},
        {"lores with one signature line", dctv_file(640, {dctv_signature_line(640), grey, grey, grey}, 0)},
        {"too few lines", dctv_file(640, {dctv_signature_line(640), grey}, 0x8000)},
        {"too wide", dctv_file(2064, {dctv_signature_line(2064), dctv_grey_line(2064), dctv_grey_line(2064)}, 0x8000)},
    };
    for (const near_miss& c : cases) {
        const api_decode d = decode_through_api(c.file);
        EXPECT_EQ(d.status, RASTELLE_OK) << c.name;
        EXPECT_EQ(d.info.modes & (RASTELLE_MODE_HAME | RASTELLE_MODE_DCTV), 0u) << c.name;
        EXPECT_FALSE(has(d.report, "DCTV")) << c.name;
        EXPECT_FALSE(d.palette.empty()) << c.name;
    }
}

TEST(dctv, a_cut_body_decodes_as_far_as_it_goes) {
    bytes file = dctv_file(640, {dctv_signature_line(640), dctv_grey_line(640), dctv_grey_line(640)}, 0x8000);
    file.resize(file.size() - 400);
    const api_decode d = decode_through_api(file);
    ASSERT_EQ(d.status, RASTELLE_OK) << d.message;
    EXPECT_EQ(d.info.modes, RASTELLE_MODE_DCTV);
    EXPECT_EQ(d.info.height, 2u);
    EXPECT_EQ(d.warnings, (std::vector<std::string>{"the file ends 560 bytes into a BODY of 960 bytes",
                                                    "the unpacked data filled 560 of the 960 bytes the picture needs"}));
}

TEST(display_boxes, damaged_files_never_crash) {
    std::vector<rgb> entries(64, {9, 9, 9});
    const std::vector<bytes> files = {
        hame_file({hame_control(0x18, entries), {0x3D, 0x7F, 0xBF, 0xC0, 0x01}}, 400, hame_map(same), 0x8000, 1),
        dctv_file(256, {dctv_signature_line(256), dctv_grey_line(256), dctv_grey_line(256)}, 0x8000, 1)};
    for (const bytes& file : files) {
        ASSERT_NE(decode_through_api(file).info.modes & (RASTELLE_MODE_HAME | RASTELLE_MODE_DCTV), 0u);
        decode_damaged_forms(file);
    }
}

class display_box_program : public program_folder {};

TEST_F(display_box_program, converts_to_bmp_and_png) {
    struct box_file {
        const char* name;
        bytes file;
        std::vector<std::vector<rgb>> picture;
        std::string line;
    };
    const box_file files[] = {
        {"hame.iff", hame_file(example_lines, 640, hame_map(same)), example_picture,
         "--> HAM-E picture: 320 x 5, decoded as the box showed it\n"},
        {"dctv.iff", dctv_file(256, {dctv_signature_line(256), dctv_grey_line(256), dctv_grey_line(256)}, 0x8000),
         {dctv_even_line(256), dctv_odd_line(256)}, "--> DCTV picture: 256 x 2, decoded as the box showed it\n"}};
    for (const box_file& f : files) {
        const std::string path = put(f.name, f.file);
        const command_result run = run_rastelle(quoted(path));
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(has(run.out, f.line)) << run.out;
        const std::optional<image> bmp = read_bmp(path + ".bmp");
        ASSERT_TRUE(bmp) << f.name;
        bytes want;
        for (const auto& r : f.picture) {
            for (const rgb& c : r) want.insert(want.end(), c.begin(), c.end());
        }
        EXPECT_EQ(bmp->width, static_cast<int>(f.picture[0].size()));
        EXPECT_EQ(bmp->height, static_cast<int>(f.picture.size()));
        EXPECT_EQ(bmp->rgb, want);
#ifdef RASTELLE_WITH_PNG
        const command_result png = run_rastelle("-q -f png " + quoted(path));
        ASSERT_EQ(png.status, 0) << png.err;
        if (have("pngtopnm")) {
            const std::optional<image> rgb_image = parse_ppm(run_tool("pngtopnm " + quoted(path + ".png")).out);
            ASSERT_TRUE(rgb_image);
            EXPECT_EQ(rgb_image->rgb, want);
        }
#endif
        // GIF and WebP, where the program writes them and a reader of them is at hand.
        for (const auto& [format, reader, built] :
             {std::tuple<std::string, std::string, bool>{"gif", "giftopnm ", gif_built},
              std::tuple<std::string, std::string, bool>{"webp", "dwebp -quiet -ppm -o - ", webp_built}}) {
            if (!built) continue;
            const command_result run_format = run_rastelle("-q -f " + format + " " + quoted(path));
            ASSERT_EQ(run_format.status, 0) << run_format.err;
            if (!have(reader.substr(0, reader.find(' ')))) continue;
            const std::optional<image> read = parse_ppm(run_tool(reader + quoted(path + "." + format)).out);
            ASSERT_TRUE(read) << format;
            EXPECT_EQ(read->rgb, want) << format;
        }
    }
}
