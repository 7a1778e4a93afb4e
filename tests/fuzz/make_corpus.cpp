// Writes the fixture pictures of every kind, and two files that hold no picture, into a
// folder: the fuzzer's seed corpus, and the files the end-to-end checks under valgrind
// run on. Usage: make_corpus FOLDER
#include <filesystem>

#include "ilbm_fixture.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::filesystem::create_directories(argv[1]);
    std::vector<named_file> files = pictures_of_every_kind();
    // Files that hold no picture: a palette file, and a CAT of a FORM type that is none.
    files.push_back({"palette_file", form({bmhd(16, 2, 4), cmap(fixture_colours(16)), chunk("CRNG", bytes(8, 1))})});
    files.push_back({"not_a_picture", group("CAT ", "IMAG", {group("FORM", "IMAG", {chunk("IHDR", bytes(12, 2)),
                                                                                    chunk("CMYK", bytes(8, 3))})})});
    for (const named_file& f : files) {
        write_file(std::string(argv[1]) + "/" + f.name + ".iff", f.file);
    }
    return 0;
}
