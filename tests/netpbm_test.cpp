// Agreement with an independent ILBM reader and writer: netpbm's ilbmtoppm and ppmtoilbm.
// Pictures come from ppmtoilbm (palette, HAM, 24 planes) and from the fixture builder
// (what ppmtoilbm does not write); each is converted by rastelle and by ilbmtoppm and
// compared pixel by pixel.
//
// Not compared, as the two readers differ there on purpose:
// - a byte 0x80 inside a ByteRun1 stream: rastelle ends the picture there, netpbm skips it;
// - a 64-entry CMAP with Extra Half Bright: rastelle halves all 64 entries into 32..95;
// - HAM on 5 or 7 planes: rastelle reads the missing top plane as zero, as the hardware
//   and ffmpeg do (compared with ffmpeg there);
// - 9 to 23 planes with a colour map and values past 255: rastelle shows black, netpbm has
//   no such palette.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "iff/ilbm.h"
#include "ilbm_fixture.h"
#include "true_colour_fixture.h"
#include "test_system.h"
#include "tool_images.h"

using namespace rastelle;

namespace {

bool shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// The pixel values of an ILBM, read back with rastelle's own scan and unpacking: used
// only to tell which HAM pixels select a palette entry.
std::vector<uint32_t> pixel_values(const bytes& file) {
    report said;
    std::optional<chunk_scan> scan = read_chunks(file, said);
    bytes planar(scan ? static_cast<size_t>(scan->header.pic_bytes) : 0);
    if (scan) unpack_body(scan->body, scan->body_size, scan->header, planar, said);
    if (!scan) return {};
    return values_of_planes(planar, scan->header);
}

enum class mode { palette, ham6, ham8, true_colour };

struct compared {
    std::string dir;
    int count = 0;

