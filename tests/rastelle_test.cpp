// Runs the built program on files in a temporary folder: console, status and BMP bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "cli/bmp.h"
#include "program_folder.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

using run_result = command_result;

run_result run(const std::string& command) { return run_command(command); }

bool exists(const std::string& path) { return std::filesystem::exists(path); }

// A final newline adds no empty last line, while blank lines in the middle are kept: "a\n\nb\n"
// gives "a", "" and "b". Text without a final newline still gives its last piece, which the checks
// on line counts depend on.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

class end_to_end : public program_folder {};

// What a viewer should show, worked out pixel by pixel from the picture's description.
struct colour {
    uint8_t red = 0, green = 0, blue = 0;
};

// Works from the unpacked pixel values and the palette alone, so compression, masking and chunk
// order have no influence on the result. Palette entries the picture does not define stay black.
std::vector<colour> expected_pixels(const ilbm_picture& p) {
    std::array<colour, 256> map{};
    for (size_t i = 0; i < p.colours.size() && i < 256; ++i) {
        map[i] = {p.colours[i].red, p.colours[i].green, p.colours[i].blue};
    }
    // Entries 32 to 63 become halves of entries 0 to 31, rounded down, so 255 turns into 127. This
    // has to follow the palette copy, since it reads the copied colours and overwrites whatever
    // stood in the upper entries.
    if (p.has_camg && (p.camg_mode & 0x80)) {
        for (size_t i = 0; i < 32; ++i) {
            map[32 + i] = {static_cast<uint8_t>(map[i].red / 2),
                           static_cast<uint8_t>(map[i].green / 2),
                           static_cast<uint8_t>(map[i].blue / 2)};
        }
    }
    // The mode bit alone is not enough: other plane counts and chunky pictures use their values as
    // plain palette indexes.
    bool ham = p.has_camg && (p.camg_mode & 0x800) && (p.planes == 6 || p.planes == 8) &&
               p.kind != picture_kind::pbm;
    std::vector<colour> out;
    for (int y = 0; y < p.height; ++y) {
        // Starts as black on every row, so a modify code in the first column changes black and not
        // the last pixel of the row above.
        colour held;
        for (int x = 0; x < p.width; ++x) {
            uint32_t v = p.pixels[static_cast<size_t>(y * p.width + x)];
            colour c;
            if (p.planes >= 24) {
                // Red sits in the lowest byte: 0x030201 gives red 1, green 2, blue 3. With 32
                // planes the top byte is ignored.
                c = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                     static_cast<uint8_t>(v >> 16)};
            } else if (v > 255) {
                // Nine planes reach values up to 511, but the map holds 256 colours. The test for
                // this must come before the lookup, which would otherwise read past the array.
                c = {};
            } else if (!ham) {
                c = map[v];
            } else {
                // The top two bits pick the action and the rest is the level. With 6 planes, v =
                // 37 has shift 4, code 2 and level 5, so red becomes 85 while green and blue are
                // held. The factor 17 spreads 0..15 over 0..255; with 8 planes the factor 4 takes
                // 63 to 252.
                int shift = p.planes - 2;
                uint32_t level = v & ((1u << shift) - 1);
                auto k = static_cast<uint8_t>(p.planes == 6 ? level * 17 : level * 4);
                c = held;
                switch (v >> shift) {
                    case 0: c = map[v]; break;
                    case 1: c.blue = k; break;
                    case 2: c.red = k; break;
                    default: c.green = k; break;
                }
            }
            held = c;
            out.push_back(c);
        }
    }
    return out;
}

