#include <gtest/gtest.h>

#include "convert/convert.h"
#include "ilbm_fixture.h"
#include "test_system.h"

using namespace rastelle;

namespace {

// The colours and display mode the conversions below draw with, set by each test.
palette_table palette{};
bool ham_mode = false;

// The whole picture into a bottom-up image through `path`, as the program's BMP holds it.
void draw_on(convert_path path, std::span<const uint8_t> planar, std::span<uint8_t> bgr, bitmap_header header,
             std::span<const palette_change> changes = {}) {
    header.ham = ham_mode;
    if (header.height <= 0) return;
    const auto s = static_cast<ptrdiff_t>(byte_width(header.width));
    const row_sink sink{.first_row = bgr.data() + (header.height - 1) * s, .stride = -s, .first = 0};
    cydraw_on(path, {.header = header, .planar = planar, .palette = palette, .changes = changes}, sink, 0,
              header.height);
}

void draw_image(std::span<const uint8_t> planar, std::span<uint8_t> bgr, bitmap_header header) {
    header.ham = ham_mode;
    cydraw(planar, bgr, header, palette);
}

// The picture's rows top first through `path` in `order`, 3 or 4 bytes a pixel, with the
// transparency its unpacking kept in `mask`. Each row is drawn into a wider one, whose
// last bytes must stay as they were.
bytes draw_in(convert_path path, pixel_order order, std::span<const uint8_t> planar, bitmap_header header,
              std::span<const uint8_t> mask = {}, std::span<const palette_change> changes = {}) {
    header.ham = ham_mode;
    const auto row = static_cast<size_t>((with_alpha(order) ? 4 : 3) * header.width);
    const size_t stride = row + 3;
    bytes wide(stride * static_cast<size_t>(header.height), 0xA5);
    cydraw_on(path, {.header = header, .planar = planar, .palette = palette, .changes = changes, .mask = mask},
              {.first_row = wide.data(), .stride = static_cast<ptrdiff_t>(stride), .order = order}, 0,
              header.height);
    bytes out;
    for (size_t y = 0; y < static_cast<size_t>(header.height); ++y) {
        const auto start = wide.begin() + static_cast<ptrdiff_t>(y * stride);
        out.insert(out.end(), start, start + static_cast<ptrdiff_t>(row));
        EXPECT_EQ(bytes(start + static_cast<ptrdiff_t>(row), start + static_cast<ptrdiff_t>(stride)), bytes(3, 0xA5))
            << "past row " << y;
    }
    return out;
}

constexpr pixel_order orders[] = {pixel_order::bgr, pixel_order::rgb, pixel_order::bgra, pixel_order::rgba};

// The paths this processor has, the portable one first.
std::vector<convert_path> paths_here() {
    std::vector<convert_path> paths{convert_path::portable};
    for (convert_path path : {convert_path::avx2, convert_path::avx512}) {
        if (path_supported(path)) paths.push_back(path);
    }
    return paths;
}

// Whether `got`, in `order`, holds the colours of `bgr` (top row first) and, with alpha,
// the levels `alpha` (empty: the levels are not checked).
testing::AssertionResult same_pixels(const bytes& got, pixel_order order, const bytes& bgr, const bytes& alpha) {
    const size_t bytes_each = with_alpha(order) ? 4 : 3;
    if (got.size() != bgr.size() / 3 * bytes_each) return testing::AssertionFailure() << "size " << got.size();
    for (size_t i = 0; i < bgr.size() / 3; ++i) {
        const uint8_t* pixel = &got[bytes_each * i];
        const uint8_t* want = &bgr[3 * i];
        const bool swapped = red_first(order);
        if (pixel[0] != want[swapped ? 2 : 0] || pixel[1] != want[1] || pixel[2] != want[swapped ? 0 : 2]) {
            return testing::AssertionFailure() << "colour of pixel " << i;
        }
        if (bytes_each == 4 && !alpha.empty() && pixel[3] != alpha[i]) {
            return testing::AssertionFailure() << "alpha of pixel " << i << ": " << int(pixel[3]) << ", not "
                                               << int(alpha[i]);
        }
    }
    return testing::AssertionSuccess();
}

struct rgb {
    int red, green, blue;
    bool operator==(const rgb&) const = default;
};

// Converts pixel values (top row first) and returns the BGR image.
bytes draw(const std::vector<uint32_t>& pixels, int width, int height, int planes) {
    bytes planar = planar_rows(pixels, width, height, planes);
    bytes bgr(static_cast<size_t>(byte_width(width) * height), 0);
    draw_image(planar, bgr, {.width = width, .height = height, .planes = planes});
    return bgr;
}

// Pixel x of picture row y (counted from the top) of a BGR image.
rgb pixel(const bytes& bgr, int width, int height, int x, int y) {
    size_t at = static_cast<size_t>((height - 1 - y) * byte_width(width) + 3 * x);
    return {bgr[at + 2], bgr[at + 1], bgr[at]};
}

void set_palette(std::initializer_list<std::pair<int, rgb>> entries) {
    palette = {};
    for (auto [index, c] : entries) {
        palette[static_cast<size_t>(index)] = {static_cast<uint8_t>(c.red),
                                               static_cast<uint8_t>(c.green),
                                               static_cast<uint8_t>(c.blue)};
    }
}

struct draw_case {
    const char* name;
    int planes;
    bool ham;
    std::vector<uint32_t> values;  // one row
    std::vector<rgb> expected;
};

void PrintTo(const draw_case& c, std::ostream* os) { *os << c.name; }

class cydraw_rules : public testing::TestWithParam<draw_case> {};

TEST_P(cydraw_rules, colours_one_row) {
    const draw_case& c = GetParam();
    set_palette({{0, {1, 2, 3}},
                 {1, {10, 20, 30}},
                 {2, {40, 50, 60}},
                 {3, {70, 80, 90}},
                 {5, {10, 20, 30}},
                 {31, {255, 254, 253}},
                 {255, {9, 8, 7}}});
    ham_mode = c.ham;
    int width = static_cast<int>(c.values.size());
    bytes bgr = draw(c.values, width, 1, c.planes);
    for (int x = 0; x < width; ++x) {
        EXPECT_EQ(pixel(bgr, width, 1, x, 0), c.expected[static_cast<size_t>(x)]) << x;
    }
    ham_mode = false;
}

// HAM6 level k shows as k x 17, HAM8 level k as k x 4; the held colour starts black. A
// picture one plane short of HAM6 or HAM8 has its top control bit zero.
INSTANTIATE_TEST_SUITE_P(
    all, cydraw_rules,
    testing::Values(
        draw_case{"palette", 2, false, {1, 2, 3, 0}, {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {1, 2, 3}}},
        draw_case{"eight_planes", 8, false, {255, 31}, {{9, 8, 7}, {255, 254, 253}}},
        draw_case{"ham_needs_5_planes_or_more", 4, true, {5, 1}, {{10, 20, 30}, {10, 20, 30}}},
        draw_case{"ham6_on_5_planes", 5, true, {0x01, 0x1A, 0x05, 0x1F}, {{10, 20, 30}, {10, 20, 170}, {10, 20, 30}, {10, 20, 255}}},
        draw_case{"ham8_on_7_planes", 7, true, {0x7F, 0x03, 0x45, 0x3F}, {{0, 0, 252}, {70, 80, 90}, {70, 80, 20}, {0, 0, 0}}},
        draw_case{"ham6_starts_black", 6, true, {0x2F, 0x3A, 0x15}, {{255, 0, 0}, {255, 170, 0}, {255, 170, 85}}},
        draw_case{"ham6_palette_then_hold", 6, true, {0x01, 0x10, 0x02, 0x2F}, {{10, 20, 30}, {10, 20, 0}, {40, 50, 60}, {255, 50, 60}}},
        draw_case{"ham8_shift", 8, true, {0x05, 0xBF, 0x41, 0xFF}, {{10, 20, 30}, {252, 20, 30}, {252, 20, 4}, {252, 252, 4}}},
        draw_case{"ham8_starts_black", 8, true, {0x7F}, {{0, 0, 252}}},
        draw_case{"nine_planes_past_palette_is_black", 9, false, {0x1FF, 0xFF, 0x100}, {{0, 0, 0}, {9, 8, 7}, {0, 0, 0}}},
        draw_case{"true_colour_bit_order", 24, false, {0x030201, 0xFF0080, 0x00FF00}, {{1, 2, 3}, {0x80, 0, 0xFF}, {0, 0xFF, 0}}},
        draw_case{"true_colour_ignores_ham", 24, true, {0x102030}, {{0x30, 0x20, 0x10}}}),
    [](const auto& info) { return info.param.name; });

}  // namespace