    // Converts pic.iff with both readers and compares every pixel. HAM widens a level
    // differently: rastelle repeats a HAM6 level (0x0F gives 255) and shifts a HAM8
    // level left two places, where ilbmtoppm keeps the held colour's low bits; both
    // start each row from black. So per channel only the low 4 (HAM6) or 2 (HAM8) bits
    // may differ, and a pixel that selects a palette entry is identical.
    // `palette_off_by` is how far a palette pixel may differ, for ramps that ilbmtoppm
    // rounds down.
    // `reference`, when given, is what ilbmtoppm reads instead: the same picture in a form
    // it knows.
    void check(const bytes& ilbm, mode kind, int planes, int palette_off_by = 0, const bytes& reference = {}) {
        const std::string path = dir + "/pic.iff";
        write_file(path, ilbm);
        std::filesystem::remove(path + ".bmp");
        const std::string theirs = reference.empty() ? path : dir + "/reference.iff";
        if (!reference.empty()) write_file(theirs, reference);
        // ilbmtoppm writes pictures without a colour map at the depth of their values.
        ASSERT_TRUE(shell("ilbmtoppm " + theirs + " > " + dir + "/raw.ppm 2>" + dir + "/err && pamdepth 255 " +
                          dir + "/raw.ppm > " + dir + "/ref.ppm 2>>" + dir + "/err"))
            << std::string(std::istreambuf_iterator<char>(std::ifstream(dir + "/err").rdbuf()), {});
        ASSERT_TRUE(shell(std::string(RASTELLE_EXE) + " " + path + " > /dev/null"));
        std::optional<image> want = read_ppm(dir + "/ref.ppm");
        std::optional<image> got = read_bmp(path + ".bmp");
        ASSERT_TRUE(want && got);
        ASSERT_EQ(got->width, want->width);
        ASSERT_EQ(got->height, want->height);
        int low_bits = kind == mode::ham6 ? 4 : kind == mode::ham8 ? 2 : 0;
        std::vector<uint32_t> values;
        if (low_bits > 0) values = pixel_values(ilbm);
        int wrong = 0;
        for (size_t i = 0; i < want->rgb.size(); ++i) {
            int a = want->rgb[i];
            int b = got->rgb[i];
            bool selects_palette = low_bits > 0 && (values.at(i / 3) >> (planes - 2)) == 0;
            bool ok = (low_bits == 0 || selects_palette) ? std::abs(a - b) <= palette_off_by
                                                         : (a >> low_bits) == (b >> low_bits);
            if (!ok && wrong++ < 5) {
                size_t pixel = i / 3;
                ADD_FAILURE() << "pixel " << pixel % static_cast<size_t>(want->width) << ","
                              << pixel / static_cast<size_t>(want->width) << " channel " << i % 3
                              << ": ilbmtoppm " << a << ", rastelle " << b;
            }
        }
        ++count;
    }
};

// Deterministic sources: gradients, flat areas, noise and stripes. A palette picture of
// n planes draws from 2^n fixed colours.
bytes source_ppm(int width, int height, int pattern, int colours) {
    std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    bytes out(header.begin(), header.end());
    uint32_t state = static_cast<uint32_t>(width * 7919 + height * 31 + pattern);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            uint32_t r = 0, g = 0, b = 0;
            switch (pattern % 4) {
                case 0: r = static_cast<uint32_t>(x * 255 / std::max(1, width - 1));
                        g = static_cast<uint32_t>(y * 255 / std::max(1, height - 1));
                        b = (r + g) / 2; break;
                case 1: r = static_cast<uint32_t>((x / 5) * 60 % 256);
                        g = static_cast<uint32_t>((y / 3) * 90 % 256);
                        b = 128; break;
                case 2: r = state >> 24; g = (state >> 16) & 0xFF; b = (state >> 8) & 0xFF; break;
                default: r = g = b = ((x + y) / 2) % 2 ? 230 : 20;
                         if (x % 3 == 0) b = 255; break;
            }
            if (colours > 0) {
                // Index into a fixed map of distinct colours.
                uint32_t index = (r * 7 + g * 13 + b) % static_cast<uint32_t>(colours);
                r = index * 97 % 256;
                g = index * 53 % 256 ^ 0x40;
                b = index;
            }
            out.insert(out.end(), {static_cast<uint8_t>(r), static_cast<uint8_t>(g),
                                   static_cast<uint8_t>(b)});
        }
    }
    return out;
}

class netpbm : public testing::Test {
  protected:
    void SetUp() override {
        if (!posix_shell) GTEST_SKIP() << "netpbm runs on Linux build machines, not under Windows";
        if (!have("ppmtoilbm") || !have("ilbmtoppm")) {
            GTEST_SKIP() << "netpbm (ppmtoilbm, ilbmtoppm) is not installed";
        }
        run.dir = fresh_dir("rastelle_netpbm");
        ASSERT_FALSE(run.dir.empty());
    }
    void TearDown() override {
        if (!run.dir.empty()) std::filesystem::remove_all(run.dir);
    }
    compared run;
};

}  // namespace

TEST_F(netpbm, agrees_on_pictures_ppmtoilbm_writes) {
    struct kind {
        mode m;
        int planes;
        std::string options;
    };
    std::vector<kind> kinds;
    for (int planes = 1; planes <= 8; ++planes) {
        kinds.push_back({mode::palette, planes,
                         "-maxplanes 8 -fixplanes " + std::to_string(planes)});
    }
    kinds.push_back({mode::ham6, 6, "-ham6"});
    kinds.push_back({mode::ham8, 8, "-ham8"});
    kinds.push_back({mode::true_colour, 24, "-24force"});

    const int widths[] = {1, 7, 9, 16, 17, 33, 321};
    const int heights[] = {1, 2, 5, 13};
    int n = 0;
    for (const kind& k : kinds) {
        for (const char* packing : {"-compress", "-nocompress"}) {
            for (int width : widths) {
                int height = heights[n % 4];
                int pattern = n++;
                SCOPED_TRACE(k.options + " " + packing + " " + std::to_string(width) + "x" +
                             std::to_string(height) + " pattern " + std::to_string(pattern % 4));
                int colours = k.m == mode::palette ? 1 << k.planes : 0;
                write_file(run.dir + "/src.ppm", source_ppm(width, height, pattern, colours));
                ASSERT_TRUE(shell("ppmtoilbm " + k.options + " " + packing + " " + run.dir +
                                  "/src.ppm > " + run.dir + "/made.iff 2>/dev/null"));
                run.check(read_all(run.dir + "/made.iff"), k.m, k.planes);
            }
        }
    }
    std::cout << "compared " << run.count << " pictures written by ppmtoilbm\n";
}

