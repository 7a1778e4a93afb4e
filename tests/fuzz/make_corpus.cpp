// Writes the fixture pictures of every kind, and two files that hold no picture, into a
// folder: the fuzzer's seed corpus, and the files the end-to-end checks under valgrind
// run on. Usage: make_corpus FOLDER
#include <algorithm>
#include <filesystem>

#include "anim_encoder.h"
#include "display_box_fixture.h"
#include "ilbm_fixture.h"
#include "own_formats_fixture.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::filesystem::create_directories(argv[1]);
    std::vector<named_file> files = pictures_of_every_kind();
    // Files that hold no picture: a palette file, and a CAT of a FORM type that is none.
    files.push_back({"palette_file", form({bmhd(16, 2, 4), cmap(fixture_colours(16)), chunk("CRNG", bytes(8, 1))})});
    // A picture whose colours cycle: CRNG, CCRT and DRNG ranges, the CCRT past the palette.
    ilbm_picture cycling{.width = 9, .height = 3, .planes = 3, .pixels = fixture_values(9, 3, 3, 5),
                         .colours = fixture_colours(8), .compression = 1};
    cycling.extra = {chunk("CRNG", be16(0) + be16(8192) + be16(1) + bytes{2, 5}),
                     chunk("CCRT", be16(1) + bytes{4, 9} + be32(0) + be32(50000) + be16(0)),
                     chunk("DRNG", bytes{0, 3} + be16(16384) + be16(1) + bytes{1, 2, 1, 255, 128, 0, 0, 5, 2, 6})};
    files.push_back({"colour_cycles", make_ilbm(cycling)});
    files.push_back({"not_a_picture", group("CAT ", "DR2D", {group("FORM", "DR2D", {chunk("DRHD", bytes(16, 2)),
                                                                                    chunk("CMYK", bytes(8, 3))})})});
    // RGFX and CD-i pictures: a palette with a transparent entry, packed ARGB and float RGB;
    // CLUT4, RL7 and DYUV with a start a line.
    bytes argb;
    for (uint32_t i = 0; i < 7 * 5 * 4; ++i) argb.push_back(static_cast<uint8_t>(i * 37 % 256));
    files.push_back({"rgfx_palette", make_rgfx({.width = 7, .height = 5, .type = 1, .pixels = argb,
                                                .colours = fixture_colours(256), .transparency = 1, .transparent = 5})});
    files.push_back({"rgfx_argb_zlib", make_rgfx({.width = 7, .height = 5, .type = 0x40000004, .compression = 2,
                                                  .pixels = argb})});
    files.push_back({"rgfx_float", make_rgfx({.width = 5, .height = 2, .type = 0x100, .pixels = bytes(argb.begin(), argb.begin() + 120)})});
    const std::vector<palette_entry> colours = fixture_colours(128);
    files.push_back({"cdi_clut4", make_cdi({.width = 7, .line_size = 4, .height = 5, .model = 6, .depth = 4,
                                            .first_register = 2, .colours = fixture_colours(16),
                                            .data = bytes(argb.begin(), argb.begin() + 20)})});
    files.push_back({"cdi_rl7", make_cdi({.width = 9, .height = 4, .model = 8, .colours = colours,
                                          .data = {0x85, 0x03, 0x07, 0x82, 0x00, 0x81, 0x00, 0x10, 0x91, 0x04, 0x12,
                                                   0x13, 0x14, 0x15, 0x16, 0x94, 0x00}})});
    files.push_back({"cdi_dyuv", make_cdi({.width = 7, .line_size = 8, .height = 5, .model = 3, .dyuv_kind = 1,
                                           .line_yuv = {16, 128, 128, 128, 128, 128, 200, 60, 190},
                                           .data = bytes(argb.begin(), argb.begin() + 40)})});
    // A Maya picture of 16-bit RGBA in packed tiles of 4 x 4, partial at the right and top.
    maya_picture maya{.width = 7, .height = 5, .flags = 3, .sample_bytes = 1};
    for (uint16_t y = 0; y < 5; y += 4) {
        for (uint16_t x = 0; x < 7; x += 4) {
            const auto x2 = static_cast<uint16_t>(std::min(x + 3, 6));
            const auto y2 = static_cast<uint16_t>(std::min(y + 3, 4));
            const size_t pixels = size_t{x2 - x + 1u} * (y2 - y + 1u);
            bytes planes;
            for (size_t p = 0; p < 8; ++p) {
                bytes plane(pixels, static_cast<uint8_t>(p * 30));
                plane[0] = argb[p];
                planes = planes + maya_runs(plane);
            }
            maya.tiles.push_back({.x1 = x, .y1 = y, .x2 = x2, .y2 = y2, .data = planes});
        }
    }
    files.push_back({"maya_rgba16", make_maya(maya)});
    // HAM-E (a HAM control line, then a line of every kind of byte) and DCTV (its signature,
    // then two lines of one sample), both packed.
    const nibble_map nibbles = hame_map([](int i) { return i; }, {});
    files.push_back({"hame", hame_file({hame_control(0x18, {{10, 20, 30}, {200, 100, 50}}),
                                        {0x3D, 0x00, 0x7F, 0xBF, 0xC0, 0x01, 0x3C, 0x3B}},
                                       400, nibbles, 0x8000, 1)});
    files.push_back({"dctv", dctv_file(256, {dctv_signature_line(256), dctv_grey_line(256), dctv_grey_line(256)},
                                       0x8000, 1)});
    // An animation of each delta method: a few frames of a few changed rectangles.
    for (const auto& [method, bits] : std::vector<std::pair<int, uint32_t>>{
             {1, 0}, {2, 0}, {3, 0}, {4, 0x18}, {4, 0x2D}, {5, 0}, {5, 2}, {7, 0}, {7, 1}, {8, 0}, {8, 1}, {74, 0},
             {100, 0}, {101, 0}, {108, 0}}) {
        anim_plan plan{.width = 40, .height = 7, .planes = 5, .colours = fixture_colours(32)};
        for (uint32_t k = 0; k < 4; ++k) {
            std::vector<uint32_t> pixels = fixture_values(40, 7, 5, 11);
            for (uint32_t i = k; i < pixels.size(); i += 5 + k) pixels[i] = (pixels[i] + k) & 31;
            plan.frames.push_back({.pixels = pixels, .method = method, .bits = bits, .interleave = k == 2 ? 1 : 0});
        }
        files.push_back({"anim_" + std::to_string(method) + "_" + std::to_string(bits), make_animation(plan)});
    }
    for (const named_file& f : files) {
        write_file(std::string(argv[1]) + "/" + f.name + ".iff", f.file);
    }
    return 0;
}
