// Running the built program (RASTELLE_EXE, set for the test program) on files in a
// temporary folder of each test's own.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "ilbm_fixture.h"
#include "test_system.h"

inline command_result run_rastelle(const std::string& args) {
    return run_command(std::string(RASTELLE_EXE) + " " + args);
}

// How many times `part` stands in `text`, overlaps counted.
inline size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class program_folder : public testing::Test {
  protected:
    void SetUp() override {
        dir = fresh_dir("rastelle_test");
        ASSERT_FALSE(dir.empty());
    }
    // Folders a test made read-only get write permission back first, so that all goes.
    void TearDown() override {
        std::error_code ignored;
        const auto writable = [&](const std::filesystem::path& folder) {
            std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        };
        writable(dir);
        for (const auto& entry : std::filesystem::directory_iterator(dir, ignored)) {
            if (entry.is_directory(ignored)) writable(entry.path());
        }
        std::filesystem::remove_all(dir, ignored);
    }
    // The names in the folder, sorted, temporary files included.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            out.push_back(entry.path().filename().string());
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    // Writes `data` as NAME in the folder, making the folders NAME names; returns its path.
    std::string put(const std::string& name, const bytes& data) {
        std::string path = dir + "/" + name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        write_file(path, data);
        return path;
    }
    std::string dir;
};
