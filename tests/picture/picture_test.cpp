/*
 * Pins the two row-size helpers at their rounding boundaries, and compares what the console line
 * writer prints, byte for byte, with captured standard output.
 */
#include <gtest/gtest.h>


#include "cli/console.h"
#include "picture/picture.h"

using namespace rastelle;

TEST(geometry, needed_rounds_to_whole_words_of_at_least_one) {
    const std::pair<int64_t, int64_t> cases[] = {{0, 2},   {1, 2},    {8, 2},    {16, 2},
                                                 {17, 4},  {320, 40}, {321, 42}, {65535, 8192}};
    for (auto [width, bytes] : cases) EXPECT_EQ(needed(width), bytes) << width;
}

TEST(geometry, byte_width_pads_to_four_and_is_never_zero) {
    // Three bytes a pixel, rounded up to a multiple of four: 5 pixels need 15 bytes and get 16.
    const std::pair<int64_t, int64_t> cases[] = {{0, 4},  {1, 4},     {2, 8},
                                                 {4, 12}, {5, 16},    {320, 960},
                                                 {9, 28}, {65535, 196608}};
    for (auto [width, bytes] : cases) EXPECT_EQ(byte_width(width), bytes) << width;
}

TEST(console, operands_are_joined_by_one_blank) {
    testing::internal::CaptureStdout();
    say("--> Size  : ", 20);
    say("--> Dimensions  : ", 320, " x ", 256, " x ", int64_t{-5});
    // The explicit length keeps the zero byte inside the text, so four bytes must come out,
    // newline included.
    say(std::string_view("A\0B", 3));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "--> Size  :  20\n--> Dimensions  :  320  x  256  x  -5\n" + std::string("A\0B\n", 4));
}
