// Writes the fixture pictures of every kind, and two files that hold no picture, into a
// folder: the fuzzer's seed corpus, and the files the end-to-end checks under valgrind
// run on. Usage: make_corpus FOLDER
#include <filesystem>

#include "anim_encoder.h"
#include "ilbm_fixture.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::filesystem::create_directories(argv[1]);
    std::vector<named_file> files = pictures_of_every_kind();
    // Files that hold no picture: a palette file, and a CAT of a FORM type that is none.
    files.push_back({"palette_file", form({bmhd(16, 2, 4), cmap(fixture_colours(16)), chunk("CRNG", bytes(8, 1))})});
    files.push_back({"not_a_picture", group("CAT ", "IMAG", {group("FORM", "IMAG", {chunk("IHDR", bytes(12, 2)),
                                                                                    chunk("CMYK", bytes(8, 3))})})});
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
