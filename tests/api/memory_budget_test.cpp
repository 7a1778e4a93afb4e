// max_memory as a budget: what a picture holds through the caller's allocator never passes
// it, whatever is asked for in whatever order, and a call that would pass it is refused
// alone, leaving the picture as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "anim_encoder.h"
#include "ilbm_fixture.h"
#include "picture_handle.h"
#include "rastelle.h"

namespace {

// An allocator that keeps the books: what it holds now, and the most it ever held.
struct ledger {
    size_t held = 0;
    size_t peak = 0;
};

void* take(void* context, size_t size) {
    auto& books = *static_cast<ledger*>(context);
    books.held += size;
    books.peak = std::max(books.peak, books.held);
    return std::calloc(size, 1);
}

void give(void* context, void* block, size_t size) {
    static_cast<ledger*>(context)->held -= size;
    std::free(block);
}

using picture = picture_handle;

// The picture borrows the file's bytes until it is destroyed; null when the read refuses.
picture opened(const bytes& file, uint64_t limit, ledger* books = nullptr, uint32_t flags = 0) {
    const rastelle_options options{.struct_size = sizeof(rastelle_options), .flags = flags, .max_pixels = 0,
                                   .max_memory = limit, .allocate = books != nullptr ? take : nullptr,
                                   .release = books != nullptr ? give : nullptr, .allocator_context = books};
    picture p(rastelle_create(&options));
    if (rastelle_read_memory(p.get(), file.data(), file.size()) != RASTELLE_OK) return {};
    return p;
}

// The smallest max_memory the read admits: the picture's planes and mask.
uint64_t admitted(const bytes& file) {
    uint64_t low = 1, high = uint64_t{1} << 40;
    while (low < high) {
        const uint64_t middle = low + (high - low) / 2;
        if (opened(file, middle)) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return low;
}

// What every call needs: the read's planes and mask and, for an animation, the other frames
// it keeps (its largest interleave, at least 2).
uint64_t needed_by(const bytes& file) {
    const picture p = opened(file, 0);
    const rastelle_info info = info_of(p);
    uint32_t keep = 2;
    for (uint32_t k = 0; k < info.frames; ++k) {
        rastelle_frame_info frame{};
        frame.struct_size = sizeof frame;
        EXPECT_EQ(rastelle_get_frame_info(p.get(), k, &frame), RASTELLE_OK);
        keep = std::max(keep, frame.interleave);
    }
    const uint64_t planes = uint64_t{info.planes} * static_cast<uint64_t>(needed(static_cast<int>(info.width))) *
                            info.height;
    return admitted(file) + (info.frames > 1 ? (keep - 1) * planes : 0);
}

// One call: a frame in a format, whole (band 0) or in bands of `band` rows, from the top
// down or from the bottom up.
struct step {
    uint32_t frame = 0;
    int format = RASTELLE_RGB8;
    uint32_t band = 0;
    bool from_top = true;
};

int decode(rastelle_picture* p, const rastelle_info& info, const step& s, bytes& out) {
    const auto format = static_cast<rastelle_format>(s.format);
    const size_t stride = rastelle_format_bytes(format) * info.width;
    out.assign(stride * info.height, 0);
    if (s.band == 0) return rastelle_decode(p, s.frame, format, out.data(), stride, out.size());
    for (uint32_t done = 0; done < info.height; done += s.band) {
        const uint32_t count = std::min(s.band, info.height - done);
        const uint32_t first = s.from_top ? done : info.height - done - count;
        const int status = rastelle_decode_rows(p, s.frame, format, first, count, out.data() + first * stride, stride);
        if (status != RASTELLE_OK) return status;
    }
    return RASTELLE_OK;
}

std::string told(const step& s) {
    return "frame " + std::to_string(s.frame) + ", format " + std::to_string(s.format) + ", bands of " +
           std::to_string(s.band) + (s.from_top ? " from the top" : " from the bottom");
}

// Every frame in an order (0 forwards, 1 backwards, 2 at random), each in every format,
// whole and in bands, the formats in an order of their own for each frame order so that
// each starts with another: RGB then RGBA (the mask asked for late), bands with alpha
// first, palette indexes first.
std::vector<step> steps_of(uint32_t frames, bool indexed, int order) {
    std::vector<uint32_t> sequence;
    for (uint32_t k = 0; k < frames; ++k) sequence.push_back(order == 1 ? frames - 1 - k : k);
    if (order == 2) {
        std::mt19937 random(frames);
        for (uint32_t& k : sequence) k = static_cast<uint32_t>(random() % frames);
        sequence.push_back(0);
    }
    const bool from_top = order == 0;
    const step formats[] = {{.format = RASTELLE_RGB8},
                            {.format = RASTELLE_RGBA8},
                            {.format = RASTELLE_INDEX8},
                            {.format = RASTELLE_RGB8, .band = 3, .from_top = from_top},
                            {.format = RASTELLE_BGRA8 | RASTELLE_BOTTOM_UP, .band = 2, .from_top = from_top}};
    const size_t start = order == 0 ? 0 : order == 1 ? 4 : 2;
    std::vector<step> out;
    for (uint32_t k : sequence) {
        for (size_t i = 0; i < std::size(formats); ++i) {
            step s = formats[(start + i) % std::size(formats)];
            if (s.format == RASTELLE_INDEX8 && !indexed) continue;
            s.frame = k;
            out.push_back(s);
        }
    }
    return out;
}

ilbm_picture masked_picture(int compression) {
    ilbm_picture p{.width = 64, .height = 64, .planes = 4, .compression = compression, .masking = 1};
    p.pixels = fixture_values(64, 64, 4, 7);
    p.colours = fixture_colours(16);
    return p;
}

// An animation of every kind of delta: frames stored whole and by methods 1 to 8, 74 and
// 100 to 108, at interleaves 1, 2 and 3, with a palette change.
bytes animation_of_many_methods() {
    anim_plan plan{.width = 64, .height = 16, .planes = 4, .colours = fixture_colours(16)};
    struct kind {
        int method;
        uint32_t bits;
        int interleave;
    };
    const kind kinds[] = {{0, 0, 0},  {5, 0, 0},   {7, 1, 0},  {8, 0, 1},   {74, 0, 0},  {4, 0x18, 0},
                          {3, 0, 0},  {2, 0, 3},   {1, 0, 0},  {100, 0, 0}, {101, 0, 0}, {108, 0, 1},
                          {0, 0, 0},  {5, 2, 0},   {8, 1, 0}};
    std::vector<uint32_t> pixels = fixture_values(64, 16, 4, 3);
    chooser choose(5);
    for (size_t k = 0; k < std::size(kinds); ++k) {
        anim_frame_plan frame{.pixels = pixels, .method = kinds[k].method, .bits = kinds[k].bits,
                              .interleave = kinds[k].interleave};
        if (k == 6) {
            frame.colours = fixture_colours(16);
            frame.colours[3] = {.red = 1, .green = 2, .blue = 3};
        }
        plan.frames.push_back(frame);
        // The next frame: a rectangle of new values.
        const int x = choose.below(60), y = choose.below(12);
        const int w = 1 + choose.below(64 - x), h = 1 + choose.below(16 - y);
        for (int j = y; j < y + h; ++j) {
            for (int i = x; i < x + w; ++i) pixels[static_cast<size_t>(j * 64 + i)] = static_cast<uint32_t>(choose.below(16));
        }
    }
    return make_animation(plan, 3);
}

std::vector<named_file> fixtures() {
    std::vector<named_file> out = pictures_of_every_kind();
    // Large enough for bands of several rows beside their index.
    for (int compression : {0, 1, 2}) {
        out.push_back({"masked64_" + std::to_string(compression), make_ilbm(masked_picture(compression))});
    }
    out.push_back({"anim_masked64", make_anim(masked_picture(1))});
    out.push_back({"anim_methods", animation_of_many_methods()});
    return out;
}

}  // namespace

// Every kind of picture, every frame order and format, whole and in bands, under the limit
// each needs (what the read admits, and an animation's kept frames): nothing passes it,
// every call succeeds and gives the pixels an unlimited picture gives.
TEST(memory_budget, no_call_takes_a_picture_past_what_it_needs) {
    for (const named_file& f : fixtures()) {
        const uint64_t limit = needed_by(f.file);
        for (int order : {0, 1, 2}) {
            SCOPED_TRACE(f.name + ", order " + std::to_string(order) + ", limit " + std::to_string(limit));
            const uint32_t flags = order == 0 ? RASTELLE_IN_ORDER : 0;
            ledger books;
            {
                const picture p = opened(f.file, limit, &books, flags);
                const picture reference = opened(f.file, 0, nullptr, flags);
                ASSERT_TRUE(p && reference);
                const rastelle_info info = info_of(p);
                ASSERT_EQ(info.frames, info_of(reference).frames);
                uint8_t rgb[256 * 3];
                uint32_t count = 0;
                const bool indexed = rastelle_get_palette(p.get(), rgb, &count) == RASTELLE_OK;
                for (const step& s : steps_of(info.frames, indexed, order)) {
                    bytes got, want;
                    ASSERT_EQ(decode(p.get(), info, s, got), RASTELLE_OK) << told(s) << ": " << rastelle_message(p.get());
                    ASSERT_EQ(decode(reference.get(), info, s, want), RASTELLE_OK) << told(s);
                    ASSERT_EQ(got, want) << told(s);
                }
            }
            EXPECT_LE(books.peak, limit);
            EXPECT_EQ(books.held, 0u);
        }
    }
}

// A masked picture asked for without alpha, then with it: the planes are held once, beside
// the mask, whether they are unpacked whole (vertical runs, an animation's frames) or a
// band at a time.
TEST(memory_budget, the_mask_asked_for_late_is_unpacked_beside_the_planes) {
    struct late_case {
        const char* name;
        bytes file;
        uint32_t frame;  // 1: the animation's frames have started
        size_t peak;
    };
    // 64 x 64, 4 planes: 2,048 bytes of planes, 512 of mask; bands of 38 rows beside an
    // index of 64 x 16 bytes (which the allocator does not give).
    const late_case cases[] = {{"vertical runs", make_ilbm(masked_picture(2)), 0, 2560},
                               {"animation, frame 0", make_anim(masked_picture(1)), 0, 2560},
                               {"animation, frame 1", make_anim(masked_picture(1)), 1, 2 * 2048 + 512},
                               {"rows", make_ilbm(masked_picture(1)), 0, 38 * (32 + 8)}};
    for (const late_case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t limit = needed_by(c.file);
        ledger books;
        const picture p = opened(c.file, limit, &books);
        ASSERT_TRUE(p);
        const rastelle_info info = info_of(p);
        for (const int format : {RASTELLE_RGB8, RASTELLE_RGBA8}) {
            bytes out;
            ASSERT_EQ(decode(p.get(), info, {.frame = c.frame, .format = format}, out), RASTELLE_OK)
                << rastelle_message(p.get());
        }
        EXPECT_EQ(books.peak, c.peak);
        EXPECT_LE(books.peak, limit);
    }
}

// A call the limit has no room for fails with RASTELLE_E_LIMIT, saying what it asked for
// and the limit; the calls that fit go on working, with the same pixels.
TEST(memory_budget, a_call_over_the_limit_is_refused_alone) {
    const bytes file = make_anim(masked_picture(1));
    struct refusal_case {
        const char* name;
        uint64_t limit;
        std::vector<step> before;  // calls that fit
        step refused;
        const char* reason;
    };
    const refusal_case cases[] = {
        // What the read admits: the planes and mask, not a second frame.
        {"frames", 2048 + 512, {{.frame = 0, .format = RASTELLE_RGBA8}}, {.frame = 1},
         "animation over the memory limit of 2560 bytes: its frames need 4608"},
        // Two frames, no mask.
        {"mask", 2 * 2048, {{.frame = 0}, {.frame = 1}}, {.frame = 1, .format = RASTELLE_RGBA8},
         "picture with its mask over the memory limit of 4096 bytes: it needs 4608"},
    };
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(c.name);
        ledger books;
        const picture p = opened(file, c.limit, &books);
        const picture reference = opened(file, 0);
        ASSERT_TRUE(p && reference);
        const rastelle_info info = info_of(p);
        bytes got, want;
        for (const step& s : c.before) ASSERT_EQ(decode(p.get(), info, s, got), RASTELLE_OK) << told(s);
        EXPECT_EQ(decode(p.get(), info, c.refused, got), RASTELLE_E_LIMIT);
        EXPECT_STREQ(rastelle_message(p.get()), c.reason);
        for (const step& s : c.before) {
            ASSERT_EQ(decode(p.get(), info, s, got), RASTELLE_OK) << told(s) << ": " << rastelle_message(p.get());
            ASSERT_EQ(decode(reference.get(), info, s, want), RASTELLE_OK);
            EXPECT_EQ(got, want) << told(s);
        }
        EXPECT_LE(books.peak, c.limit);
    }
}