// The size assertion guards the raw pointer reads below against a short file. When it fails it
// returns from this helper only, and the calling test goes on with its next step.
void expect_bmp(const bytes& file, const ilbm_picture& p) {
    const int64_t stride = byte_width(p.width);
    ASSERT_EQ(std::ssize(file), bmp_headers_bytes + stride * p.height);
    auto headers = bmp_headers({.width = p.width, .height = p.height});
    EXPECT_TRUE(std::equal(headers.begin(), headers.end(), file.begin()));
    std::vector<colour> want = expected_pixels(p);
    int wrong = 0;
    for (int y = 0; y < p.height; ++y) {
        // BMP rows run from the bottom up, so picture row 0 is the last one in the file: with 4
        // rows of 24 bytes it starts 72 bytes after the headers.
        const uint8_t* row = file.data() + bmp_headers_bytes + (p.height - 1 - y) * stride;
        for (int x = 0; x < p.width; ++x) {
            colour c = want[static_cast<size_t>(y * p.width + x)];
            const uint8_t* got = row + 3 * x;
            // Bytes are stored blue, green, red. The counter comes last in the condition, so it
            // moves only on a mismatch: it counts every wrong pixel, while just the first five are
            // printed.
            if ((got[0] != c.blue || got[1] != c.green || got[2] != c.red) && wrong++ < 5) {
                ADD_FAILURE() << "pixel " << x << "," << y;
            }
        }
        // Padding must be zero: 9 pixels fill 27 bytes of a 28-byte row, which leaves one byte to
        // check.
        for (int64_t k = 3 * p.width; k < stride; ++k) EXPECT_EQ(row[k], 0);
    }
    EXPECT_EQ(wrong, 0);
}

// A generator with a fixed seed, so a given picture is the same in every run. Unsigned arithmetic
// makes the wraparound well defined. The low 8 bits of the state are dropped, which leaves 24 bits
// a value; a request for 32 bits skips the mask because shifting a 32-bit one by 32 is undefined.
std::vector<uint32_t> noise(int width, int height, int bits, uint32_t seed) {
    std::vector<uint32_t> values;
    uint32_t state = seed * 2654435761u + 1;
    for (int i = 0; i < width * height; ++i) {
        state = state * 1664525u + 1013904223u;
        uint32_t v = state >> 8;
        values.push_back(bits >= 32 ? v : v & ((1u << bits) - 1));
    }
    return values;
}

// The casts wrap modulo 256: entry 5 is red 272 - 256 = 16, green 245, blue 200. As 53 is odd, no
// two of up to 256 entries share a red value, so a wrong index shows up as a wrong colour.
std::vector<palette_entry> colours_for(int count) {
    std::vector<palette_entry> out;
    for (int i = 0; i < count; ++i) {
        out.push_back({static_cast<uint8_t>(i * 53 + 7), static_cast<uint8_t>(i * 29 + 100),
                       static_cast<uint8_t>(255 - i * 11)});
    }
    return out;
}

// The palette size is given apart from the plane count because some modes have fewer colours than
// pixel values: 6 planes go with 32 colours for half bright and 16 for hold and modify. From 24
// planes on there is no palette and colour_bits is ignored. Callers set the CAMG and masking
// fields themselves.
ilbm_picture picture(int width, int height, int planes, int compression, int colour_bits) {
    ilbm_picture p{.width = width, .height = height, .planes = planes,
                   .compression = compression};
    p.pixels = noise(width, height, planes, static_cast<uint32_t>(width * 31 + planes));
    if (planes < 24) p.colours = colours_for(1 << colour_bits);
    return p;
}

}  // namespace

TEST_F(end_to_end, every_kind_of_picture) {
    struct kind {
        const char* name;
        ilbm_picture p;
    };
    std::vector<kind> kinds;
    const int widths[] = {1, 7, 9, 16, 17, 33, 100, 321};
    for (int planes = 1; planes <= 8; ++planes) {
        for (int compression : {0, 1}) {
            // The index runs from 1 to 9 before the remainder, so all eight widths are used. They
            // lie on and around the 16-pixel word boundary and need different amounts of BMP row
            // padding.
            int width = widths[(planes + compression) % 8];
            kinds.push_back({"palette", picture(width, 5, planes, compression, planes)});
        }
    }
    // The expected pixels do not depend on camg_first, so both settings must convert to the same
    // image.
    for (bool camg_first : {true, false}) {
        ilbm_picture p = picture(37, 4, 6, 1, 5);
        p.has_camg = true;
        p.camg_mode = 0x80;
        p.camg_first = camg_first;
        kinds.push_back({"extra half bright", p});
    }
    for (int planes : {6, 8}) {
        for (int compression : {0, 1}) {
            // Two of the planes carry the action code, which leaves 4 or 6 bits for a palette
            // index: 16 or 64 colours.
            ilbm_picture p = picture(50, 6, planes, compression, planes - 2);
            p.has_camg = true;
            p.camg_mode = 0x800;
            kinds.push_back({"hold and modify", p});
        }
    }
    for (int planes : {24, 32}) {
        for (int compression : {0, 1}) {
            kinds.push_back({"true colour", picture(19, 3, planes, compression, 0)});
        }
    }
    for (int compression : {0, 1}) {
        ilbm_picture p = picture(23, 4, 3, compression, 3);
        p.masking = 1;
        kinds.push_back({"mask plane", p});
    }
    kinds.push_back({"nine planes", picture(12, 2, 9, 1, 8)});
    // Input, planar data and image all over 2 MiB: the buffers big pictures get.
    kinds.push_back({"big true colour", picture(1000, 700, 24, 0, 0)});
    kinds.push_back({"big palette", picture(3000, 700, 8, 1, 8)});

    int n = 0;
    for (const kind& k : kinds) {
        SCOPED_TRACE(std::string(k.name) + " " + std::to_string(k.p.width) + "x" +
                     std::to_string(k.p.height) + "x" + std::to_string(k.p.planes) + " c" +
                     std::to_string(k.p.compression));
        std::string path = put("pic" + std::to_string(n++) + ".iff", make_ilbm(k.p));
        run_result r = run_rastelle(path);
        EXPECT_EQ(r.status, 0);
        // On success nothing follows "Saving...", not even a newline.
        EXPECT_TRUE(r.out.ends_with("Saving as  " + path + ".bmp ...\nSaving...")) << r.out;
        expect_bmp(read_all(path + ".bmp"), k.p);
    }
}

