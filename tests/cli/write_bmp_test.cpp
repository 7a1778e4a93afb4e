#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "cli/bmp.h"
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
    headers = bmp_headers({.width = 0, .height = 3});
    EXPECT_EQ(headers[2], 54 + 12);
}

TEST(write_bmp, writes_headers_and_rows_replacing_an_old_file) {
    std::string dir = bmp_dir();
    ASSERT_FALSE(dir.empty());
    std::string path = dir + "/pic.iff";
    std::ofstream(path + ".bmp") << std::string(500, 'x');  // longer than the new file

    bytes pixels = {3, 2, 1, 0};
    testing::internal::CaptureStdout();
    EXPECT_TRUE(write_bmp(path, {.width = 1, .height = 1}, pixels));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Saving as  " + path + ".bmp ...\nSaving...");
    bytes file = read_all(path + ".bmp");
    ASSERT_EQ(file.size(), 58u);
    auto headers = bmp_headers({.width = 1, .height = 1});
    EXPECT_TRUE(std::equal(headers.begin(), headers.end(), file.begin()));
    EXPECT_EQ(bytes(file.begin() + 54, file.end()), pixels);
    std::filesystem::remove_all(dir);
}

TEST(write_bmp, reports_an_output_that_cannot_be_created) {
    std::string dir = bmp_dir();
    ASSERT_FALSE(dir.empty());
    std::string path = dir + "/missing/pic.iff";
    testing::internal::CaptureStdout();
    EXPECT_FALSE(write_bmp(path, {.width = 1, .height = 1}, bytes(4, 0)));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Saving as  " + path + ".bmp ...\nSaving...Error Creating Save File:\nopen " +
                  path + ".bmp: No such file or directory\n");
    std::filesystem::remove_all(dir);
}