// Comparing an animation's last frames with its first takes the frames it keeps and one
// more: under a limit without room for that they are not compared, and the info says so,
// rather than the frame count changing silently.
TEST(memory_budget, loop_frames_are_looked_for_within_the_limit_or_said_not_to_be) {
    // 20 x 6, 4 planes: 96 bytes a frame, 2 kept; the last two frames repeat the first two.
    anim_plan plan{.width = 20, .height = 6, .planes = 4, .colours = fixture_colours(16)};
    for (uint32_t k = 0; k < 4; ++k) plan.frames.push_back({.pixels = fixture_values(20, 6, 4, k), .method = 5});
    plan.frames.push_back(plan.frames[0]);
    plan.frames.push_back(plan.frames[1]);
    const bytes file = make_animation(plan);
    struct loop_case {
        uint64_t limit;
        uint32_t frames, loop_frames, checked;
    };
    for (const loop_case& c : {loop_case{0, 4, 2, 1}, loop_case{3 * 96, 4, 2, 1}, loop_case{2 * 96, 6, 0, 0}}) {
        SCOPED_TRACE(c.limit);
        ledger books;
        const picture p = opened(file, c.limit, &books);
        ASSERT_TRUE(p);
        const rastelle_info info = info_of(p);
        EXPECT_EQ(info.frames, c.frames);
        EXPECT_EQ(info.loop_frames, c.loop_frames);
        EXPECT_EQ(info.loop_frames_checked, c.checked);
        for (uint32_t k = 0; k < info.frames; ++k) {
            bytes out;
            EXPECT_EQ(decode(p.get(), info, {.frame = k}, out), RASTELLE_OK) << rastelle_message(p.get());
        }
        if (c.limit != 0) EXPECT_LE(books.peak, c.limit);
    }
    EXPECT_EQ(info_of(opened(make_ilbm(masked_picture(1)), 0)).loop_frames_checked, 1u);
}