TEST_F(end_to_end, vertical_runs_of_every_kind) {
    struct kind {
        const char* name;
        ilbm_picture p;
    };
    std::vector<kind> kinds;
    // As Deluxe Paint on the Atari ST writes it: 320 x 200, 4 planes, no CAMG.
    kinds.push_back({"atari", picture(320, 200, 4, 2, 4)});
    for (int planes : {1, 5, 8}) kinds.push_back({"palette", picture(33, 7, planes, 2, planes)});
    ilbm_picture ehb = picture(37, 4, 6, 2, 5);
    ehb.has_camg = true;
    ehb.camg_mode = 0x80;
    kinds.push_back({"extra half bright", ehb});
    for (int planes : {6, 8}) {
        ilbm_picture p = picture(50, 6, planes, 2, planes - 2);
        p.has_camg = true;
        p.camg_mode = 0x800;
        kinds.push_back({"hold and modify", p});
    }
    for (int planes : {24, 32}) kinds.push_back({"true colour", picture(19, 3, planes, 2, 0)});
    ilbm_picture masked = picture(23, 4, 3, 2, 3);
    masked.masking = 1;
    kinds.push_back({"mask plane", masked});
    int n = 0;
    for (const kind& k : kinds) {
        SCOPED_TRACE(std::string(k.name) + " " + std::to_string(k.p.planes));
        std::string path = put("vdat" + std::to_string(n++) + ".iff", make_ilbm(k.p));
        run_result r = run_rastelle(path);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        // The mask plane is not part of the reported count: the masked picture is 23 pixels wide,
        // so 4 bytes x 4 rows x 3 planes = 48.
        const int64_t pic_bytes = k.p.height * needed(k.p.width) * k.p.planes;
        EXPECT_NE(r.out.find("Decompressing!\nUncompressed bytes  " + std::to_string(pic_bytes) +
                             "  should be near  " + std::to_string(pic_bytes) + "\nSaving as"),
                  std::string::npos)
            << r.out;
        expect_bmp(read_all(path + ".bmp"), k.p);
    }
}

