// Rastelle's BMPs as the most used image tools read them: ffmpeg and ImageMagick must
// decode each one cleanly (status 0, nothing on standard error) to the very pixels
// rastelle wrote.
#include <gtest/gtest.h>

#include <filesystem>

#include "ilbm_fixture.h"
#include "tool_images.h"

namespace {

class other_readers : public testing::Test {
  protected:
    void SetUp() override {
        if (!have("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
        dir = testing::TempDir() + "rastelle_ffmpeg_XXXXXX";
        ASSERT_NE(mkdtemp(dir.data()), nullptr);
    }
    void TearDown() override {
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }

    // Converts the file with rastelle and returns its BMP's path.
    std::string convert(const std::string& name, const bytes& file) {
        std::string path = dir + "/" + name + ".iff";
        write_file(path, file);
        tool_run r = run_tool(std::string(RASTELLE_EXE) + " '" + path + "'");
        EXPECT_EQ(r.status, 0) << name;
        return path + ".bmp";
    }

    std::string dir;
};

}  // namespace

TEST_F(other_readers, decode_every_bmp_rastelle_writes) {
    std::vector<named_file> files = pictures_of_every_kind();
    files.push_back({"sample", read_all(std::string(RASTELLE_SOURCE) + "/examples/sample.iff")});
    const bool magick = have("convert") && std::filesystem::exists("/usr/bin/convert");
    for (const named_file& f : files) {
        SCOPED_TRACE(f.name);
        std::string bmp = convert(f.name, f.file);
        std::optional<image> ours = read_bmp(bmp);
        ASSERT_TRUE(ours);

        tool_run r = ffmpeg_decode(bmp);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(parse_ppm(r.out), ours);

        if (!magick) continue;
        r = run_tool("/usr/bin/convert '" + bmp + "' ppm:-");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(parse_ppm(r.out), ours);
    }
    if (!magick) std::cout << "ImageMagick is not installed: only ffmpeg read the BMPs\n";
}
