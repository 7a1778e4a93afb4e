// Writes the fixture pictures of every kind into a folder: the fuzzer's seed corpus,
// and the files the end-to-end checks under valgrind run on. Usage: make_corpus FOLDER
#include <filesystem>

#include "ilbm_fixture.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::filesystem::create_directories(argv[1]);
    for (const named_file& f : pictures_of_every_kind()) {
        write_file(std::string(argv[1]) + "/" + f.name + ".iff", f.file);
    }
    return 0;
}