TEST_F(end_to_end, chunky_contiguous_and_animated_pictures) {
    std::vector<std::pair<std::string, ilbm_picture>> kinds;
    // Chunky pixels ignore HAM, and hold a byte a pixel even with fewer planes.
    ilbm_picture chunky = picture(33, 5, 6, 1, 6);
    chunky.kind = picture_kind::pbm;
    chunky.has_camg = true;
    chunky.camg_mode = 0x800;
    kinds.push_back({"pbm", chunky});
    for (int planes : {6, 24}) {
        // For 24 planes the last argument comes to 22, but it has no effect because picture()
        // builds a palette only below 24 planes.
        ilbm_picture planes_first = picture(70, 4, planes, 1, planes - 2);
        planes_first.kind = picture_kind::acbm;
        planes_first.has_camg = planes == 6;
        planes_first.camg_mode = 0x800;
        kinds.push_back({"acbm", planes_first});
    }
    for (const auto& [name, p] : kinds) {
        SCOPED_TRACE(name);
        std::string path = put(name + ".iff", make_ilbm(p));
        EXPECT_EQ(run_rastelle(path).status, 0);
        expect_bmp(read_all(path + ".bmp"), p);
    }

    // A packed odd-width PBM whose pad bytes are runs of their own: the BODY is one
    // stream of even rows, so the pad bytes shift nothing.
    ilbm_picture odd = picture(9, 3, 8, 1, 8);
    odd.kind = picture_kind::pbm;
    bytes body;
    for (int y = 0; y < 3; ++y) {
        // A control byte of 8 announces nine literal bytes, the row's pixels. The pair 0x00, 0xEE
        // that follows is a one-byte literal holding the pad, so a row unpacks to ten bytes. The
        // pad is not zero, so taking it for a pixel would shift the following rows visibly.
        body.push_back(8);
        for (int x = 0; x < 9; ++x) body.push_back(static_cast<uint8_t>(odd.pixels[static_cast<size_t>(y * 9 + x)]));
        body = body + bytes{0x00, 0xEE};
    }
    std::string path = put("odd.iff", group("FORM", "PBM ", {bmhd(9, 3, 8, 1), cmap(odd.colours),
                                                             chunk("BODY", body)}));
    EXPECT_EQ(run_rastelle(path).status, 0);
    expect_bmp(read_all(path + ".bmp"), odd);

    ilbm_picture frame = picture(40, 6, 5, 1, 5);
    path = put("anim.iff", make_anim(frame));
    run_result r = run_rastelle(path);
    EXPECT_EQ(r.status, 0);
    expect_bmp(read_all(path + ".bmp"), frame);
}