TEST_F(netpbm, agrees_on_pictures_ppmtoilbm_does_not_write) {
    auto values = [](int width, int height, int bits) {
        std::vector<uint32_t> out;
        for (int i = 0; i < width * height; ++i) {
            out.push_back(static_cast<uint32_t>(i * 2654435761u >> 7) & ((1u << bits) - 1));
        }
        return out;
    };
    auto colours = [](int count) {
        std::vector<palette_entry> out;
        for (int i = 0; i < count; ++i) {
            out.push_back({static_cast<uint8_t>(i * 41 + 3), static_cast<uint8_t>(255 - i * 7),
                           static_cast<uint8_t>(i * 67 % 256)});
        }
        return out;
    };

    // Extra Half Bright with a 32-entry map, CAMG before and after CMAP, both packings.
    for (bool camg_first : {true, false}) {
        for (int compression : {0, 1}) {
            ilbm_picture p{.width = 41, .height = 7, .planes = 6, .compression = compression,
                           .has_camg = true, .camg_mode = 0x80, .camg_first = camg_first};
            p.pixels = values(41, 7, 6);
            p.colours = colours(32);
            SCOPED_TRACE("EHB camg_first " + std::to_string(camg_first));
            run.check(make_ilbm(p), mode::palette, 6);
        }
    }
    // A mask plane after each row's planes, plain and packed.
    for (int compression : {0, 1}) {
        for (int width : {9, 30}) {
            ilbm_picture p{.width = width, .height = 6, .planes = 4, .compression = compression,
                           .masking = 1};
            p.pixels = values(width, 6, 4);
            p.colours = colours(16);
            SCOPED_TRACE("mask width " + std::to_string(width));
            run.check(make_ilbm(p), mode::palette, 4);
        }
    }
    // Odd-sized CMAP and unknown chunks followed by pad bytes; several CMAP chunks, the
    // last one complete.
    std::vector<uint32_t> pixels = values(19, 5, 3);
    bytes body = byterun1(planar_rows(pixels, 19, 5, 3), 4);
    bytes map = cmap(colours(8));
    bytes odd_map_data(map.begin() + 8, map.end());
    odd_map_data.push_back(0x77);  // 25 bytes: eight colours and a stray byte
    run.check(form({chunk("ANNO", {'o', 'd', 'd'}), bmhd(19, 5, 3, 1),
                    chunk("CMAP", odd_map_data), chunk("AUTH", {'x'}), chunk("BODY", body)}),
              mode::palette, 3);
    run.check(form({bmhd(19, 5, 3, 1), cmap(colours(3)), chunk("XTRA", bytes(5, 1)),
                    cmap(colours(8)), chunk("BODY", body)}),
              mode::palette, 3);
    std::cout << "compared " << run.count << " pictures made by the fixture builder\n";
}

