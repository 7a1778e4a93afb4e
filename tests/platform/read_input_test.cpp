// The input is read whole before it is decoded, so a file that another process shrinks in
// the meantime changes nothing: bands are decoded from the copy, never from the file.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/platform.h"
#include "program_folder.h"
#include "rastelle.h"

namespace {

class read_input_copy : public program_folder {};

bytes decode_whole(const byte_buffer& file) {
    rastelle_picture* p = rastelle_create(nullptr);
    bytes rgb;
    if (rastelle_read_memory(p, file.data, file.size) == RASTELLE_OK) {
        rastelle_info info{.struct_size = sizeof(rastelle_info)};
        rastelle_get_info(p, &info);
        rgb.resize(size_t{3} * info.width * info.height);
        if (rastelle_decode(p, 0, RASTELLE_RGB8, rgb.data(), size_t{3} * info.width, rgb.size()) != RASTELLE_OK) {
            rgb.clear();
        }
    }
    rastelle_destroy(p);
    return rgb;
}

}  // namespace

TEST_F(read_input_copy, a_file_shrunk_between_the_scan_and_the_decode_converts_as_it_was_read) {
    // 2.2 MB of plain rows: the size where reading the file in place would pay, if anywhere.
    ilbm_picture picture{.width = 2048, .height = 1100, .planes = 8};
    picture.pixels = fixture_values(picture.width, picture.height, picture.planes, 5);
    picture.colours = fixture_colours(256);
    const std::string path = put("large.iff", make_ilbm(picture));
    byte_buffer before, file;
    std::string reason;
    ASSERT_EQ(read_input(path, before, reason), input_status::read) << reason;
    ASSERT_EQ(read_input(path, file, reason), input_status::read) << reason;
    rastelle_picture* p = rastelle_create(nullptr);
    ASSERT_EQ(rastelle_read_memory(p, file.data, file.size), RASTELLE_OK);
    std::filesystem::resize_file(utf8_path(path), 4096);
    rastelle_info info{.struct_size = sizeof(rastelle_info)};
    rastelle_get_info(p, &info);
    bytes rgb(size_t{3} * info.width * info.height);
    EXPECT_EQ(rastelle_decode(p, 0, RASTELLE_RGB8, rgb.data(), size_t{3} * info.width, rgb.size()), RASTELLE_OK);
    rastelle_destroy(p);
    EXPECT_EQ(rgb, decode_whole(before));
}