TEST_F(end_to_end, per_line_palettes_change_rows_from_their_line_on) {
    // Extra Half Bright, with palette changes from StartLine -1: line 0 sets the palette
    // row 0 starts with, line 2 shows from row 1 on, halves included.
    ilbm_picture p = picture(8, 4, 6, 1, 5);
    // Value 35 is the half-bright partner of colour 3 (32 + 3), so changing that one entry must
    // alter both the even and the odd columns.
    for (size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = i % 2 ? 35 : 3;
    p.has_camg = true;
    p.camg_mode = 0x80;
    p.extra = {pchg(false, -1, 3, {{.line = 0, .changes = {{3, 0xF00}}},
                                   {.line = 2, .changes = {{3, 0x0F0}}}})};
    std::string path = put("pchg.iff", make_ilbm(p));
    run_result r = run_rastelle(path);
    EXPECT_EQ(r.status, 0);
    // The chunk is reported as one the report does not read; its effect is in the pixels.
    EXPECT_NE(r.out.find("Unknown Chunk!  PCHG\n"), std::string::npos);
    bytes bmp = read_all(path + ".bmp");
    // Must hold before the lambda below is used, since it slices the file by fixed offsets.
    ASSERT_EQ(bmp.size(), 54u + 24u * 4u);
    auto row = [&](int y) {
        // Finds row y counting from the bottom, at 24 bytes a row, and returns its first two
        // pixels: one of colour 3 and one of its half.
        auto at = bmp.begin() + 54 + (3 - y) * 24;
        return bytes(at, at + 6);
    };
    // In blue, green, red order: 0xF00 widens to red 255, and its half is 127.
    EXPECT_EQ(row(0), (bytes{0, 0, 255, 0, 0, 127}));
    for (int y : {1, 2, 3}) EXPECT_EQ(row(y), (bytes{0, 255, 0, 0, 127, 0})) << y;
}

TEST_F(end_to_end, a_path_beyond_ascii_converts) {
    ilbm_picture p = picture(12, 3, 4, 1, 4);
    const std::string path = dir + "/Bild \xC3\xA4\xC3\x9F \xE7\x94\xBB \xF0\x9F\x8E\xA8.iff";
    write_file(path, make_ilbm(p));
    // The quotes are needed because the name contains blanks. Its other characters take two, three
    // and four bytes in UTF-8.
    run_result r = run_rastelle("\"" + path + "\"");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(r.out.ends_with("Saving as  " + path + ".bmp ...\nSaving...")) << r.out;
    expect_bmp(read_all(path + ".bmp"), p);
}

TEST_F(end_to_end, unknown_and_odd_sized_chunks_are_skipped) {
    ilbm_picture p = picture(10, 3, 2, 1, 2);
    bytes packed = byterun1(planar_rows(p.pixels, 10, 3, 2), 2);
    // The odd sizes matter: IFF follows such a chunk with a pad byte that its size does not count.
    // A reader that missed the pad after the 3-byte ANNO or the 5-byte CRNG would look for the
    // next header one byte early. The last ANNO shows that data after BODY does no harm.
    bytes file = form({chunk("ANNO", {'o', 'd', 'd'}), bmhd(10, 3, 2, 1), chunk("DPI ", {1, 2, 3, 4}),
                       cmap(p.colours), chunk("CRNG", bytes(5, 9)), chunk("BODY", packed),
                       chunk("ANNO", {'a', 'f', 't', 'e', 'r'})});
    std::string path = put("chunks.iff", file);
    run_result r = run_rastelle(path);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Unknown Chunk!  CRNG\n--> Size  :  5\nLoading BODY\n"), std::string::npos);
    expect_bmp(read_all(path + ".bmp"), p);
}

TEST_F(end_to_end, the_road_of_a_typical_picture) {
    ilbm_picture p = picture(320, 256, 5, 1, 5);
    p.has_camg = true;
    p.camg_mode = 0;
    bytes file = make_ilbm(p);
    std::string path = put("pic.iff", file);
    // Packed here a second time so that the size reported for BODY can be checked exactly; a row
    // of one plane is 320 / 8 = 40 bytes.
    int64_t body_size = std::ssize(byterun1(planar_rows(p.pixels, 320, 256, 5), 40));
    run_result r = run_rastelle(path);
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> got = split_lines(r.out);
    // One banner line plus the 18 listed below. The assertion also makes got[0] and got.begin() +
    // 1 valid.
    ASSERT_EQ(got.size(), 19u);
    // Only the start of the banner is fixed; the rest of that line may change freely.
    EXPECT_TRUE(got[0].starts_with("Rastelle "));
    std::vector<std::string> want = {
        std::string(57, '-'), "Loading Bitmap Header", "--> Size  :  20",
        "--> Dimensions  :  320  x  256  x  5", "--> Compression  :  1", "--> Mask  :  0",
        "--> Pic Bytes  :  51200", "Loading Colour Map", "--> Size  :  96", "--> Colours  :  32",
        "Loading CAMG", "--> Size  :  4", "Loading BODY",
        "--> Size  :  " + std::to_string(body_size), "Decompressing!",
        "Uncompressed bytes  51200  should be near  51200", "Saving as  " + path + ".bmp ...",
        "Saving..."};
    std::vector<std::string> rest(got.begin() + 1, got.end());
    EXPECT_EQ(rest, want);
    EXPECT_FALSE(r.out.ends_with("\n"));
    bytes bmp = read_all(path + ".bmp");
    EXPECT_EQ(bmp.size(), 54u + 960u * 256u);
    expect_bmp(bmp, p);
}

TEST_F(end_to_end, reads_a_picture_from_a_pipe) {
#ifdef _WIN32
    GTEST_SKIP() << "FIFOs are a POSIX feature";
#else
    ilbm_picture p = picture(300, 250, 8, 1, 8);  // more than a pipe holds at once
    std::string source = put("source.iff", make_ilbm(p));
    std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for writing blocks until a reader opens it, so cat has to run in the
    // background; in the foreground the shell would never get to the program. With exec the
    // program replaces the shell, and the status is its own.
    run_result r = run("cat " + source + " > " + fifo + " & exec " + RASTELLE_EXE + " " + fifo);
    EXPECT_EQ(r.status, 0) << r.out;
    expect_bmp(read_all(fifo + ".bmp"), p);
#endif
}

TEST_F(end_to_end, failures_end_with_a_message_a_status_and_no_file) {
    const std::string hyphens = std::string(57, '-');
    {
        run_result r = run_rastelle("");
        // Wrong usage has a status of its own, 2, while a file that cannot be converted gives 1.
        EXPECT_EQ(r.status, 2);
        std::vector<std::string> got = split_lines(r.out);
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got[1], hyphens);
        EXPECT_EQ(got[2], "Usage: Rastelle myfile.iff");
    }

    run_result r = run_rastelle(dir + "/nothing.iff");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.ends_with(hyphens + "\nCould not open the file...\n"));
    EXPECT_EQ(split_lines(r.out).size(), 3u);
    EXPECT_FALSE(exists(dir + "/nothing.iff.bmp"));

    // A folder: POSIX systems open it and fail to read it, Windows fails to open it.
    r = run_rastelle(dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.ends_with(posix_shell ? "Could not read the file...\n"
                                            : "Could not open the file...\n"))
        << r.out;

    // Refusals leave an existing file of the output name as it was.
    ilbm_picture good = picture(9, 2, 2, 1, 2);
    bytes unknown_method = form({bmhd(9, 2, 2, 3), cmap(good.colours), chunk("BODY", {1, 2, 3})});
    bytes whole = make_ilbm(good);
    struct failure {
        const char* name;
        bytes file;
        std::string last;
    };
    // The cut at 60 bytes falls just before BODY: 12 for the FORM header, 28 for BMHD and 20 for a
    // CMAP of four colours. The declared size 0xFFFFFFF0 is -16 when read as a signed 32-bit
    // number.
    const failure failures[] = {
        {"unknown compression", unknown_method, "Unknown compression method so aborting!\n"},
        {"empty file", {}, "Not an IFF file so aborting!\n"},
        {"cut before BODY", bytes(whole.begin(), whole.begin() + 60),
         "The file ends before its BODY chunk so aborting!\n"},
        {"negative size", form({bmhd(9, 2, 2, 1), chunk_declared("BODY", 0xFFFFFFF0, {})}),
         "Chunk size out of range so aborting!\n"},
        {"too large", form({bmhd(65535, 65535, 24, 1), chunk("BODY", {0x80})}),
         "Picture too large so aborting!\n"},
        // 100 MB of planes, but a 24-bit BMP of 2.4 GB.
        {"BMP too large", form({bmhd(40000, 20000, 1), chunk("BODY", {0x80})}), "Picture too large so aborting!\n"},
    };
    for (const failure& f : failures) {
        std::string path = put("bad.iff", f.file);
        // Written anew for every case. Finding the same three bytes afterwards shows that the
        // output file was neither truncated nor deleted on the way to the refusal.
        write_file(path + ".bmp", {'o', 'l', 'd'});
        r = run_rastelle(path);
        EXPECT_EQ(r.status, 1) << f.name;
        EXPECT_TRUE(r.out.ends_with(f.last)) << f.name << "\n" << r.out;
        EXPECT_EQ(read_all(path + ".bmp"), (bytes{'o', 'l', 'd'})) << f.name;
    }
}