// SHAM, CTBL and PCHG: every row drawn with its own palette. Not compared here, as
// ilbmtoppm is wrong there: a negative PCHG StartLine, and Extra Half Bright under PCHG
// (the unit tests pin both).
TEST_F(netpbm, agrees_on_per_line_palettes) {
    uint32_t state = 5;
    auto next = [&state](uint32_t below) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % below;
    };
    auto register_lines = [&](int count) {
        std::vector<std::vector<uint16_t>> lines(static_cast<size_t>(count));
        for (auto& line : lines) {
            for (int r = 0; r < 16; ++r) line.push_back(static_cast<uint16_t>(next(0x1000)));
        }
        return lines;
    };
    auto picture = [&](int width, int height, int planes, uint32_t mode) {
        ilbm_picture p{.width = width, .height = height, .planes = planes, .compression = 1,
                       .has_camg = mode != 0, .camg_mode = mode};
        for (int i = 0; i < width * height; ++i) p.pixels.push_back(next(1u << planes));
        // ilbmtoppm wants an entry for every value a pixel takes.
        for (int i = 0; i < ((mode & 0x800) ? 16 : 1 << planes); ++i) {
            p.colours.push_back({static_cast<uint8_t>(next(256)), static_cast<uint8_t>(next(256)),
                                 static_cast<uint8_t>(next(256))});
        }
        return p;
    };
    auto changes = [&](int lines, int registers, bool big) {
        std::vector<pchg_line> out;
        for (int line = 0; line < lines; ++line) {
            if (next(3) == 0) continue;
            pchg_line l{.line = line, .changes = {}};
            for (int k = 0, n = 1 + static_cast<int>(next(4)); k < n; ++k) {
                l.changes.push_back({static_cast<int>(next(static_cast<uint32_t>(registers))),
                                     big ? next(0x1000000) : next(0x1000)});
            }
            out.push_back(l);
        }
        return out;
    };

    struct kind {
        std::string name;
        ilbm_picture p;
        mode m;
    };
    std::vector<kind> kinds;
    const uint32_t ham = 0x800, lace = 0x4;
    for (int width : {17, 64, 70}) {
        ilbm_picture p = picture(width, 9, 6, ham);
        p.extra = {sham(register_lines(9))};
        kinds.push_back({"sham one line a row", p, mode::ham6});
        p = picture(width, 10, 6, ham | lace);
        p.extra = {sham(register_lines(5))};
        kinds.push_back({"sham interlaced, one line for two rows", p, mode::ham6});
        p = picture(width, 10, 6, ham | lace);
        p.extra = {sham(register_lines(7))};
        kinds.push_back({"sham interlaced, fewer lines than rows", p, mode::ham6});
        p = picture(width, 9, 6, ham);
        p.extra = {sham(register_lines(4))};
        kinds.push_back({"sham with fewer lines than rows", p, mode::ham6});
        p = picture(width, 8, 6, ham);
        p.extra = {ctbl(register_lines(8))};
        kinds.push_back({"ctbl ham6", p, mode::ham6});
        p = picture(width, 8, 5, 0);
        p.extra = {ctbl(register_lines(6))};
        kinds.push_back({"ctbl 5 planes", p, mode::palette});
        for (bool big : {false, true}) {
            for (int start : {0, 3}) {
                const std::string what = std::string(big ? "big" : "small") + " start " +
                                         std::to_string(start);
                p = picture(width, 12, 4, 0);
                p.extra = {pchg(big, start, 9, changes(9, 16, big))};
                kinds.push_back({"pchg palette " + what, p, mode::palette});
                p = picture(width, 12, 6, ham);
                p.extra = {pchg(big, start, 12, changes(12, 16, big))};
                kinds.push_back({"pchg ham6 " + what, p, mode::ham6});
                p = picture(width, 7, 8, 0);
                p.extra = {pchg(big, start, 7, changes(7, big ? 256 : 32, big))};
                kinds.push_back({"pchg 8 planes " + what, p, mode::palette});
            }
        }
    }
    for (const kind& k : kinds) {
        SCOPED_TRACE(k.name + " width " + std::to_string(k.p.width));
        run.check(make_ilbm(k.p), k.m, k.p.planes);
    }
    std::cout << "compared " << run.count << " pictures with per-line palettes\n";
}

