// PNG output and thumbnails, as other programs read them: the BMP's pixels in ffmpeg,
// ImageMagick and Pillow, pngcheck, colour types and depths, transparency, failed writes,
// the box filter and pixel aspect of thumbnails, the thumbnailer's command and MIME types.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "built_outputs.h"
#include "program_folder.h"
#include "rastelle.h"
#include "tool_images.h"

namespace {

// What a PNG's IHDR says, and its tRNS chunk's bytes (empty when it has none).
struct png_facts {
    uint32_t width = 0;
    uint32_t height = 0;
    int depth = 0;
    // No PNG colour type is -1, so facts that were never filled in cannot match an expected 2, 3
    // or 6.
    int colour_type = -1;
    bytes transparency;
    // Kept apart from the bytes because a tRNS chunk of length 0 would leave them empty too.
    bool has_transparency = false;
};

// Reads four bytes, most significant first: 00 00 01 40 gives 320. The caller must make sure that
// at + 4 lies within the file. Each high byte is widened to unsigned before its shift, since a
// byte promoted to int could be shifted into the sign bit.
uint32_t be32_at(const bytes& b, size_t at) {
    return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// Reads the header at fixed offsets, then walks the chunks for tRNS. Checksums are not looked at
// and pixels are not decoded; pngcheck and the readers cover those. A file that is too short or
// has another signature gives nullopt, so callers assert a value before they use it.
std::optional<png_facts> read_png_facts(const std::string& path) {
    const bytes file = read_all(path);
    const bytes signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // 33 bytes are the signature (8) and a whole IHDR chunk (4 length, 4 type, 13 data, 4 CRC).
    // The size is tested first, so that the comparison and the fixed offsets below stay inside the
    // file.
    if (file.size() < 33 || !std::equal(signature.begin(), signature.end(), file.begin())) return std::nullopt;
    png_facts facts;
    // The IHDR data starts at 16, after the signature, the length and the type: width at 16,
    // height at 20, then one byte each for depth and colour type.
    facts.width = be32_at(file, 16);
    facts.height = be32_at(file, 20);
    facts.depth = file[24];
    facts.colour_type = file[25];
    // A chunk takes 12 bytes besides its data: length, type and CRC. The first step goes from 8
    // over IHDR's 13 data bytes to 8 + 12 + 13 = 33.
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t length = be32_at(file, at);
        const std::string id(file.begin() + static_cast<std::ptrdiff_t>(at + 4),
                             file.begin() + static_cast<std::ptrdiff_t>(at + 8));
        // A length that runs past the end of the file stops the walk before any data is copied;
        // what was found up to there is still returned.
        if (at + 12 + length > file.size()) break;
        if (id == "tRNS") {
            facts.has_transparency = true;
            facts.transparency.assign(file.begin() + static_cast<std::ptrdiff_t>(at + 8),
                                      file.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
        }
        at += 12 + length;
    }
    return facts;
}

// A PNG decoded by one of the readers, as RGB (or RGBA) bytes, top row first.
struct reader {
    // Also the last part of the parameterised test's name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    const char* tool;  // the program that must be installed
    // Builds a shell command that writes the raw pixels to standard output, without header or row
    // padding, so its output can be compared directly with library_pixels.
    std::string (*command)(const std::string& path, bool alpha);
};

// For the POSIX shell: spaces and other special characters in a path stay literal. The text itself
// must not hold a single quote, which would end the quoting.
std::string quoted(const std::string& text) { return "'" + text + "'"; }

// The order matters: decoded_rgb takes the first reader installed, and the alpha test picks Pillow
// as readers[2].
const reader readers[] = {
    {"ffmpeg", "ffmpeg",
     [](const std::string& path, bool alpha) {
         // -nostdin keeps ffmpeg off the test's own input, and -v error drops the banner, so that
         // anything on standard error is a real complaint.
         return "ffmpeg -nostdin -v error -i " + quoted(path) + " -f rawvideo -pix_fmt " +
                (alpha ? "rgba" : "rgb24") + " pipe:1";
     }},
    {"imagemagick", "convert",
     [](const std::string& path, bool alpha) {
         // -depth 8 gives one byte per sample also for PNGs of 1, 2 or 4 bits.
         return "convert " + quoted(path) + " -depth 8 " + (alpha ? "rgba:-" : "rgb:-");
     }},
    {"pillow", "/usr/bin/python3",
     [](const std::string& path, bool alpha) {
         // The script stands in double quotes for the shell and uses single quotes for Python's
         // strings. The path comes as an argument, so it is never parsed as Python. convert()
         // turns palette indexes and tRNS into plain RGB or RGBA.
         return std::string("/usr/bin/python3 -c \"import sys; from PIL import Image; ") +
                "sys.stdout.buffer.write(Image.open(sys.argv[1]).convert('" + (alpha ? "RGBA" : "RGB") +
                "').tobytes())\" " + quoted(path);
     }},
};

// An interpreter without the PIL module is no reader, so Pillow needs a second check: importing it
// must succeed.
bool have_reader(const reader& r) {
    if (!have(r.tool)) return false;
    if (std::string(r.name) == "pillow") return run_command("/usr/bin/python3 -c 'import PIL'").status == 0;
    return true;
}

// The picture through the library, in RGB8 or RGBA8: what the BMP holds.
bytes library_pixels(const bytes& file, bool alpha, rastelle_info& info) {
    rastelle_picture* p = rastelle_create(nullptr);
    // Zeroed first, so that after a failed read the caller sees a width and height of 0 and not
    // those of an earlier picture.
    info = {};
    info.struct_size = sizeof info;
    bytes out;
    if (rastelle_read_memory(p, file.data(), file.size()) == RASTELLE_OK && rastelle_get_info(p, &info) == RASTELLE_OK) {
        // Rows are packed without padding, as the readers write them: 17 pixels take 68 bytes in
        // RGBA and 51 in RGB.
        const size_t stride = (alpha ? 4u : 3u) * info.width;
        out.resize(stride * info.height);
        // A picture without pixels is not decoded, as there is no buffer to decode into.
        if (!out.empty() &&
            rastelle_decode(p, 0, alpha ? RASTELLE_RGBA8 : RASTELLE_RGB8, out.data(), stride, out.size()) != RASTELLE_OK) {
            // A failed decode gives no pixels rather than some of them, so an empty result stands
            // for every kind of failure here.
            out.clear();
        }
    }
    rastelle_destroy(p);
    return out;
}

// True when the library gives the picture as palette indexes.
bool palette_picture(const bytes& file) {
    rastelle_picture* p = rastelle_create(nullptr);
    // Room for 256 entries of three bytes. The colours and the count are thrown away: only whether
    // the call succeeds matters.
    uint8_t rgb[256 * 3];
    uint32_t count = 0;
    const bool indexed = rastelle_read_memory(p, file.data(), file.size()) == RASTELLE_OK &&
                         rastelle_get_palette(p, rgb, &count) == RASTELLE_OK;
    rastelle_destroy(p);
    return indexed;
}

// Sets a byte of the first BMHD's data.
bytes with_bmhd_byte(bytes file, size_t at, uint8_t value) {
    // Searches for the letters themselves instead of walking the chunks. The 8 skips the chunk's
    // id and length, so `at` counts from the start of its data. The loop's condition keeps both
    // the comparison and the write within the file; a file without a BMHD comes back unchanged.
    for (size_t k = 0; k + 8 + at < file.size(); ++k) {
        if (std::equal(file.begin() + static_cast<std::ptrdiff_t>(k), file.begin() + static_cast<std::ptrdiff_t>(k + 4),
                       "BMHD")) {
            file[k + 8 + at] = value;
            return file;
        }
    }
    return file;
}

// The seed depends only on width and planes, so each run makes the same picture: 23 pixels wide
// with 4 planes gives 23 * 7 + 4 = 165. The palette has an entry for every value the planes can
// hold, 16 for 4 planes, and stops at 256.
ilbm_picture palette_picture_of(int width, int height, int planes, int compression = 1) {
    ilbm_picture p{.width = width, .height = height, .planes = planes, .compression = compression};
    p.pixels = fixture_values(width, height, planes, static_cast<uint32_t>(width * 7 + planes));
    p.colours = fixture_colours(1 << std::min(planes, 8));
    return p;
}

class png_output : public program_folder {
  protected:
    void SetUp() override {
        program_folder::SetUp();
        // A skip in SetUp keeps the test's body from running, here and in png_readers, which
        // inherits this SetUp.
        if (!png_built) GTEST_SKIP() << "built without libpng";
    }
    // Every kind of picture written as IFF and as PNG, PATH.png, and with --alpha,
    // PATH.alpha.png.
    std::vector<std::string> write_every_kind() {
        // Returns the IFF paths; the tests add the suffixes themselves. The checks are EXPECT
        // because ASSERT returns without a value and cannot stand in a function that returns one.
        // A picture that fails to convert is therefore still in the list, and the caller goes on
        // to look for its PNG.
        std::vector<std::string> paths;
        for (const named_file& f : pictures_of_every_kind()) {
            const std::string path = put(f.name + ".iff", f.file);
            EXPECT_EQ(run_rastelle("-q -o " + path + ".png " + path).status, 0) << f.name;
            EXPECT_EQ(run_rastelle("--alpha -q -o " + path + ".alpha.png " + path).status, 0) << f.name;
            paths.push_back(path);
        }
        return paths;
    }
};

class png_readers : public png_output, public testing::WithParamInterface<reader> {};

// GoogleTest finds this through the type's namespace, so it must stay in the same one as reader.
// Without it a failure would print the struct's raw bytes.
void PrintTo(const reader& r, std::ostream* os) { *os << r.name; }

}  // namespace

TEST_P(png_readers, every_kind_decodes_to_the_pictures_pixels) {
    const reader& r = GetParam();
    // Skips only this reader's instance; the others still run.
    if (!have_reader(r)) GTEST_SKIP() << r.name << " is not installed";
    for (const std::string& path : write_every_kind()) {
        for (bool alpha : {false, true}) {
            const std::string png = path + (alpha ? ".alpha.png" : ".png");
            // Most palette pictures have no alpha to give: the same file twice.
            if (alpha && read_all(png) == read_all(path + ".png")) continue;
            rastelle_info info{};
            const bytes expected = library_pixels(read_all(path), alpha, info);
            // When the library itself gives no pixels there is nothing to compare with.
            if (expected.empty()) continue;
            const tool_run run = run_tool(r.command(png, alpha));
            EXPECT_EQ(run.status, 0) << path << run.err;
            // A decoder may warn about a damaged file and still exit with 0, so its silence is
            // checked as well.
            EXPECT_TRUE(run.err.empty()) << path << ": " << run.err;
            // Compared inside EXPECT_TRUE so that a mismatch does not print two whole pixel
            // buffers.
            EXPECT_TRUE(run.out == expected) << path << (alpha ? " with --alpha" : "") << " in " << r.name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(all, png_readers, testing::ValuesIn(readers),
                         [](const testing::TestParamInfo<reader>& i) { return std::string(i.param.name); });

TEST_F(png_output, every_kind_passes_pngcheck) {
    if (!have("pngcheck")) GTEST_SKIP() << "pngcheck is not installed";
    for (const std::string& path : write_every_kind()) {
        for (const char* png : {".png", ".alpha.png"}) {
            // With -q pngcheck prints nothing for a good file, so empty output is a second check
            // beside the status.
            const command_result r = run_command("pngcheck -q " + quoted(path + png));
            EXPECT_EQ(r.status, 0) << path << png << ": " << r.out << r.err;
            EXPECT_EQ(r.out, "") << path << png;
        }
    }
}

TEST_F(png_output, the_same_pixels_as_the_bmp) {
    // Independent of any reader: the BMP read back against the library's RGB rows, which
    // the readers compare the PNG with.
    for (const std::string& path : write_every_kind()) {
        ASSERT_EQ(run_rastelle("-q -o " + path + ".bmp " + path).status, 0);
        rastelle_info info{};
        const bytes rgb = library_pixels(read_all(path), false, info);
        const std::optional<image> bmp = read_bmp(path + ".bmp");
        // ASSERT, since the next line dereferences the value.
        ASSERT_TRUE(bmp.has_value()) << path;
        EXPECT_TRUE(bmp->rgb == rgb) << path;
    }
}

TEST_F(png_output, palette_pictures_are_indexed_at_the_smallest_depth) {
    size_t indexed = 0;
    for (const std::string& path : write_every_kind()) {
        const bytes file = read_all(path);
        rastelle_info info{};
        // Called for the info it fills in; the pixels are dropped.
        library_pixels(file, false, info);
        const std::optional<png_facts> png = read_png_facts(path + ".png");
        ASSERT_TRUE(png.has_value()) << path;
        EXPECT_EQ(png->width, info.width);
        EXPECT_EQ(png->height, info.height);
        // These files were written without --alpha, so even a picture with a transparent colour
        // must have no tRNS chunk.
        EXPECT_FALSE(png->has_transparency) << path;
        if (palette_picture(file)) {
            ++indexed;
            // A PBM counts as 8 planes whatever its header says. PNG allows palette depths of 1,
            // 2, 4 and 8 only, so the plane count is rounded up: 3 planes need 4 bits, 5 need 8.
            const uint32_t planes = info.kind == RASTELLE_KIND_PBM ? 8 : info.planes;
            const int depth = planes <= 1 ? 1 : planes == 2 ? 2 : planes <= 4 ? 4 : 8;
            EXPECT_EQ(png->colour_type, 3) << path;
            EXPECT_EQ(png->depth, depth) << path;
        } else {
            // Anything without a palette must be 8-bit RGB, colour type 2.
            EXPECT_EQ(png->colour_type, 2) << path;
            EXPECT_EQ(png->depth, 8) << path;
        }
    }
    // Makes sure that the palette branch was really exercised, should the set of pictures change.
    EXPECT_GE(indexed, 20u);
}

TEST_F(png_output, alpha_gives_a_transparent_entry_or_rgba) {
    struct alpha_case {
        const char* name;
        bytes file;
        int colour_type;
        bytes transparency;  // expected tRNS, empty for none
    };
    // Masking 2 means that one colour number is transparent. The fixture leaves that number at 0
    // and the cases below patch it in.
    ilbm_picture keyed = palette_picture_of(23, 5, 4);
    keyed.masking = 2;
    ilbm_picture keyed_pbm = palette_picture_of(13, 4, 8);
    keyed_pbm.kind = picture_kind::pbm;
    keyed_pbm.masking = 2;
    // Masking 1 stores a mask plane. It belongs to pixels and not to colours, so the same palette
    // entry may be opaque in one place and clear in another. A tRNS chunk cannot say that, hence
    // RGBA.
    ilbm_picture masked = palette_picture_of(17, 4, 3);
    masked.masking = 1;
    ilbm_picture plain = palette_picture_of(17, 4, 3);
    ilbm_picture ham = palette_picture_of(19, 4, 6);
    // HAM uses 4 of its 6 planes for a palette index, so 16 colours replace the 64 that
    // palette_picture_of made.
    ham.colours = fixture_colours(16);
    ham.has_camg = true;
    // The HAM bit of the Amiga's view mode; without it six planes would be read as plain indexes.
    ham.camg_mode = 0x800;
    // Palette entries beyond the end of tRNS are opaque by the PNG standard, so the expected chunk
    // stops at the clear entry: six bytes for colour 5, a single one for colour 0.
    const std::vector<alpha_case> cases = {
        // Transparent colour 5 (BMHD bytes 12 and 13): entries 0..4 opaque, 5 clear.
        {"keyed", with_bmhd_byte(make_ilbm(keyed), 13, 5), 3, {255, 255, 255, 255, 255, 0}},
        {"keyed_pbm", make_ilbm(keyed_pbm), 3, {0}},
        // A transparent colour no pixel can have needs no entry.
        {"keyed_past_the_palette", with_bmhd_byte(make_ilbm(keyed), 13, 40), 3, {}},
        {"mask_plane", make_ilbm(masked), 6, {}},
        {"no_transparency", make_ilbm(plain), 3, {}},
        {"ham", make_ilbm(ham), 6, {}},
    };
    for (const alpha_case& c : cases) {
        const std::string path = put(std::string(c.name) + ".iff", c.file);
        ASSERT_EQ(run_rastelle("--alpha -q -o " + path + ".png " + path).status, 0) << c.name;
        const std::optional<png_facts> png = read_png_facts(path + ".png");
        ASSERT_TRUE(png.has_value());
        EXPECT_EQ(png->colour_type, c.colour_type) << c.name;
        EXPECT_EQ(png->transparency, c.transparency) << c.name;
        // Without Pillow the header checks above still count; only the comparison of pixels is
        // left out.
        if (have("/usr/bin/python3") && run_command("/usr/bin/python3 -c 'import PIL'").status == 0) {
            rastelle_info info{};
            const bytes rgba = library_pixels(c.file, true, info);
            EXPECT_TRUE(run_tool(readers[2].command(path + ".png", true)).out == rgba) << c.name;
        }
    }
}

TEST_F(png_output, the_format_follows_the_option_or_the_name) {
    const std::string path = put("pic.iff", make_ilbm(palette_picture_of(9, 3, 2)));
    const std::string bmp_of = "BM";
    // Judges by the first bytes and not by the name, since some cases give a PNG or a BMP a name
    // ending in .img.
    const auto kind_of = [](const std::string& file) {
        const bytes b = read_all(file);
        if (b.size() > 4 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G') return std::string("png");
        if (b.size() > 2 && b[0] == 'B' && b[1] == 'M') return std::string("bmp");
        return std::string("none");
    };
    // The cases with -d write into this folder, so it is made before they run.
    std::filesystem::create_directory(dir + "/out");
    struct format_case {
        std::string arguments;
        std::string output;
        std::string kind;
    };
    // An explicit format decides first, then the ending of the -o name in any letter case, and BMP
    // is the default. Without -o the ending is added to the input's full name, so pic.iff becomes
    // pic.iff.png.
    const std::vector<format_case> cases = {
        {"-f png " + path, path + ".png", "png"},
        {"--format=png -d " + dir + "/out " + path, dir + "/out/pic.iff.png", "png"},
        {"-o " + dir + "/x.PNG " + path, dir + "/x.PNG", "png"},
        {"--format png -o " + dir + "/x.img " + path, dir + "/x.img", "png"},
        {"-f bmp -o " + dir + "/y.img " + path, dir + "/y.img", "bmp"},
        {"-d " + dir + "/out " + path, dir + "/out/pic.iff.bmp", "bmp"},
        {path, path + ".bmp", "bmp"},
    };
    for (const format_case& c : cases) {
        const command_result r = run_rastelle(c.arguments);
        EXPECT_EQ(r.status, 0) << c.arguments << r.err;
        EXPECT_EQ(kind_of(c.output), c.kind) << c.arguments;
        // Exactly one report, naming the file that was really written; -q is left out here for
        // that reason.
        EXPECT_EQ(count(r.out, "Saving as  " + c.output + " ...\nSaving..."), 1u) << c.arguments << r.out;
    }
    // Levels change the size, not the pixels.
    const std::string noisy = put("noisy.iff", make_ilbm(palette_picture_of(300, 200, 8, 0)));
    // The two calls also cover both spellings of a long option, with a space and with an equals
    // sign.
    ASSERT_EQ(run_rastelle("-q --png-level 0 -o " + dir + "/l0.png " + noisy).status, 0);
    ASSERT_EQ(run_rastelle("-q --png-level=9 -o " + dir + "/l9.png " + noisy).status, 0);
    EXPECT_GT(read_all(dir + "/l0.png").size(), read_all(dir + "/l9.png").size());
    // Level 0 stores the data uncompressed. With 8 planes each pixel is one byte, so the file must
    // exceed 60000 bytes.
    EXPECT_GT(read_all(dir + "/l0.png").size(), 300u * 200u);
    // A name that says another format than -f asks for is refused.
    for (const std::string& bad : std::vector<std::string>{"--png-level 10", "-f jpeg", "--thumbnail 0", "--thumbnail 12x",
                                                            "--thumbnail 64 -f bmp", "-f bmp -o " + dir + "/y.png"}) {
        const command_result r = run_rastelle(bad + " " + noisy);
        // Status 2 is for a command line that is refused; a picture that cannot be converted gives
        // 1, as in the tests below.
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_NE(r.err, "") << bad;
    }
}

TEST_F(png_output, a_picture_without_pixels_fails_and_writes_nothing) {
    const std::string path = put("empty.iff", form({bmhd(0, 0, 4), chunk("BODY", {})}));
    const command_result r = run_rastelle("-f png " + path);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no pixels (0 x 0)"), std::string::npos) << r.err;
    // The output must not be left behind empty or half written when the conversion fails.
    EXPECT_FALSE(std::filesystem::exists(path + ".png"));
}

TEST_F(png_output, a_failed_write_keeps_the_old_png_and_leaves_no_temporary_file) {
    if (!posix_shell) GTEST_SKIP() << "file size limits are set with the POSIX shell's ulimit";
    // 200 * 100 pixels of 3 bytes are 60000 bytes of noise, which hardly shrink, so the PNG is
    // sure to pass the size limit below.
    ilbm_picture noisy{.width = 200, .height = 100, .planes = 24, .compression = 0};
    noisy.pixels = fixture_values(200, 100, 24, 3);
    const std::string path = put("pic.iff", make_ilbm(noisy));
    const bytes old_png = {'o', 'l', 'd'};
    write_file(path + ".png", old_png);
    // ulimit -f counts blocks of 512 bytes, or of 1024 in some shells, so 8 of them are 4 or 8
    // KiB. The input was written before the limit applied. exec replaces the shell, so the status
    // is the program's own.
    const command_result r = run_command("ulimit -f 8 && exec " + std::string(RASTELLE_EXE) + " -f png " + path);
    EXPECT_EQ(r.status, 1);
    // Passing the limit raises SIGXFSZ, which by default ends a process. This message shows that
    // the write came back with an error and that the program reported it.
    EXPECT_EQ(r.err, "rastelle: " + path + ".png: could not be written: File too large\n");
    EXPECT_EQ(read_all(path + ".png"), old_png);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    // A directory is listed in no fixed order. After sorting, a leftover temporary file would show
    // as a third name.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"pic.iff", "pic.iff.png"}));
}

namespace {

// A PNG's pixels in the first reader installed, as RGB; nothing when none is.
std::optional<bytes> decoded_rgb(const std::string& path) {
    for (const reader& r : readers) {
        // The status is not checked: a reader that fails shows up as wrong or missing bytes in the
        // caller's comparison.
        if (have_reader(r)) return run_tool(r.command(path, false)).out;
    }
    return std::nullopt;
}

}  // namespace

TEST_F(png_output, thumbnails_fit_the_size_with_the_pixel_aspect) {
    struct size_case {
        int width, height, planes;
        int x_aspect, y_aspect;
        int size;
        uint32_t thumb_width, thumb_height;
    };
    // The longer side on screen is brought to the size and the other follows. For 640 x 200 with
    // pixels of 10:22 the width on screen is 640 * 10 / 22 = 290.9, so the height is 200 * 256 /
    // 290.9 = 176. With the ratio ignored it is 200 * 256 / 640 = 80. For 4096 x 16 it is 16 * 256
    // / 4096 = 1.
    const std::vector<size_case> cases = {
        {640, 400, 4, 1, 1, 256, 256, 160},
        {640, 400, 4, 1, 1, 128, 128, 80},
        {1, 1, 1, 1, 1, 128, 1, 1},
        {4096, 16, 2, 1, 1, 256, 256, 1},
        {100, 50, 3, 1, 1, 256, 100, 50},  // never grown
        // Hires: pixels 10 wide for 22 tall make the picture about 291 x 200 on screen.
        {640, 200, 4, 10, 22, 256, 256, 176},
        {640, 200, 4, 10, 22, 128, 128, 88},
        // Pixels twice as wide as tall: shorter, not wider.
        {200, 200, 4, 2, 1, 256, 200, 100},
        // Ratios past 4:1 and a zero are ignored.
        {640, 200, 4, 1, 5, 256, 256, 80},
        {640, 200, 4, 0, 22, 256, 256, 80},
    };
    for (const size_case& c : cases) {
        bytes file = make_ilbm(palette_picture_of(c.width, c.height, c.planes));
        // Bytes 14 and 15 of the BMHD are the pixel's width and height. The inner call returns a
        // patched copy, which the outer one patches again.
        file = with_bmhd_byte(with_bmhd_byte(file, 14, static_cast<uint8_t>(c.x_aspect)), 15,
                              static_cast<uint8_t>(c.y_aspect));
        const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height) + "_" +
                                 std::to_string(c.x_aspect) + "_" + std::to_string(c.y_aspect) + "_" + std::to_string(c.size);
        const std::string path = put(name + ".iff", file);
        const command_result r = run_rastelle("--thumbnail " + std::to_string(c.size) + " -o " + path + ".png " + path);
        EXPECT_EQ(r.status, 0) << name << r.err;
        EXPECT_EQ(r.out, "") << name;  // no report
        const std::optional<png_facts> png = read_png_facts(path + ".png");
        ASSERT_TRUE(png.has_value()) << name;
        EXPECT_EQ(png->width, c.thumb_width) << name;
        EXPECT_EQ(png->height, c.thumb_height) << name;
        // RGB although the source has a palette: averaged colours need not be in it.
        EXPECT_EQ(png->colour_type, 2) << name;
    }
}

TEST_F(png_output, thumbnails_average_the_area_each_pixel_covers) {
    // A checkerboard of black and white comes out even grey where each thumbnail pixel
    // covers an even number of squares, and near it where it covers fractions of them:
    // nearest-pixel sampling gives black and white, or stripes.
    ilbm_picture board{.width = 256, .height = 256, .planes = 1, .compression = 1};
    for (int y = 0; y < board.height; ++y) {
        for (int x = 0; x < board.width; ++x) board.pixels.push_back(static_cast<uint32_t>((x + y) & 1));
    }
    board.colours = {{0, 0, 0}, {255, 255, 255}};
    const std::string path = put("board.iff", make_ilbm(board));
    // Each pair is a size and how far a sample may stray from 128. At 128 a pixel covers 2 black
    // and 2 white squares, a mean of 127.5 that rounds to 128, so the spread is 0. At 100 it
    // covers 2.56 squares each way, and the cut squares tip the balance a little.
    for (auto [size, spread] : {std::pair{128, 0}, std::pair{64, 0}, std::pair{100, 16}, std::pair{37, 16}}) {
        const std::string out = path + std::to_string(size) + ".png";
        ASSERT_EQ(run_rastelle("--thumbnail " + std::to_string(size) + " -o " + out + " " + path).status, 0);
        const std::optional<bytes> rgb = decoded_rgb(out);
        if (!rgb) GTEST_SKIP() << "no PNG reader installed (ffmpeg, ImageMagick or Pillow)";
        // The smallest and largest element of an empty range do not exist, so the dereferences
        // below need at least one sample.
        ASSERT_FALSE(rgb->empty());
        const auto [low, high] = std::minmax_element(rgb->begin(), rgb->end());
        EXPECT_GE(*low, 128 - spread) << size;
        EXPECT_LE(*high, 128 + spread) << size;
    }

    // Halving exactly: each pixel the rounded mean of a 2 x 2 block of the original.
    ilbm_picture colour{.width = 64, .height = 40, .planes = 24, .compression = 0};
    colour.pixels = fixture_values(64, 40, 24, 11);
    const bytes file = make_ilbm(colour);
    const std::string half = put("colour.iff", file);
    ASSERT_EQ(run_rastelle("--thumbnail 32 -o " + half + ".png " + half).status, 0);
    const std::optional<bytes> rgb = decoded_rgb(half + ".png");
    // A reader was found in the loop above, or the test would have been skipped there.
    ASSERT_TRUE(rgb.has_value());
    rastelle_info info{};
    const bytes source = library_pixels(file, false, info);
    // 64 x 40 halved is 32 x 20 in RGB. The loops below build exactly that many samples.
    ASSERT_EQ(rgb->size(), 32u * 20u * 3u);
    bytes expected;
    for (size_t y = 0; y < 20; ++y) {
        for (size_t x = 0; x < 32; ++x) {
            for (size_t c = 0; c < 3; ++c) {
                // Channel c of a source pixel, in rows 64 pixels wide. Widened to unsigned because
                // four samples add up to as much as 1020.
                const auto at = [&](size_t sx, size_t sy) { return unsigned{source[(sy * 64 + sx) * 3 + c]}; };
                const unsigned sum = at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1);
                // Adding 2 before dividing by 4 rounds to the nearest, halves upwards: a sum of 6
                // (1.5) gives 2 and a sum of 5 (1.25) gives 1.
                expected.push_back(static_cast<uint8_t>((sum + 2) / 4));
            }
        }
    }
    EXPECT_TRUE(*rgb == expected);
}

TEST_F(png_output, thumbnails_with_alpha_take_colour_from_the_opaque_pixels) {
    // 32 planes, alpha in the top byte: an opaque red row over a clear blue one. The
    // thumbnail pixel is half covered and red: the clear pixels lend no colour.
    ilbm_picture p{.width = 2, .height = 2, .planes = 32, .compression = 0};
    // Red is the lowest byte and blue the third, so these are two opaque red pixels, then two
    // clear blue ones.
    p.pixels = {0xFF0000FF, 0xFF0000FF, 0x00FF0000, 0x00FF0000};
    const std::string path = put("sprite.iff", make_ilbm(p));
    ASSERT_EQ(run_rastelle("--alpha --thumbnail 1 -o " + path + ".png " + path).status, 0);
    const std::optional<png_facts> png = read_png_facts(path + ".png");
    ASSERT_TRUE(png.has_value());
    EXPECT_EQ(png->colour_type, 6);
    for (const reader& r : readers) {
        if (!have_reader(r)) continue;
        // Alpha is the plain mean, (255 + 255 + 0 + 0) / 4 = 127.5, rounded to 128. Colour is
        // weighted by alpha, so red stays at 255; an unweighted mean would give a dark purple.
        EXPECT_EQ(run_tool(r.command(path + ".png", true)).out, (bytes{255, 0, 0, 128})) << r.name;
        // One reader is enough. The skip after the loop is reached only when none is installed.
        return;
    }
    GTEST_SKIP() << "no PNG reader installed (ffmpeg, ImageMagick or Pillow)";
}

TEST_F(png_output, thumbnails_of_an_animation_and_of_every_kind) {
    const ilbm_picture frame = palette_picture_of(300, 120, 5);
    const std::string anim = put("anim.iff", make_anim(frame));
    const std::string still = put("still.iff", make_ilbm(frame));
    ASSERT_EQ(run_rastelle("--thumbnail 128 -o " + anim + ".png " + anim).status, 0);
    ASSERT_EQ(run_rastelle("--thumbnail 128 -o " + still + ".png " + still).status, 0);
    // Compared byte for byte, so nothing that depends on the input's name or container may get
    // into the PNG.
    EXPECT_EQ(read_all(anim + ".png"), read_all(still + ".png"));
    for (const named_file& f : pictures_of_every_kind()) {
        const std::string path = put(f.name + ".iff", f.file);
        const command_result r = run_rastelle("--thumbnail 8 -o " + path + ".png " + path);
        EXPECT_EQ(r.status, 0) << f.name << r.err;
        const std::optional<png_facts> png = read_png_facts(path + ".png");
        ASSERT_TRUE(png.has_value()) << f.name;
        // At most 8 and not exactly 8, since smaller pictures are not enlarged.
        EXPECT_LE(std::max(png->width, png->height), 8u) << f.name;
    }
}

TEST_F(png_output, hostile_headers_fail_at_once_within_the_limits) {
    // Huge pictures in under 200 bytes: the thumbnailer refuses them before any large
    // allocation, under an address-space limit; the CPU limit stands guard against a hang.
    struct hostile_case {
        int width, height, planes;
        std::string reason;
    };
    // The pixel limit is 16384 * 16384: 900 and 280 million pixels are over it. 16000 x 16000 is
    // 256 million and passes, but at 48 planes, 6 bytes a pixel, it needs 1536000000 bytes and
    // meets the memory limit instead.
    const std::vector<hostile_case> cases = {
        // Past the library's own 2 GiB too, but the thumbnailer's limit is what refuses it.
        {30000, 30000, 8, "picture over the limit of 268435456 pixels: 30000 x 30000"},
        {20000, 14000, 8, "picture over the limit of 268435456 pixels: 20000 x 14000"},
        {16000, 16000, 48, "picture over the memory limit of 1073741824 bytes: it needs 1536000000"},
    };
    for (const hostile_case& c : cases) {
        const bytes file = form({bmhd(c.width, c.height, c.planes, 1), cmap(fixture_colours(4)),
                                 chunk("BODY", bytes(40, 0x81))});
        // Keeps the case honest: the size is claimed by the header alone and not backed by data.
        ASSERT_LT(file.size(), 200u);
        const std::string path = put("hostile" + std::to_string(c.planes) + ".iff", file);
        // Sanitizers and emulators reserve more address space than the limit: there the
        // refusals are checked without it.
#if defined(RASTELLE_SANITIZED) || defined(RASTELLE_EMULATED)
        const std::string limits = posix_shell ? "ulimit -t 10 && exec " : "";
#else
        // -t allows 10 seconds of CPU time. -v counts in KiB, so 1048576 is 1 GiB of address
        // space, and a large allocation made before the check would fail with some other message.
        const std::string limits = posix_shell ? "ulimit -t 10 && ulimit -v 1048576 && exec " : "";
#endif
        const command_result r =
            run_command(limits + std::string(RASTELLE_EXE) + " --thumbnail 128 -o " + path + ".png " + path);
        EXPECT_EQ(r.status, 1);
        // The whole of standard error is compared, so the refusal must come from the expected
        // limit and be the only thing reported.
        EXPECT_EQ(r.err, "rastelle: " + path + ": " + c.reason + "\n");
        EXPECT_FALSE(std::filesystem::exists(path + ".png"));
    }
}

namespace {

// A file that cannot be opened gives an empty text, which the callers' checks then turn into a
// failure.
std::string source_file(const std::string& name) {
    std::ifstream in(utf8_path(std::string(RASTELLE_SOURCE) + "/" + name));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The value of `key=` in a desktop-entry file.
std::string entry(const std::string& text, const std::string& key) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // The key must open the line, so asking for Exec does not find TryExec. The first match
        // wins, and section headings are not looked at.
        if (line.starts_with(key + "=")) return line.substr(key.size() + 1);
    }
    return {};
}

}  // namespace

TEST_F(png_output, the_thumbnailers_command_gives_a_png_as_a_file_manager_runs_it) {
    if (!posix_shell) GTEST_SKIP() << "the thumbnailer is for freedesktop systems";
    const std::string thumbnailer = source_file("data/rastelle.thumbnailer");
    EXPECT_EQ(entry(thumbnailer, "TryExec"), "rastelle");
    std::string exec = entry(thumbnailer, "Exec");
    // The command below swaps this first word for the program just built, so it has to be there.
    ASSERT_TRUE(exec.starts_with("rastelle ")) << exec;
    // The MIME types it serves are those the MIME file defines.
    const std::string xml = source_file("data/rastelle-mime.xml");
    std::string types;
    for (size_t at = xml.find("<mime-type type=\""); at != std::string::npos; at = xml.find("<mime-type type=\"", at + 1)) {
        // 17 is the length of the searched text up to and including the opening quote, so start is
        // the first letter of the type.
        const size_t start = at + 17;
        types += xml.substr(start, xml.find('"', start) - start) + ";";
    }
    // Every type ends in a semicolon, the last one too, and both files must list them in the same
    // order.
    EXPECT_EQ(entry(thumbnailer, "MimeType"), types);

    // The file manager puts in the size and the two paths, each quoted as a whole.
    std::filesystem::create_directory(dir + "/a folder with spaces");
    const std::string output = dir + "/a folder with spaces/thumb nail.png";
    const auto thumbnail = [&](const std::string& input) {
        std::string command = exec;
        const auto replace = [&](const std::string& code, const std::string& with) {
            // Replaces the first occurrence only. A code missing from the Exec line makes find
            // return npos, and replace then throws, which fails the test.
            command.replace(command.find(code), code.size(), with);
        };
        replace("%s", "256");
        replace("%o", quoted(output));
        replace("%i", quoted(input));
        // Runs the program under test and not one that happens to be installed.
        command.replace(0, std::string("rastelle").size(), RASTELLE_EXE);
        const command_result r = run_command(command);
        EXPECT_EQ(r.status, 0) << command << r.err;
        // Both calls write to the same output, so the facts and the file belong to the latest
        // thumbnail.
        return read_png_facts(output);
    };
    std::optional<png_facts> png = thumbnail(put("a folder with spaces/my picture.lbm", make_anim(palette_picture_of(320, 200, 5))));
    ASSERT_TRUE(png.has_value());
    EXPECT_EQ(png->width, 256u);
    // 320 x 200 brought to 256 wide: 200 * 256 / 320 = 160.
    EXPECT_EQ(png->height, 160u);
    if (have("pngcheck")) EXPECT_EQ(run_command("pngcheck -q " + quoted(output)).status, 0);

    // A sprite on its transparent colour (0, BMHD's default) keeps its clear corners: the
    // file manager's background shows there, not a colour of the palette.
    ilbm_picture sprite = palette_picture_of(320, 200, 5);
    sprite.masking = 2;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            uint32_t& v = sprite.pixels[static_cast<size_t>(y * 320 + x)];
            // Only the 8 x 8 block at the top left has colour 0. Elsewhere zeros from the fixture
            // become 1, so no other pixel is clear.
            v = (x < 8 && y < 8) ? 0 : std::max(v, 1u);
        }
    }
    png = thumbnail(put("a folder with spaces/sprite.iff", make_ilbm(sprite)));
    ASSERT_TRUE(png.has_value());
    // Not a palette with a clear entry: at 1.25 source pixels to one, the block's edge falls at
    // 6.4, and the pixels across it are partly covered.
    EXPECT_EQ(png->colour_type, 6);
    for (const reader& r : readers) {
        if (!have_reader(r)) continue;
        const bytes rgba = run_tool(r.command(output, true)).out;
        ASSERT_EQ(rgba.size(), size_t{256} * 160 * 4) << r.name;
        // The first pixel covers source pixels 0 to 1.25 each way, wholly inside the clear block.
        EXPECT_EQ(rgba[3], 0) << r.name;
        // The pixel at column 128, row 80 comes from around 160, 100 in the sprite, far from the
        // block, so it must be fully opaque.
        EXPECT_EQ(rgba[(80 * 256 + 128) * 4 + 3], 255) << r.name;
        break;
    }
}