TEST_F(end_to_end, output_errors_are_reported_and_leave_no_partial_file) {
    ilbm_picture p = picture(200, 100, 4, 1, 4);  // a BMP of 60054 bytes
    std::string path = put("pic.iff", make_ilbm(p));

    // A folder that already has the output's name makes opening the file fail, whatever the user's
    // permissions.
    std::filesystem::create_directory(path + ".bmp");
    run_result r = run_rastelle(path);
    EXPECT_EQ(r.status, 1);
    // The reason is the system's own text.
    const std::string reason = posix_shell ? "Is a directory\n" : "";
    EXPECT_NE(r.out.find("Saving...Error Creating Save File:\nopen " + path + ".bmp: " + reason),
              std::string::npos)
        << r.out;
    // Without this the next run would fail at opening again and never reach the write.
    std::filesystem::remove(path + ".bmp");
    if (!posix_shell) GTEST_SKIP() << "file size limits are set with the POSIX shell's ulimit";

    // A file size limit of 8 KiB: the write fails part way.
    r = run("ulimit -f 8 && exec " + std::string(RASTELLE_EXE) + " " + path);
    EXPECT_EQ(r.status, 1);
    // Going over the limit raises SIGXFSZ, whose default action ends the process, so this message
    // and status 1 also show that the program outlives the signal.
    EXPECT_TRUE(r.out.ends_with("Saving...Error Writing Save File:\nwrite " + path +
                                ".bmp: File too large\n"))
        << r.out;
    // The part written before the error must be gone as well.
    EXPECT_FALSE(exists(path + ".bmp"));
}