TEST(cydraw, values_of_9_to_23_planes_without_a_colour_map) {
    // A multiple of 3 planes gives each gun a third of the bits, red lowest, widened to
    // round(v x 255 / (2^k - 1)); other counts give grey levels of all n bits.
    struct value_case {
        int planes;
        uint32_t value;
        rgb expected;
    };
    const value_case cases[] = {
        {9, 0x1FF, {255, 255, 255}},
        {9, 4 | 2 << 3 | 1 << 6, {146, 73, 36}},
        {12, 0xF | 0x8 << 8, {255, 0, 136}},
        {21, 127 | 64 << 14, {255, 0, 129}},
        {18, 1 << 6, {0, 4, 0}},
        {10, 1023, {255, 255, 255}},
        {10, 512, {128, 128, 128}},
        {16, 0x8000, {128, 128, 128}},
        {23, (1u << 23) - 1, {255, 255, 255}},
        {23, 1, {0, 0, 0}},
    };
    palette = {};
    for (const value_case& c : cases) {
        bytes planar = planar_rows({c.value}, 1, 1, c.planes);
        bytes bgr(4, 0);
        draw_image(planar, bgr, {.width = 1, .height = 1, .planes = c.planes, .no_cmap = true});
        EXPECT_EQ(pixel(bgr, 1, 1, 0, 0), c.expected) << c.planes << " planes, value " << c.value;
    }
}