// Pictures without a CMAP: grey ramps from black to white over the values the display
// mode indexes, and 9 to 21 planes read directly (red, green and blue from equal shares
// of the planes when their count is a multiple of 3, grey levels otherwise).
TEST_F(netpbm, agrees_without_a_colour_map) {
    struct kind {
        int planes;
        uint32_t camg;
        mode m;
    };
    std::vector<kind> kinds;
    for (int planes = 1; planes <= 16; ++planes) kinds.push_back({planes, 0, mode::palette});
    for (int planes : {18, 21}) kinds.push_back({planes, 0, mode::palette});
    kinds.push_back({6, 0x800, mode::ham6});
    kinds.push_back({8, 0x800, mode::ham8});
    int n = 0;
    for (const kind& k : kinds) {
        for (int compression : {0, 1}) {
            const int width = 5 + 7 * (n++ % 5);
            ilbm_picture p{.width = width, .height = 4, .planes = k.planes, .compression = compression,
                           .has_camg = k.camg != 0, .camg_mode = k.camg};
            p.pixels = fixture_values(width, 4, k.planes, static_cast<uint32_t>(n));
            SCOPED_TRACE(std::to_string(k.planes) + " planes, camg " + std::to_string(k.camg));
            // ilbmtoppm rounds HAM8's 64 base levels down; they are round(k x 255 / 63).
            run.check(make_ilbm(p), k.m, k.planes, k.m == mode::ham8 ? 1 : 0);
        }
    }
    std::cout << "compared " << run.count << " pictures without a colour map\n";
}

// Huffman-packed PCHG chunks, from this suite's own encoder: ilbmtoppm must draw each as
// rastelle does, and each must draw as the same picture with the changes uncompressed.
TEST_F(netpbm, agrees_on_huffman_packed_palette_changes) {
    uint32_t state = 11;
    auto next = [&state](uint32_t below) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % below;
    };
    for (bool big : {false, true}) {
        for (int planes : {4, 8}) {
            for (int width : {17, 70}) {
                ilbm_picture p{.width = width, .height = 12, .planes = planes, .compression = 1};
                for (int i = 0; i < width * 12; ++i) p.pixels.push_back(next(1u << planes));
                for (int i = 0; i < (1 << planes); ++i) {
                    p.colours.push_back({static_cast<uint8_t>(next(256)), static_cast<uint8_t>(next(256)),
                                         static_cast<uint8_t>(next(256))});
                }
                std::vector<pchg_line> lines;
                for (int line = 0; line < 12; ++line) {
                    if (next(3) == 0) continue;
                    pchg_line l{.line = line, .changes = {}};
                    for (int k = 0, n = 1 + static_cast<int>(next(4)); k < n; ++k) {
                        l.changes.push_back({static_cast<int>(next(big ? 256u : 32u) % (1u << planes)),
                                             big ? next(0x1000000) : next(0x1000)});
                    }
                    lines.push_back(l);
                }
                SCOPED_TRACE(std::string(big ? "big" : "small") + " " + std::to_string(planes) + " planes");
                p.extra = {pchg_huffman(big, 0, 12, lines)};
                run.check(make_ilbm(p), mode::palette, planes);
                const bytes packed_bmp = read_all(run.dir + "/pic.iff.bmp");
                p.extra = {pchg(big, 0, 12, lines)};
                run.check(make_ilbm(p), mode::palette, planes);
                EXPECT_EQ(read_all(run.dir + "/pic.iff.bmp"), packed_bmp);
            }
        }
    }
    std::cout << "compared " << run.count << " pictures with Huffman-packed and plain changes\n";
}