TEST_F(end_to_end, huge_declarations_under_a_memory_limit) {
#ifdef RASTELLE_SANITIZED
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
#endif
#ifdef RASTELLE_EMULATED
    GTEST_SKIP() << "an emulator reserves more address space than the limit allows";
#endif
    if (!posix_shell) GTEST_SKIP() << "memory limits are set with the POSIX shell's ulimit";
    // 1 GiB of address space: the program must refuse clearly or convert, never abort.
    auto limited = [&](const std::string& path) {
        // The limit is in KiB: 1048576 of them are 1 GiB. Because of the && the program does not
        // start if the limit cannot be set, so a run without a limit cannot pass by mistake.
        return run("ulimit -v 1048576 && exec " + std::string(RASTELLE_EXE) + " " + path);
    };

    // A tiny file whose BODY claims nearly 2 GiB: the missing bytes read as zero.
    std::string path = put("long_body.iff", form({bmhd(16, 2, 1, 1), cmap({{1, 2, 3}, {4, 5, 6}}),
                                                  chunk_declared("BODY", 0x7FFFFFF0, {0x81, 0x00})}));
    run_result r = limited(path);
    EXPECT_EQ(r.status, 0) << r.out;
    // The packet 0x81 0x00 is a run of 128 zero bytes, but the picture holds only 2 rows of 2
    // bytes, and the report must count just those 4.
    EXPECT_NE(r.out.find("Uncompressed bytes  4  should be near  4\n"), std::string::npos) << r.out;
    EXPECT_EQ(read_all(path + ".bmp").size(), 54u + 48u * 2u);

    // 65535 x 65535: over the size limit whatever the planes.
    path = put("wide.iff", form({bmhd(65535, 65535, 1, 1), chunk("BODY", {0x80})}));
    // One plane takes 8192 x 65535 bytes, about 537 MB, which is below the memory limit; the BMP,
    // at 196608 bytes a row, would be about 12.9 GB.
    r = limited(path);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.ends_with("Picture too large so aborting!\n")) << r.out;

    // Within the size limit, but its 1.6 GiB of planar data do not fit under the memory limit:
    // vertical runs fill whole planes, so the picture is unpacked whole.
    path = put("deep.iff", form({bmhd(2048, 65535, 100, 2), chunk("BODY", {0x80})}));
    r = limited(path);
    EXPECT_EQ(r.status, 1);
    // The planes would take 256 x 65535 x 100 bytes, while the BMP would be only about 400 MB, so
    // it is memory and not the size limit that stops this one. The message comes straight after
    // BODY's size, before any "Decompressing!" line.
    EXPECT_TRUE(r.out.ends_with("--> Size  :  1\nNot enough memory for the picture so aborting!\n"))
        << r.out;

    // A 96 MiB BMP under a 64 MiB limit: its rows are unpacked, converted and written in
    // bands.
    path = put("tall.iff", form({bmhd(4096, 8192, 1, 1), chunk("BODY", {0x80})}));
    r = run("ulimit -v 65536 && exec " + std::string(RASTELLE_EXE) + " " + path);
    EXPECT_EQ(r.status, 0) << r.out;
    // Asks for the size instead of reading 96 MiB into the test. The lone 0x80 in BODY is
    // ByteRun1's no-operation code, so the file supplies no pixel data and must still give a BMP
    // of full size.
    EXPECT_EQ(std::filesystem::file_size(path + ".bmp"), 54u + 12288u * 8192u);
    std::filesystem::remove(path + ".bmp");
    // A DEEP row of 65535 pixels whose DPEL lists 100,000 elements of 16 bits: memory
    // follows the four elements that show, not the list, and the picture converts.
    bytes elements = be32(100000);
    // Builds entries of four bytes, a 16-bit type cycling through 1, 2, 3 and a 16-bit depth of
    // 16, until 100,000 follow the count. Unpacking them all would take 200,000 bytes a pixel,
    // about 13 GB for the row, far over the limit.
    for (uint8_t k = 0; elements.size() < 4 + 4 * 100000; k = static_cast<uint8_t>((k + 1) % 3)) {
        elements.insert(elements.end(), {0, static_cast<uint8_t>(k + 1), 0, 16});
    }
    path = put("many_elements.iff",
               group("FORM", "DEEP", {chunk("DGBL", be16(65535) + be16(1) + be16(5) + bytes{1, 1}),
                                      chunk("DPEL", elements), chunk("TVDC", bytes(32, 0)),
                                      chunk("DBOD", bytes(4096, 0x12))}));
    r = limited(path);
    EXPECT_EQ(r.status, 0) << r.out;
    // A single row: 65535 x 3 = 196605 bytes, padded to 196608.
    EXPECT_EQ(read_all(path + ".bmp").size(), 54u + 196608u);
}