TEST(cydraw, two_planes_gather_as_in_the_bit_planes) {
    // Plane 0 byte 0xA0, plane 1 byte 0x60: values 1, 2, 3, 0, 0, 0, 0, 0.
    set_palette({{1, {1, 1, 1}}, {2, {2, 2, 2}}, {3, {3, 3, 3}}});
    bytes planar = {0xA0, 0x00, 0x60, 0x00};
    bytes bgr(24, 0);
    draw_image(planar, bgr, {.width = 8, .height = 1, .planes = 2});
    EXPECT_EQ(bgr, (bytes{1, 1, 1, 2, 2, 2, 3, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(cydraw, chunky_and_contiguous_pixels) {
    set_palette({{1, {1, 1, 1}}, {2, {2, 2, 2}}, {3, {3, 3, 3}}, {4, {4, 4, 4}},
                 {5, {5, 5, 5}}, {6, {6, 6, 6}}, {0x21, {9, 9, 9}}});
    // PBM, width 3: rows of 4 bytes, the fourth a pad byte that shows nowhere.
    // HAM does not apply to chunky pixels.
    ham_mode = true;
    bytes bgr(24, 0);
    draw_image(bytes{1, 2, 3, 0x21, 4, 5, 0x21, 6}, bgr,
           {.width = 3, .height = 2, .planes = 6, .kind = picture_kind::pbm});
    EXPECT_EQ(bgr, (bytes{4, 4, 4, 5, 5, 5, 9, 9, 9, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 0, 0, 0}));
    ham_mode = false;

    // ACBM, width 8, 2 rows, 2 planes: plane 0 of rows 0 and 1, then plane 1 of both.
    bgr.assign(48, 0);
    draw_image(bytes{0xC0, 0, 0x0F, 0, 0x60, 0, 0xF0, 0}, bgr,
           {.width = 8, .height = 2, .planes = 2, .kind = picture_kind::acbm});
    bytes top = {1, 1, 1, 3, 3, 3, 2, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    bytes bottom = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(bgr, bottom + top);
}

TEST(cydraw, rows_are_bottom_up_and_padding_stays_zero) {
    // Widths ending mid-byte and mid-word; every pixel differs, so a lane or row
    // mix-up shows. Palette entry v is (v, 255 - v, v ^ 0x55).
    palette = {};
    for (size_t v = 0; v < 256; ++v) {
        palette[v] = {static_cast<uint8_t>(v), static_cast<uint8_t>(255 - v),
                      static_cast<uint8_t>(v ^ 0x55)};
    }
    for (int width : {1, 7, 8, 9, 17, 33}) {
        for (int planes : {1, 4, 8}) {
            const int height = 3;
            std::vector<uint32_t> values;
            for (int i = 0; i < width * height; ++i) {
                values.push_back(static_cast<uint32_t>(i * 37 + 11) % (1u << planes));
            }
            bytes bgr = draw(values, width, height, planes);
            ASSERT_EQ(std::ssize(bgr), byte_width(width) * height);
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    int v = static_cast<int>(values[static_cast<size_t>(y * width + x)]);
                    EXPECT_EQ(pixel(bgr, width, height, x, y), (rgb{v, 255 - v, v ^ 0x55}))
                        << width << " " << planes << " " << x << "," << y;
                }
                auto row = bgr.begin() + (height - 1 - y) * byte_width(width);
                EXPECT_TRUE(std::all_of(row + 3 * width, row + byte_width(width),
                                        [](uint8_t b) { return b == 0; }))
                    << width;
            }
        }
    }
}

TEST(cydraw, more_than_24_planes_use_the_first_24_and_keep_the_row_stride) {
    // 32 planes, width 9 (e = 2), 2 rows: planes 24..31 are set everywhere and ignored.
    std::vector<uint32_t> values = {0xFF000000u | 0x112233, 0xFF000000u | 0x445566};
    values.resize(18, 0xFF000000u);
    values[9] = 0xFF000000u | 0x778899;
    bytes bgr = draw(values, 9, 2, 32);
    EXPECT_EQ(pixel(bgr, 9, 2, 0, 0), (rgb{0x33, 0x22, 0x11}));
    EXPECT_EQ(pixel(bgr, 9, 2, 1, 0), (rgb{0x66, 0x55, 0x44}));
    EXPECT_EQ(pixel(bgr, 9, 2, 8, 0), (rgb{0, 0, 0}));
    EXPECT_EQ(pixel(bgr, 9, 2, 0, 1), (rgb{0x99, 0x88, 0x77}));
}

TEST(cydraw, deep_planes_show_the_top_byte_of_each_gun) {
    // planes / 3 bits a gun for multiples of 3 from 27 to 48, 16 for 64 planes; red in the
    // lowest planes. Alpha: planes 24..31 of 32 planes, the top byte of 48..63 of 64.
    struct deep_case {
        int bits;
        int guns;
        std::array<uint16_t, 4> value;
        rgb expected;
        int alpha;
    };
    const deep_case cases[] = {
        {9, 3, {0x1FF, 0x101, 0x0FF}, {255, 128, 127}, 255},
        {12, 3, {0xFFF, 0x801, 0x00F}, {255, 128, 0}, 255},
        {15, 3, {0x7FFF, 0x4000, 0x3FFF}, {255, 128, 127}, 255},
        {16, 3, {0x12FF, 0xAB00, 0x8080}, {0x12, 0xAB, 0x80}, 255},
        {16, 4, {0x12FF, 0xAB00, 0x8080, 0x7FFF}, {0x12, 0xAB, 0x80}, 0x7F},
        {8, 4, {0x12, 0x34, 0x56, 0x78}, {0x12, 0x34, 0x56}, 0x78},
    };
    for (const deep_case& c : cases) {
        const int planes = c.bits * c.guns;
        bitmap_header header{.width = 9, .height = 1, .planes = planes, .masking = 0};
        header.pic_bytes = picture_bytes(header);
        // The second pixel is black and clear, so that no plane is read for another.
        bytes planar = gun_planes({c.value, {}, {}, {}, {}, {}, {}, {}, c.value}, 9, 1, c.bits, c.guns);
        bytes bgr(static_cast<size_t>(byte_width(9)), 0);
        draw_image(planar, bgr, header);
        EXPECT_EQ(pixel(bgr, 9, 1, 0, 0), c.expected) << planes << " planes";
        EXPECT_EQ(pixel(bgr, 9, 1, 1, 0), (rgb{0, 0, 0})) << planes << " planes";
        EXPECT_EQ(pixel(bgr, 9, 1, 8, 0), c.expected) << planes << " planes";
        for (convert_path path : paths_here()) {
            const bytes bgra = draw_in(path, pixel_order::bgra, planar, header);
            EXPECT_EQ(bgra[3], c.alpha) << planes << " planes";
            EXPECT_EQ(bgra[7], c.guns == 4 ? 0 : 255) << planes << " planes";
        }
    }
}

TEST(cydraw, every_order_holds_the_colours_and_the_alpha_levels) {
    // 75 pixels a row: two blocks of the vector paths and a tail. Each case says where the
    // alpha levels come from; the colours are the blue-green-red bytes' in every order.
    constexpr int width = 75, height = 3;
    palette = {};
    for (size_t v = 0; v < 256; ++v) {
        palette[v] = {static_cast<uint8_t>(v * 7), static_cast<uint8_t>(255 - v), static_cast<uint8_t>(v ^ 0x5A)};
    }
    struct alpha_case {
        const char* name;
        bitmap_header header;
        bool ham = false;
        bool keep_mask = true;  // the unpacking kept the mask plane or alpha bytes
        // The alpha level of pixel i of value v with mask byte (or bit) m.
        uint8_t (*level)(uint32_t v, uint8_t m);
    };
    const auto opaque = [](uint32_t, uint8_t) { return uint8_t{255}; };
    const auto mask_bit = [](uint32_t, uint8_t m) { return m ? uint8_t{255} : uint8_t{0}; };
    const alpha_case cases[] = {
        {"opaque", {.planes = 5}, false, true, opaque},
        {"mask_plane", {.planes = 5, .masking = 1}, false, true, mask_bit},
        {"mask_plane_of_ham6", {.planes = 6, .masking = 1}, true, true, mask_bit},
        {"mask_plane_of_24_planes", {.planes = 24, .masking = 1}, false, true, mask_bit},
        {"mask_plane_not_kept", {.planes = 5, .masking = 1}, false, false, opaque},
        {"transparent_colour", {.planes = 4, .masking = 2, .transparent = 3}, false, true,
         [](uint32_t v, uint8_t) { return v == 3 ? uint8_t{0} : uint8_t{255}; }},
        {"transparent_colour_of_8_planes", {.planes = 8, .masking = 2, .transparent = 9}, false, true,
         [](uint32_t v, uint8_t) { return v == 9 ? uint8_t{0} : uint8_t{255}; }},
        {"transparent_colour_past_the_palette", {.planes = 8, .masking = 2, .transparent = 265}, false, true, opaque},
        {"no_transparent_colour_in_ham", {.planes = 6, .masking = 2, .transparent = 3}, true, true, opaque},
        {"transparent_chunky", {.planes = 8, .masking = 2, .transparent = 9, .kind = picture_kind::pbm}, false, true,
         [](uint32_t v, uint8_t) { return v == 9 ? uint8_t{0} : uint8_t{255}; }},
        // Chunky pixels have no planes to take alpha from, whatever the plane count says.
        {"transparent_chunky_of_32_planes", {.planes = 32, .masking = 2, .transparent = 9, .kind = picture_kind::pbm},
         false, true, [](uint32_t v, uint8_t) { return (v & 0xFF) == 9 ? uint8_t{0} : uint8_t{255}; }},
        {"alpha_planes", {.planes = 32}, false, true,
         [](uint32_t v, uint8_t) { return static_cast<uint8_t>(v >> 24); }},
        {"true_colour_alpha_bytes", {.planes = 24, .kind = picture_kind::rgb8}, false, true,
         [](uint32_t, uint8_t m) { return m; }},
        {"true_colour_without_alpha", {.planes = 24, .kind = picture_kind::rgb8}, false, false, opaque},
    };
    for (const alpha_case& c : cases) {
        bitmap_header header = c.header;
        header.width = width;
        header.height = height;
        header.pic_bytes = picture_bytes(header);
        // Values with runs of the transparent colour, and mask bits and bytes that vary.
        std::vector<uint32_t> values = fixture_values(width, height, 32, 9);
        std::vector<uint32_t> mask_values = fixture_values(width, height, 8, 4);
        for (size_t i = 0; i < values.size(); ++i) {
            if (header.planes < 32) values[i] &= (1u << header.planes) - 1;
            if (header.kind == picture_kind::pbm || (header.planes <= 8 && i % 4 == 0)) values[i] &= 0x0F;
            if (i % 7 == 0) mask_values[i] = 0;
        }
        const bool chunky = header.kind == picture_kind::pbm, rgb = true_colour(header.kind);
        bytes planar, mask;
        if (rgb) {
            for (uint32_t v : values) planar.insert(planar.end(), {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
            for (uint32_t m : mask_values) mask.push_back(static_cast<uint8_t>(m));
        } else if (chunky) {
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) planar.push_back(static_cast<uint8_t>(values[size_t(y * width + x)]));
                planar.push_back(0);  // the pad byte of an odd width
            }
        } else {
            planar = planar_rows(values, width, height, static_cast<int>(header.planes));
            std::vector<uint32_t> bits;
            for (uint32_t m : mask_values) bits.push_back(m ? 1 : 0);
            mask = planar_rows(bits, width, height, 1);
        }
        ASSERT_EQ(std::ssize(planar), header.pic_bytes) << c.name;
        if (!c.keep_mask) mask.clear();
        bytes alpha;
        for (size_t i = 0; i < values.size(); ++i) alpha.push_back(c.level(values[i], static_cast<uint8_t>(mask_values[i])));
        ham_mode = c.ham;
        const bytes bgr = draw_in(convert_path::portable, pixel_order::bgr, planar, header);
        for (convert_path path : paths_here()) {
            for (pixel_order order : orders) {
                EXPECT_TRUE(same_pixels(draw_in(path, order, planar, header, mask), order, bgr, alpha))
                    << c.name << ", path " << int(path) << ", order " << int(order);
            }
        }
        ham_mode = false;
    }
}

TEST(cydraw, empty_pictures_write_nothing) {
    set_palette({{0, {5, 5, 5}}});
    bytes bgr(8, 0);
    draw_image({}, bgr, {.width = 0, .height = 2, .planes = 0});  // width 0: rows of 4 zero bytes
    EXPECT_EQ(bgr, bytes(8, 0));
    draw_image({}, std::span<uint8_t>{}, {.width = 5, .height = 0, .planes = 3});  // height 0: no row
    bytes one(4, 0);
    draw_image({}, one, {.width = 1, .height = 1, .planes = 0});  // no planes: every pixel is value 0
    EXPECT_EQ(one, (bytes{5, 5, 5, 0}));
}

TEST(cydraw, every_path_gives_the_portable_bytes) {
    std::vector<convert_path> paths;
    for (convert_path path : {convert_path::avx2, convert_path::avx512}) {
        if (path_supported(path)) paths.push_back(path);
    }
    if (paths.empty()) GTEST_SKIP() << "this processor has no vector path: only the portable one runs";
    uint32_t state = 99;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<uint8_t>(state >> 24);
    };
    for (size_t v = 0; v < 256; ++v) palette[v] = {next(), next(), next()};
    // Rows 1 and 2 change entries that palette, HAM and chunky pixels all use.
    std::vector<palette_change> changes;
    for (uint8_t entry : {0, 3, 15, 40, 200}) changes.push_back({1, entry, {next(), next(), next()}});
    changes.push_back({2, 3, {next(), next(), next()}});
    for (picture_kind kind : {picture_kind::ilbm, picture_kind::acbm, picture_kind::pbm, picture_kind::rgb8}) {
        for (bool ham : {false, true}) {
            ham_mode = ham;
            for (int64_t width : {1, 31, 32, 33, 63, 64, 65, 96, 128, 130, 200, 321}) {
                for (int64_t planes = 0; planes <= 64; planes += planes < 32 ? 1 : planes < 48 ? 4 : 16) {
                  for (bool no_cmap : {false, true}) {
                    if ((kind == picture_kind::pbm || true_colour(kind)) && planes != 8) continue;
                    // Each kind of transparency in turn, with a transparent colour a pixel can
                    // have, and mask bytes for a mask plane or alpha bytes.
                    const int64_t masking = (width + planes) % 3;
                    const int64_t transparent = next() % (int64_t{1} << std::min<int64_t>(planes, 8));
                    bitmap_header header{.width = width, .height = 3, .planes = planes, .masking = masking,
                                         .transparent = transparent, .kind = kind, .no_cmap = no_cmap};
                    header.pic_bytes = picture_bytes(header);
                    bytes planar(static_cast<size_t>(header.pic_bytes));
                    for (uint8_t& b : planar) b = next();
                    bytes mask(static_cast<size_t>(std::max(needed(width), width) * header.height));
                    for (uint8_t& b : mask) b = next();
                    for (bool changing : {false, true}) {
                        std::span<const palette_change> row_changes;
                        if (changing) row_changes = changes;
                        bytes want(static_cast<size_t>(byte_width(width) * header.height), 0);
                        draw_on(convert_path::portable, planar, want, header, row_changes);
                        for (convert_path path : paths) {
                            bytes got(want.size(), 0);
                            draw_on(path, planar, got, header, row_changes);
                            EXPECT_EQ(got, want) << "path " << int(path) << " width " << width
                                                 << " planes " << planes << " ham " << ham
                                                 << " kind " << int(kind) << " changes " << changing
                                                 << " no cmap " << no_cmap;
                        }
                        // Every order: the same colours, and the same bytes on every path.
                        const bytes bgr = draw_in(convert_path::portable, pixel_order::bgr, planar, header, mask,
                                                  row_changes);
                        for (pixel_order order : orders) {
                            const bytes portable = draw_in(convert_path::portable, order, planar, header, mask,
                                                           row_changes);
                            EXPECT_TRUE(same_pixels(portable, order, bgr, {})) << "order " << int(order);
                            for (convert_path path : paths) {
                                EXPECT_EQ(draw_in(path, order, planar, header, mask, row_changes), portable)
                                    << "path " << int(path) << " order " << int(order) << " width " << width
                                    << " planes " << planes << " ham " << ham << " kind " << int(kind)
                                    << " masking " << masking << " changes " << changing << " no cmap " << no_cmap;
                            }
                        }
                    }
                  }
                }
            }
        }
    }
    ham_mode = false;
}

namespace {

void set_simd(const char* value) { set_environment("RASTELLE_SIMD", value); }

}  // namespace

TEST(cydraw, rastelle_simd_forces_a_path_the_processor_has) {
    const convert_path best = path_supported(convert_path::avx512) ? convert_path::avx512
                              : path_supported(convert_path::avx2) ? convert_path::avx2
                                                                   : convert_path::portable;
    const convert_path avx2_or_less =
        path_supported(convert_path::avx2) ? convert_path::avx2 : convert_path::portable;
    const std::pair<const char*, convert_path> cases[] = {
        {nullptr, best}, {"", best}, {"fastest", best}, {"avx512", best},
        {"avx2", avx2_or_less}, {"portable", convert_path::portable}};
    for (auto [value, want] : cases) {
        set_simd(value);
        EXPECT_EQ(chosen_path(), want) << (value ? value : "unset");
    }
    set_simd(nullptr);
}
