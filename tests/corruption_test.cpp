// Every valid fixture picture, damaged every way a byte can be: each byte inverted, each
// bit of the headers flipped, and the file cut at every length. Each damaged file must
// end in a picture or a refusal: no crash, no hang, nothing read or written out of
// bounds (the sanitizer build checks that).
#include <gtest/gtest.h>

#include <cstdio>

#include "convert_in_memory.h"
#include "ilbm_fixture.h"
#include "test_system.h"

namespace {

constexpr int64_t max_sweep_bytes = 16 << 20;

}  // namespace

TEST(corruption, every_damaged_file_ends_in_a_picture_or_a_refusal) {
    int pictures = 0, refusals = 0, skipped = 0;
    auto convert = [&](const bytes& file) {
        switch (convert_in_memory(file, max_sweep_bytes, "")) {
            case outcome::picture: ++pictures; break;
            case outcome::refused: ++refusals; break;
            case outcome::skipped: ++skipped; break;
        }
    };
    std::vector<named_file> files = pictures_of_every_kind();
    {
        quiet_stdout quiet;
        for (const named_file& f : files) {
            ASSERT_EQ(convert_in_memory(f.file, max_sweep_bytes, ""), outcome::picture) << f.name;
            for (size_t i = 0; i < f.file.size(); ++i) {
                bytes damaged = f.file;
                damaged[i] = static_cast<uint8_t>(~damaged[i]);
                convert(damaged);
            }
            // Group, BMHD and the next chunk headers: every single bit.
            for (size_t i = 0; i < std::min<size_t>(f.file.size(), 64); ++i) {
                for (int bit = 0; bit < 8; ++bit) {
                    bytes damaged = f.file;
                    damaged[i] = static_cast<uint8_t>(damaged[i] ^ (1 << bit));
                    convert(damaged);
                }
            }
            for (size_t length = 0; length < f.file.size(); ++length) {
                convert(bytes(f.file.begin(), f.file.begin() + static_cast<std::ptrdiff_t>(length)));
            }
        }
    }
    // Both endings occur; a sweep where everything is refused would prove little.
    EXPECT_GT(pictures, 0);
    EXPECT_GT(refusals, 0);
    std::cout << pictures << " pictures, " << refusals << " refusals, " << skipped
              << " skipped as too large\n";
}