TEST_F(png_output, mime_types_by_content_and_by_name) {
    if (!have("update-mime-database") || !have("gio")) {
        GTEST_SKIP() << "needs update-mime-database (shared-mime-info) and gio (libglib2.0-bin)";
    }
    // A data folder of its own, so the user's MIME database is neither changed nor needed for
    // these types.
    const std::string data = dir + "/xdg";
    std::filesystem::create_directories(data + "/mime/packages");
    std::filesystem::copy_file(utf8_path(std::string(RASTELLE_SOURCE) + "/data/rastelle-mime.xml"),
                               data + "/mime/packages/rastelle-mime.xml");
    // Compiles the XML into the tables that gio reads, so it must come before the first query.
    ASSERT_EQ(run_command("update-mime-database " + quoted(data + "/mime")).status, 0);
    const ilbm_picture p = palette_picture_of(8, 2, 2);
    ilbm_picture chunky = p;
    chunky.kind = picture_kind::pbm;
    ilbm_picture contiguous = p;
    contiguous.kind = picture_kind::acbm;
    // The smallest file for a type: an empty body will do, because the type is recognised from the
    // letters in the header and no picture is decoded.
    const auto typed = [](const std::string& type) { return group("FORM", type, {bmhd(1, 1, 24), chunk("BODY", {})}); };
    // Names and contents disagree on purpose in several cases. The last one holds only a sound, so
    // none of the picture types may claim it.
    const std::vector<std::pair<named_file, std::string>> cases = {
        {{"pic.iff", make_ilbm(p)}, "image/x-ilbm"},
        {{"pic.lbm", make_ilbm(p)}, "image/x-ilbm"},
        {{"no name at all", make_ilbm(p)}, "image/x-ilbm"},
        {{"chunky.lbm", make_ilbm(chunky)}, "image/x-ilbm"},
        {{"chunky.iff", make_ilbm(chunky)}, "image/x-ilbm"},
        {{"planes.iff", make_ilbm(contiguous)}, "image/x-acbm"},
        {{"impulse.iff", typed("RGBN")}, "image/x-rgbn"},
        {{"imagine.iff", typed("RGB8")}, "image/x-rgb8"},
        {{"deep.iff", typed("DEEP")}, "image/x-deep"},
        {{"tvpaint.iff", typed("TVPP")}, "image/x-deep"},
        {{"rtg.iff", typed("RGFX")}, "image/x-rgfx"},
        {{"screen.rgfx", typed("RGFX")}, "image/x-rgfx"},
        {{"cdi.iff", typed("IMAG")}, "image/x-cdi-imag"},
        {{"anim.anim", make_anim(p)}, "video/x-anim"},
        {{"cartoon.anm", make_anim(p)}, "video/x-anim"},
        // By its type at offset 8, whatever its name says.
        {{"anim.iff", make_anim(p)}, "video/x-anim"},
        // A LIST or CAT by the FORM inside, whatever its name and the hint at 8 say: past a
        // PROP with a full palette, and a DEEP in a LIST whose hint says ILBM.
        {{"list of pictures", group("LIST", "    ", {group("PROP", "ILBM", {cmap(fixture_colours(256))}),
                                                    make_ilbm(p)})}, "image/x-ilbm"},
        {{"catalogue", make_cat(contiguous, p)}, "image/x-acbm"},
        {{"hinted.iff", group("LIST", "ILBM", {typed("DEEP")})}, "image/x-deep"},
        {{"list of sounds", group("LIST", "    ", {group("FORM", "8SVX", {chunk("VHDR", bytes(20))})})},
         "application/octet-stream"},
    };
    for (const auto& [file, type] : cases) {
        const std::string path = put(file.name, file.file);
        // The variable is set for this one command, which makes gio look in the folder built
        // above.
        const command_result r = run_command("XDG_DATA_HOME=" + quoted(data) +
                                             " gio info -a standard::content-type " + quoted(path));
        EXPECT_EQ(r.status, 0) << file.name << r.err;
        // The line break is part of the search, so a longer type that merely begins with the
        // expected one does not pass.
        EXPECT_NE(r.out.find("standard::content-type: " + type + "\n"), std::string::npos) << file.name << ": " << r.out;
    }
}
