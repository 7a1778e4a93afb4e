// Rastelle's BMPs as the most used image tools read them: ffmpeg and ImageMagick must
// decode each one cleanly (status 0, nothing on standard error) to the very pixels
// rastelle wrote.
#include <gtest/gtest.h>

#include <filesystem>

#include "ilbm_fixture.h"
#include "true_colour_fixture.h"
#include "test_system.h"
#include "tool_images.h"

namespace {

class other_readers : public testing::Test {
  protected:
    void SetUp() override {
        if (!posix_shell) GTEST_SKIP() << "ffmpeg runs on Linux build machines, not under Windows";
        if (!have("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
        dir = fresh_dir("rastelle_ffmpeg");
        ASSERT_FALSE(dir.empty());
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

namespace {

ilbm_picture picture_of(picture_kind kind, int width, int height, int planes, int compression) {
    ilbm_picture p{.width = width, .height = height, .planes = planes, .compression = compression,
                   .kind = kind};
    p.pixels = fixture_values(width, height, planes, static_cast<uint32_t>(width * 7 + planes));
    p.colours = fixture_colours(1 << planes);
    return p;
}

}  // namespace

// PBM, ACBM, vertical runs and the first frame of an animation, against ffmpeg's decode of
// the same file.
// ffmpeg refuses LIST and CAT files: those are compared with its decode of the same
// picture as a plain FORM.
TEST_F(other_readers, agree_with_ffmpeg_on_every_variant) {
    struct compared {
        std::string name;
        bytes file;
        bytes reference;  // the file ffmpeg reads
    };
    std::vector<compared> cases;
    for (int width : {1, 2, 3, 7, 16, 17, 320, 321}) {
        for (int compression : {0, 1}) {
            ilbm_picture p = picture_of(picture_kind::pbm, width, 5, 8, compression);
            cases.push_back({"pbm_" + std::to_string(width) + "_c" + std::to_string(compression),
                             make_ilbm(p), {}});
        }
    }
    // An odd-sized CMAP (ten colours and a stray byte) and unknown chunks, padded. ffmpeg
    // refuses a CMAP whose size is not a multiple of 3: it reads the one without the byte.
    ilbm_picture odd = picture_of(picture_kind::pbm, 9, 4, 8, 1);
    for (uint32_t& v : odd.pixels) v %= 10;
    odd.colours.clear();
    const std::vector<bytes> unknown = {chunk("DPPS", bytes(7, 1)), chunk("CRNG", bytes(8, 2)),
                                        chunk("TINY", {3})};
    odd.extra = {cmap(fixture_colours(10))};
    odd.extra.insert(odd.extra.end(), unknown.begin(), unknown.end());
    bytes reference = make_ilbm(odd);
    bytes map = cmap(fixture_colours(10));
    odd.extra[0] = chunk("CMAP", bytes(map.begin() + 8, map.end()) + bytes{0x77});
    cases.push_back({"pbm_odd_chunks", make_ilbm(odd), reference});
    for (int planes : {1, 3, 5, 8}) {
        for (int width : {5, 16, 33, 320}) {
            ilbm_picture p = picture_of(picture_kind::acbm, width, 6, planes, 0);
            cases.push_back({"acbm_" + std::to_string(width) + "_" + std::to_string(planes),
                             make_ilbm(p), {}});
        }
    }
    // Vertical runs (compression 2): ffmpeg reads palette pictures of them.
    for (int planes : {1, 4, 5, 8}) {
        for (int width : {7, 16, 33, 320}) {
            ilbm_picture p = picture_of(picture_kind::ilbm, width, width == 320 ? 200 : 9, planes, 2);
            cases.push_back({"vdat_" + std::to_string(width) + "_" + std::to_string(planes),
                             make_ilbm(p), {}});
        }
    }
    ilbm_picture frame = picture_of(picture_kind::ilbm, 45, 7, 5, 1);
    cases.push_back({"anim", make_anim(frame), {}});
    cases.push_back({"list", make_list(frame), make_ilbm(frame)});
    ilbm_picture chunky = picture_of(picture_kind::pbm, 31, 6, 8, 1);
    cases.push_back({"list_pbm", make_list(chunky), make_ilbm(chunky)});
    cases.push_back({"cat", make_cat(chunky, frame), make_ilbm(chunky)});

    for (const compared& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bmp = convert(c.name, c.file);
        std::string reference = dir + "/" + c.name + ".reference.iff";
        write_file(reference, c.reference.empty() ? c.file : c.reference);
        tool_run r = ffmpeg_decode(reference);
        ASSERT_EQ(r.status, 0) << r.err;
        std::optional<image> want = parse_ppm(r.out);
        ASSERT_TRUE(want);
        EXPECT_EQ(read_bmp(bmp), want);
    }
    std::cout << "compared " << cases.size() << " pictures with ffmpeg's decode\n";
}

namespace {

// A BODY whose rows carry a mask row after their planes: the mask is bit `planes` of
// each value, so the picture's planes and its mask are one set of plane rows.
bytes masked_file(const std::vector<uint32_t>& values, int width, int height, int planes,
                  const std::vector<palette_entry>& colours) {
    bytes body = byterun1(planar_rows(values, width, height, planes + 1), static_cast<size_t>(needed(width)));
    return form({bmhd(width, height, planes, 1, 1), cmap(colours), chunk("BODY", body)});
}

// BMHD masking 2 with a transparent colour, bytes 12 and 13 of the chunk's data.
bytes with_transparent_colour(bytes file, int index) {
    // The BMHD's data starts after the group header (12 bytes) and its own (8).
    file[20 + 9] = 2;
    file[20 + 12] = static_cast<uint8_t>(index >> 8);
    file[20 + 13] = static_cast<uint8_t>(index);
    return file;
}

}  // namespace

// --alpha: 32-bit BMPs that ffmpeg decodes as having alpha, with the colours of the 24-bit
// BMP and the alpha the picture's mask plane, transparent colour or alpha planes give.
TEST_F(other_readers, alpha_reads_back_with_ffmpeg) {
    struct alpha_case {
        std::string name;
        bytes file;
        std::vector<uint8_t> alpha;  // top row first
    };
    std::vector<alpha_case> cases;
    const int w = 37, h = 5;
    const std::vector<uint32_t> values = fixture_values(w, h, 5, 9);
    auto alpha_where = [&](auto clear) {
        std::vector<uint8_t> out;
        for (size_t i = 0; i < values.size(); ++i) out.push_back(clear(i) ? 0 : 255);
        return out;
    };
    // The mask plane: bit 4 of each value here.
    cases.push_back({"mask_plane", masked_file(values, w, h, 4, fixture_colours(16)),
                     alpha_where([&](size_t i) { return !(values[i] & 16); })});
    // A transparent colour, in a palette picture and among the halves of Extra Half Bright.
    ilbm_picture palette_picture{.width = w, .height = h, .planes = 5, .compression = 1};
    palette_picture.pixels = values;
    palette_picture.colours = fixture_colours(32);
    cases.push_back({"transparent_colour", with_transparent_colour(make_ilbm(palette_picture), 7),
                     alpha_where([&](size_t i) { return values[i] == 7; })});
    cases.push_back({"opaque", make_ilbm(palette_picture), alpha_where([](size_t) { return false; })});
    ilbm_picture ehb{.width = w, .height = h, .planes = 6, .compression = 1, .has_camg = true, .camg_mode = 0x80};
    ehb.pixels = fixture_values(w, h, 6, 10);
    ehb.colours = fixture_colours(32);
    const std::vector<uint32_t> ehb_values = ehb.pixels;
    cases.push_back({"extra_half_bright", with_transparent_colour(make_ilbm(ehb), ehb_values[3]),
                     [&] {
                         std::vector<uint8_t> out;
                         for (uint32_t v : ehb_values) out.push_back(v == ehb_values[3] ? 0 : 255);
                         return out;
                     }()});
    // 32 planes: alpha from planes 24..31.
    ilbm_picture deep{.width = w, .height = h, .planes = 32, .compression = 1};
    deep.pixels = fixture_values(w, h, 32, 11);
    std::vector<uint8_t> deep_alpha;
    for (uint32_t v : deep.pixels) deep_alpha.push_back(static_cast<uint8_t>(v >> 24));
    cases.push_back({"thirty_two_planes", make_ilbm(deep), deep_alpha});
    // 64 planes: alpha from the top byte of planes 48..63; 48 planes have none.
    std::vector<std::array<uint16_t, 4>> guns;
    std::vector<uint8_t> gun_alpha;
    for (uint32_t v : fixture_values(w, h, 32, 12)) {
        guns.push_back({static_cast<uint16_t>(v), static_cast<uint16_t>(v >> 3), static_cast<uint16_t>(v >> 7),
                        static_cast<uint16_t>(v >> 16)});
        gun_alpha.push_back(static_cast<uint8_t>(v >> 24));
    }
    cases.push_back({"sixty_four_planes", form({bmhd(w, h, 64, 0), chunk("BODY", gun_planes(guns, w, h, 16, 4))}),
                     gun_alpha});
    cases.push_back({"forty_eight_planes", form({bmhd(w, h, 48, 0), chunk("BODY", gun_planes(guns, w, h, 16, 3))}),
                     alpha_where([](size_t) { return false; })});
    // Hold And Modify on 5 planes has no transparent colour.
    ilbm_picture ham = palette_picture;
    ham.colours = fixture_colours(16);
    ham.has_camg = true;
    ham.camg_mode = 0x800;
    cases.push_back({"ham_on_5_planes", with_transparent_colour(make_ilbm(ham), 7),
                     alpha_where([](size_t) { return false; })});

    const bool magick = have("convert") && std::filesystem::exists("/usr/bin/convert");
    for (const alpha_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir + "/" + c.name + ".iff";
        write_file(path, c.file);
        ASSERT_EQ(run_tool(std::string(RASTELLE_EXE) + " '" + path + "'").status, 0);
        std::optional<image> colours = read_bmp(path + ".bmp");
        ASSERT_TRUE(colours);
        tool_run r = run_tool(std::string(RASTELLE_EXE) + " -q --alpha -o '" + dir + "/alpha.bmp' '" + path + "'");
        ASSERT_EQ(r.status, 0) << r.err;
        bytes want;
        for (size_t i = 0; i < c.alpha.size(); ++i) {
            want.insert(want.end(), colours->rgb.begin() + static_cast<std::ptrdiff_t>(3 * i),
                        colours->rgb.begin() + static_cast<std::ptrdiff_t>(3 * i + 3));
            want.push_back(c.alpha[i]);
        }
        r = run_tool("ffmpeg -nostdin -v error -i '" + dir + "/alpha.bmp' -f rawvideo -pix_fmt rgba pipe:1");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, want);
        r = run_tool("ffprobe -v error -show_entries stream=pix_fmt -of csv=p=0 '" + dir + "/alpha.bmp'");
        EXPECT_EQ(std::string(r.out.begin(), r.out.end()), "bgra\n");
        if (!magick) continue;
        r = run_tool("/usr/bin/convert '" + dir + "/alpha.bmp' rgba:-");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, want) << "ImageMagick";
    }
}

// RGB8 and the DEEP layouts ffmpeg reads (RGB, RGBA, BGRA, and RGB or BGR after TVPaint's
// type 17): plain, and (four elements only) in runs that stay within a row and in nibble
// deltas.
TEST_F(other_readers, agree_with_ffmpeg_on_true_colour) {
    std::vector<std::pair<std::string, bytes>> cases;
    for (auto [width, height] : {std::pair{7, 5}, std::pair{64, 30}, std::pair{301, 3}}) {
        std::vector<uint32_t> pixels;
        uint32_t state = static_cast<uint32_t>(width);
        while (std::ssize(pixels) < width * height) {
            state = state * 1664525u + 1013904223u;
            for (uint32_t k = 0; k < 1 + (state >> 29) * (state >> 27 & 3) * 40; ++k) pixels.push_back((state >> 4) & 0xFFFFFF);
        }
        pixels.resize(static_cast<size_t>(width * height));
        cases.push_back({"rgb8_" + std::to_string(width), make_rgbn(width, height, pixels, true)});
    }
    const std::vector<std::vector<std::pair<int, int>>> layouts = {
        {{1, 8}, {2, 8}, {3, 8}}, {{1, 8}, {2, 8}, {3, 8}, {4, 8}}, {{3, 8}, {2, 8}, {1, 8}, {4, 8}},
        {{17, 8}, {1, 8}, {2, 8}, {3, 8}}, {{17, 8}, {3, 8}, {2, 8}, {1, 8}}};
    int n = 0;
    for (const auto& elements : layouts) {
        for (int compression : {0, 1, 5}) {
            // ffmpeg refuses run lengths and deltas over pixels of three elements.
            if (compression != 0 && elements.size() == 3) continue;
            const int width = 19 + 6 * n, height = 4;
            bytes pixels;
            uint32_t state = static_cast<uint32_t>(n);
            const std::vector<int> deltas = deep_deltas();
            for (size_t e = 0; e < elements.size(); ++e) {
                for (int y = 0; y < height; ++y) {
                    int value = 0;
                    for (int x = 0; x < width; ++x) {
                        state = state * 1664525u + 1013904223u;
                        if (x == 0 || state >> 30) value = (value + deltas[1 + (state >> 8) % 15]) & 0xFF;
                        const size_t at = (static_cast<size_t>(y * width + x)) * elements.size() + e;
                        if (pixels.size() <= at) pixels.resize(static_cast<size_t>(width * height) * elements.size());
                        pixels[at] = static_cast<uint8_t>(value);
                    }
                }
            }
            deep_picture p{.width = width, .height = height, .elements = elements, .compression = compression,
                           .pixels = pixels, .rows_apart = true};
            cases.push_back({"deep_" + std::to_string(n++) + "_c" + std::to_string(compression), make_deep(p)});
        }
    }
    for (const auto& [name, file] : cases) {
        SCOPED_TRACE(name);
        std::string bmp = convert(name, file);
        tool_run r = ffmpeg_decode(dir + "/" + name + ".iff");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_bmp(bmp), parse_ppm(r.out));
    }
    std::cout << "compared " << cases.size() << " true colour pictures with ffmpeg's decode\n";
}

// Hold And Modify one plane short of HAM6 or HAM8 (5 and 7 planes): the missing top plane
// reads as zero, so values past the palette set blue. ffmpeg starts each row from palette
// entry 0 and rastelle from black, so entry 0 is black here; ffmpeg widens a HAM8 level by
// repeating its top bits, so the palette's low two bits are zero and those bits of
// ffmpeg's levels are left out of the comparison.
TEST_F(other_readers, agree_with_ffmpeg_on_ham_with_a_plane_missing) {
    int compared = 0;
    for (int planes : {5, 7}) {
        for (int compression : {0, 1}) {
            for (int width : {17, 131}) {
                const int height = width == 131 ? 131 : 6;
                ilbm_picture p{.width = width, .height = height, .planes = planes, .compression = compression,
                               .has_camg = true, .camg_mode = 0x800};
                p.pixels = fixture_values(width, height, planes, static_cast<uint32_t>(width + planes));
                p.colours = fixture_colours(planes == 5 ? 16 : 64);
                p.colours[0] = {};
                for (palette_entry& c : p.colours) {
                    if (planes == 5) continue;
                    c = {static_cast<uint8_t>(c.red & 0xFC), static_cast<uint8_t>(c.green & 0xFC),
                         static_cast<uint8_t>(c.blue & 0xFC)};
                }
                const std::string name = "ham_" + std::to_string(planes) + "_c" + std::to_string(compression) +
                                         "_" + std::to_string(width);
                SCOPED_TRACE(name);
                std::optional<image> ours = read_bmp(convert(name, make_ilbm(p)));
                tool_run r = ffmpeg_decode(dir + "/" + name + ".iff");
                ASSERT_EQ(r.status, 0) << r.err;
                std::optional<image> theirs = parse_ppm(r.out);
                ASSERT_TRUE(ours && theirs);
                if (planes == 7) {
                    for (uint8_t& level : theirs->rgb) level &= 0xFC;
                }
                EXPECT_EQ(ours, theirs);
                ++compared;
            }
        }
    }
    std::cout << "compared " << compared << " HAM pictures of 5 and 7 planes with ffmpeg's decode\n";
}
