// Different pictures decoded on four threads at once give what one thread gives: the
// library keeps no state between pictures (the ThreadSanitizer build runs this).
#include <gtest/gtest.h>

#include <thread>

#include "ilbm_fixture.h"
#include "rastelle.h"
#include "true_colour_fixture.h"

namespace {

// Every format of one picture, one after another, as bytes.
bytes decode_all(const bytes& file) {
    const rastelle_options options{.struct_size = sizeof(rastelle_options), .flags = RASTELLE_RECORD_EVENTS,
                                   .max_pixels = 0, .max_memory = 0};
    rastelle_picture* p = rastelle_create(&options);
    bytes out;
    if (rastelle_read_memory(p, file.data(), file.size()) == RASTELLE_OK) {
        rastelle_info info{};
        info.struct_size = sizeof info;
        rastelle_get_info(p, &info);
        for (rastelle_format format : {RASTELLE_RGB8, RASTELLE_BGRA8, RASTELLE_INDEX8}) {
            bytes pixels(4 * size_t{info.width} * info.height);
            const size_t stride = rastelle_format_bytes(format) * info.width;
            const int status = rastelle_decode(p, 0, format, pixels.data(), stride, pixels.size());
            out.push_back(static_cast<uint8_t>(status));
            out.insert(out.end(), pixels.begin(), pixels.end());
        }
    }
    out.push_back(static_cast<uint8_t>(rastelle_event_count(p)));
    rastelle_destroy(p);
    return out;
}

}  // namespace

TEST(threads, pictures_of_every_kind_decode_on_four_threads_as_on_one) {
    std::vector<named_file> files = pictures_of_every_kind();
    files.push_back({"deep", make_deep({.width = 3, .height = 1, .elements = {{1, 8}, {2, 8}, {3, 8}, {4, 8}},
                                        .pixels = {1, 2, 3, 0, 4, 5, 6, 128, 7, 8, 9, 255}})});
    std::vector<bytes> alone;
    for (const named_file& f : files) alone.push_back(decode_all(f.file));
    std::vector<std::vector<bytes>> together(4);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            // Each thread starts at another picture, so that different kinds overlap.
            for (size_t k = 0; k < files.size(); ++k) {
                together[t].push_back(decode_all(files[(k + t * 7) % files.size()].file));
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (size_t t = 0; t < 4; ++t) {
        for (size_t k = 0; k < files.size(); ++k) {
            const size_t i = (k + t * 7) % files.size();
            EXPECT_EQ(together[t][k], alone[i]) << files[i].name << " on thread " << t;
        }
    }
}
