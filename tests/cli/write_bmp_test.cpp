/*
 * Checks BMP output at three levels: the header bytes, small files written by calling write_bmp,
 * and large ones written by the built program. The last test runs the program on generated
 * pictures and compares each file with whole_bmp, which decodes the same input through the library
 * in a single call. whole_bmp takes its 24-bit headers from bmp_headers, the function the first
 * test pins to literal bytes. The tests that write files work in the folder bmp_dir gives and
 * remove it at their end.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "cli/bmp.h"
#include "rastelle.h"
#include "ilbm_fixture.h"
#include "test_system.h"

namespace {

std::string bmp_dir() { return fresh_dir("rastelle_bmp"); }

}  // namespace

TEST(bmp_headers, fields_are_little_endian) {
    // The file size field holds 54 + 960 x 256 = 245814 bytes.
    bytes expected = {'B', 'M', 0x36, 0xC0, 0x03, 0, 0, 0, 0, 0, 54, 0, 0, 0,  // file header
                      40, 0, 0, 0, 0x40, 0x01, 0, 0, 0x00, 0x01, 0, 0, 1, 0, 24, 0,
                      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    auto headers = bmp_headers({.width = 320, .height = 256});
    EXPECT_EQ(bytes(headers.begin(), headers.end()), expected);
    headers = bmp_headers({.width = 65535, .height = 1});
    EXPECT_EQ(bytes(headers.begin() + 18, headers.begin() + 26),
              (bytes{0xFF, 0xFF, 0, 0, 1, 0, 0, 0}));
    // 54 + 196608 bytes: rows padded to a multiple of 4.
    EXPECT_EQ(bytes(headers.begin() + 2, headers.begin() + 6), (bytes{0x36, 0x00, 0x03, 0}));
    // A row of no pixels still takes 4 bytes, so three rows add 12 to the 54 bytes of headers.
    headers = bmp_headers({.width = 0, .height = 3});
    EXPECT_EQ(headers[2], 54 + 12);
}

TEST(write_bmp, writes_headers_and_rows_replacing_an_old_file) {
    std::string dir = bmp_dir();
    ASSERT_FALSE(dir.empty());
    std::string path = dir + "/pic.iff";
    // The temporary stream closes at the end of this statement, so the 500 bytes are on disk
    // before write_bmp runs. Were the old file not cut, its tail would make the size check below
    // fail.
    std::ofstream(path + ".bmp") << std::string(500, 'x');  // longer than the new file

    // One pixel of three bytes and one byte of padding: with the headers the file is 54 + 4 = 58
    // bytes.
    bytes pixels = {3, 2, 1, 0};
    testing::internal::CaptureStdout();
    EXPECT_TRUE(write_bmp(path, {.width = 1, .height = 1}, pixels));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Saving as  " + path + ".bmp ...\nSaving...");
    bytes file = read_all(path + ".bmp");
    // The size must hold before going on, as the lines below read 54 bytes and more from the start
    // of the file.
    ASSERT_EQ(file.size(), 58u);
    auto headers = bmp_headers({.width = 1, .height = 1});
    EXPECT_TRUE(std::equal(headers.begin(), headers.end(), file.begin()));
    EXPECT_EQ(bytes(file.begin() + 54, file.end()), pixels);
    std::filesystem::remove_all(dir);
}

TEST(write_bmp, reports_an_output_that_cannot_be_created) {
    std::string dir = bmp_dir();
    ASSERT_FALSE(dir.empty());
    // The folder "missing" is not created, so opening the output fails and the message carries the
    // system's reason. The progress text comes first, as in a write that succeeds.
    std::string path = dir + "/missing/pic.iff";
    testing::internal::CaptureStdout();
    EXPECT_FALSE(write_bmp(path, {.width = 1, .height = 1}, bytes(4, 0)));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Saving as  " + path + ".bmp ...\nSaving...Error Creating Save File:\nopen " +
                  path + ".bmp: No such file or directory\n");
    std::filesystem::remove_all(dir);
}

namespace {

// The BMP of a picture made in one piece through the library: headers, then every row
// decoded at once, bottom-up.
bytes whole_bmp(const bytes& file, bool alpha) {
    rastelle_picture* p = rastelle_create(nullptr);
    rastelle_read_memory(p, file.data(), file.size());
    rastelle_info info{.struct_size = sizeof(rastelle_info)};
    rastelle_get_info(p, &info);
    const bmp_size header{.width = info.width, .height = info.height};
    // Four bytes a pixel are a multiple of 4 at every width, so only the 24-bit rows need the
    // padding of bmp_row_bytes.
    const int64_t stride = alpha ? 4 * header.width : bmp_row_bytes(header.width);
    bytes image(static_cast<size_t>(stride * header.height));
    // The bottom-up flag puts the picture's last row first in the buffer, the order in which these
    // BMPs store rows. The cast is needed because joining the two values with | gives an integer.
    const auto format = static_cast<rastelle_format>((alpha ? RASTELLE_BGRA8 : RASTELLE_BGR8) | RASTELLE_BOTTOM_UP);
    rastelle_decode(p, 0, format, image.data(), static_cast<size_t>(stride), image.size());
    rastelle_destroy(p);
    if (alpha) {
        const auto h = bmp_alpha_headers(header);
        return bytes(h.begin(), h.end()) + image;
    }
    const auto h = bmp_headers(header);
    return bytes(h.begin(), h.end()) + image;
}

}  // namespace

TEST(write_bmp, rows_pad_to_four_bytes_and_are_never_empty) {
    const std::pair<int64_t, int64_t> cases[] = {{0, 4},  {1, 4},  {2, 8},     {4, 12},
                                                 {5, 16}, {9, 28}, {320, 960}, {65535, 196608}};
    // Three bytes a pixel, rounded up to a multiple of 4: 5 pixels are 15 bytes and take 16, 9 are
    // 27 and take 28. Within this loop `bytes` is the expected size and hides the type of that
    // name.
    for (auto [width, bytes] : cases) EXPECT_EQ(bmp_row_bytes(width), bytes) << width;
}

// The program writes a BMP's rows in bands from the bottom up: pictures of several bands,
// of heights the bands do not divide, with HAM rows and per-line palettes across band
// edges, a mask plane and true colour, give the bytes of the picture made whole.
TEST(write_bmp, bands_give_the_whole_pictures_bytes) {
    const std::string dir = bmp_dir();
    struct band_case {
        const char* name;
        ilbm_picture picture;
    };
    const auto make = [](int width, int height, int planes) {
        ilbm_picture p{.width = width, .height = height, .planes = planes, .compression = 1};
        p.pixels = fixture_values(width, height, planes, static_cast<uint32_t>(width + planes));
        // 24 planes hold colours directly and get no palette. The 6-plane picture becomes HAM
        // below and has 16 base colours, not 64; 8 planes get 256.
        if (planes <= 8) p.colours = fixture_colours(planes == 6 ? 16 : 1 << planes);
        return p;
    };
    std::vector<band_case> cases = {{"palette", make(1000, 401, 8)}, {"true_colour", make(700, 333, 24)}};
    ilbm_picture ham = make(1200, 299, 6);
    ham.has_camg = true;
    ham.camg_mode = 0x800;
    cases.push_back({"ham", ham});
    ilbm_picture masked = make(900, 350, 4);
    masked.masking = 1;
    cases.push_back({"mask", masked});
    ilbm_picture lines = make(1000, 400, 4);
    std::vector<pchg_line> changes;
    for (int line = 0; line < 400; line += 29) changes.push_back({line, {{1, 0x0F0u + static_cast<uint32_t>(line)}}});
    lines.extra = {pchg(false, 0, 400, changes)};
    cases.push_back({"line_palettes", lines});
    for (const band_case& c : cases) {
        // Both passes write the same output name, so each result is compared before the next run
        // replaces it.
        for (const bool alpha : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (alpha ? ", alpha" : ""));
            const bytes file = make_ilbm(c.picture);
            const std::string path = dir + "/" + c.name + ".iff";
            write_file(path, file);
            const command_result r = run_command(std::string(RASTELLE_EXE) + " -q " + (alpha ? "--alpha " : "") +
                                                 "\"" + path + "\"");
            ASSERT_EQ(r.status, 0) << r.err;
            // More than one band, and a last one cut short.
            const int64_t stride = alpha ? 4 * c.picture.width : bmp_row_bytes(c.picture.width);
            const int64_t rows = bmp_band_bytes / stride;
            // These two checks guard the test itself: if the band size grew until a picture fitted
            // in one band, or divided its height exactly, the comparison would pass without
            // crossing the edges it is for.
            ASSERT_GT(c.picture.height, rows);
            ASSERT_NE(c.picture.height % rows, 0);
            EXPECT_TRUE(read_all(path + ".bmp") == whole_bmp(file, alpha));
        }
    }
    std::filesystem::remove_all(dir);
}
