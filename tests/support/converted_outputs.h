// Checks of a picture the built program converts: its BMP, and its PNG with alpha as
// netpbm reads it back.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "program_folder.h"
#include "tool_images.h"

// Converts `path` to PATH.bmp and, where the program writes PNG, to PATH.png with --alpha:
// the BMP's colours and the PNG's colours are `rgb`, the PNG's alpha levels `alpha` (each
// pixel's, top row first).
inline void expect_bmp_and_png(const std::string& path, const bytes& rgb, const bytes& alpha) {
    const std::string quoted = "\"" + path + "\"";
    ASSERT_EQ(run_rastelle("-q " + quoted).status, 0);
    const std::optional<image> bmp = read_bmp(path + ".bmp");
    ASSERT_TRUE(bmp);
    EXPECT_EQ(bmp->rgb, rgb);
#ifdef RASTELLE_WITH_PNG
    const command_result png = run_rastelle("-q -f png --alpha " + quoted);
    ASSERT_EQ(png.status, 0) << png.err;
    const bytes written = read_all(path + ".png");
    ASSERT_GE(written.size(), size_t{8});
    EXPECT_EQ(bytes(written.begin(), written.begin() + 8), (bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
    if (have("pngtopnm")) {
        const std::string png_path = "\"" + path + ".png\"";
        const std::optional<image> colours = parse_ppm(run_tool("pngtopnm " + png_path).out);
        ASSERT_TRUE(colours);
        EXPECT_EQ(colours->rgb, rgb);
        // The alpha as a grey map: its last bytes are the levels.
        const bytes levels = run_tool("pngtopnm -alpha " + png_path).out;
        ASSERT_GE(levels.size(), alpha.size());
        EXPECT_EQ(bytes(levels.end() - static_cast<std::ptrdiff_t>(alpha.size()), levels.end()), alpha);
    }
#endif
}