// FORM RGBN: 4-bit guns widened x17 by both readers; inline, byte and word counts, runs
// across rows, odd widths.
TEST_F(netpbm, agrees_on_rgbn) {
    for (auto [width, height] : {std::pair{7, 5}, std::pair{33, 20}, std::pair{300, 7}}) {
        std::vector<uint32_t> pixels;
        uint32_t state = static_cast<uint32_t>(width);
        const int lengths[] = {1, 2, 7, 8, 100, 255, 256, 700};
        while (std::ssize(pixels) < width * height) {
            state = state * 1664525u + 1013904223u;
            for (int k = 0; k < lengths[state >> 29]; ++k) pixels.push_back((state >> 4) & 0x1F0F0F0);
        }
        pixels.resize(static_cast<size_t>(width * height));
        SCOPED_TRACE(width);
        run.check(make_rgbn(width, height, pixels, false), mode::true_colour, 13);
    }
    std::cout << "compared " << run.count << " RGBN pictures\n";
}

// Deep ILBMs of 27 to 48 planes, a multiple of 3, and 64 planes: planes / 3 bits a gun
// (16 for 64 planes, whose last 16 are alpha), red in the lowest planes. Rastelle shows
// the top 8 bits of each gun; pamdepth rounds ilbmtoppm's full-range levels to 8 bits,
// so a level may differ by one. ilbmtoppm refuses 64 planes: its colours are compared
// with ilbmtoppm's decode of the same picture without the alpha planes (the alpha itself
// is checked with --alpha in the ffmpeg tests).
TEST_F(netpbm, agrees_on_deep_planes) {
    uint32_t state = 3;
    for (int planes : {27, 36, 45, 48, 64}) {
        const int bits = planes == 64 ? 16 : planes / 3;
        const int guns = planes == 64 ? 4 : 3;
        for (int compression : {0, 1}) {
            for (int width : {9, 40}) {
                const int height = 5;
                std::vector<std::array<uint16_t, 4>> pixels;
                for (int i = 0; i < width * height; ++i) {
                    std::array<uint16_t, 4> p{};
                    for (uint16_t& gun : p) {
                        state = state * 1664525u + 1013904223u;
                        gun = static_cast<uint16_t>((state >> 8) & ((1u << bits) - 1));
                    }
                    pixels.push_back(p);
                }
                auto file = [&](int gun_count) {
                    const bytes raw = gun_planes(pixels, width, height, bits, gun_count);
                    const bytes body = compression ? byterun1(raw, static_cast<size_t>(needed(width))) : raw;
                    return form({bmhd(width, height, bits * gun_count, compression), chunk("BODY", body)});
                };
                SCOPED_TRACE(std::to_string(planes) + " planes, width " + std::to_string(width) +
                             ", compression " + std::to_string(compression));
                run.check(file(guns), mode::true_colour, planes, 1, guns == 4 ? file(3) : bytes{});
            }
        }
    }
    std::cout << "compared " << run.count << " deep pictures\n";
}

// A CMYK chunk (cyan, magenta, yellow and black ink a colour) is the palette of a picture
// without a CMAP; with one, the CMAP holds.
TEST_F(netpbm, agrees_on_cmyk_palettes) {
    uint32_t state = 17;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<uint8_t>(state >> 24);
    };
    for (int planes : {4, 8}) {
        for (bool with_cmap : {false, true}) {
            for (int compression : {0, 1}) {
                ilbm_picture p{.width = 37, .height = 9, .planes = planes, .compression = compression};
                p.pixels = fixture_values(37, 9, planes, static_cast<uint32_t>(planes + compression));
                bytes inks;
                for (int i = 0; i < 4 << planes; ++i) inks.push_back(next());
                // No ink, full ink and full black among them.
                const bytes corners = {0, 0, 0, 0, 255, 255, 255, 0, 0, 0, 0, 255, 255, 0, 0, 0};
                std::copy(corners.begin(), corners.end(), inks.begin());
                p.extra = {chunk("CMYK", inks)};
                if (with_cmap) p.colours = fixture_colours(1 << planes);
                SCOPED_TRACE(std::to_string(planes) + " planes, CMAP " + std::to_string(with_cmap));
                run.check(make_ilbm(p), mode::palette, planes);
            }
        }
    }
    std::cout << "compared " << run.count << " pictures with CMYK palettes\n";
}
