// The C API: every kind in every pixel format against the program's BMPs, the contract's
// statuses, buffers and limits, bands, and the report as events.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "cli/render.h"
#include "convert_in_memory.h"
#include "program_folder.h"
#include "picture_handle.h"
#include "rastelle.h"
#include "true_colour_fixture.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using picture = picture_handle;

// The picture borrows the file's bytes until it is destroyed: no temporary will do.
picture opened(bytes&& file, rastelle_options options = {}) = delete;
// The read is checked with EXPECT, so the handle comes back even when it failed and the caller's
// own checks then fail too. Options need struct_size filled in before rastelle_create sees them; a
// limit of 0 sets no limit.
picture opened(const bytes& file, rastelle_options options = {.struct_size = sizeof(rastelle_options),
                                                               .flags = 0, .max_pixels = 0, .max_memory = 0}) {
    picture p(rastelle_create(&options));
    EXPECT_TRUE(p);
    EXPECT_EQ(rastelle_read_memory(p.get(), file.data(), file.size()), RASTELLE_OK) << rastelle_message(p.get());
    return p;
}

// Rows are packed with no gap, so the stride is one row and the buffer is exactly height rows: 4 x
// 2 pixels at 3 bytes give a stride of 12 and 24 bytes. The caller must pass the pixel_bytes that
// belong to the format, as nothing here derives one from the other.
bytes decode(const picture& p, int format, size_t pixel_bytes) {
    const rastelle_info info = info_of(p);
    bytes out(pixel_bytes * info.width * info.height);
    EXPECT_EQ(rastelle_decode(p.get(), 0, static_cast<rastelle_format>(format), out.data(), pixel_bytes * info.width,
                              out.size()),
              RASTELLE_OK)
        << rastelle_message(p.get());
    return out;
}

// The pixels of a BMP the program wrote, top row first, `pixel_bytes` bytes a pixel.
bytes bmp_pixels(const bytes& file, size_t pixel_bytes) {
    // A BMP has 14 bytes of file header and 40 of info header, so anything shorter has no size to
    // read. The empty result then differs from the decoded pixels and fails the comparison.
    if (file.size() < 54) return {};
    const size_t offset = file[10] | size_t{file[11]} << 8;
    // The fields are little-endian and their low two bytes are enough for sizes below 65536.
    const size_t w = file[18] | size_t{file[19]} << 8, h = file[22] | size_t{file[23]} << 8;
    // BMP rows are padded to a multiple of 4 bytes: 5 pixels of 3 bytes are 15, and (15 + 3) / 4 *
    // 4 makes 16. Rows of 4-byte pixels are already aligned.
    const size_t row = pixel_bytes == 3 ? (3 * w + 3) / 4 * 4 : 4 * w;
    bytes out;
    // The file stores the bottom row first, so walking the stored rows from the last to the first
    // puts the top row first. The test comes before the decrement, which lets the unsigned counter
    // reach row 0 and stop.
    for (size_t y = h; y-- > 0;) {
        const auto start = file.begin() + static_cast<std::ptrdiff_t>(offset + y * row);
        // Takes the pixels and leaves the padding behind, so the result compares byte for byte
        // with a packed decode().
        out.insert(out.end(), start, start + static_cast<std::ptrdiff_t>(pixel_bytes * w));
    }
    return out;
}

// GoogleTest does not let TEST and TEST_F share a suite name, so tests that need this fixture stay
// under `api` and the plain ones under `api_contract`.
class api : public program_folder {};

}  // namespace

// Checks in a chain: the BGR formats against the program's BMPs, the RGB formats against those
// same BMPs with red and blue exchanged, and the indexes, looked up in the palette, against the
// RGB decode. A mistake in the palette therefore shows even when every direct colour format is
// right.
TEST_F(api, every_kind_in_every_format_equals_the_programs_bmps) {
    std::vector<named_file> files = pictures_of_every_kind();
    // One value for each of the 5 x 3 pixels. Three of them have bit 24 set above the colour, in
    // one case with no colour bits at all.
    files.push_back({"rgbn_genlock", make_rgbn(5, 3, {0x1102030, 0x405060, 0x1708090, 0, 0xFFFFFF, 1, 2, 3, 4,
                                                      0x1000000, 5, 6, 7, 8, 9}, false)});
    // The fourth element runs 0, 128, 255 over the three pixels, so the --alpha comparison covers
    // both ends and a value between them.
    files.push_back({"deep_alpha", make_deep({.width = 3, .height = 1, .elements = {{1, 8}, {2, 8}, {3, 8}, {4, 8}},
                                              .pixels = {1, 2, 3, 0, 4, 5, 6, 128, 7, 8, 9, 255}})});
    std::string names;
    // Each path is added with a space in front, so the list can follow the output folder directly
    // in the two commands below.
    for (const named_file& f : files) names += " " + put(f.name + ".iff", f.file);
    std::filesystem::create_directories(dir + "/24");
    std::filesystem::create_directories(dir + "/32");
    // One run converts all the files. It is an ASSERT because every comparison in the loop reads
    // what these two runs wrote.
    ASSERT_EQ(run_rastelle("-q -d " + dir + "/24" + names).status, 0);
    ASSERT_EQ(run_rastelle("-q --alpha -d " + dir + "/32" + names).status, 0);
    for (const named_file& f : files) {
        SCOPED_TRACE(f.name);
        const picture p = opened(f.file);
        const rastelle_info info = info_of(p);
        const bytes bgr = bmp_pixels(read_all(dir + "/24/" + f.name + ".iff.bmp"), 3);
        const bytes bgra = bmp_pixels(read_all(dir + "/32/" + f.name + ".iff.bmp"), 4);
        EXPECT_EQ(decode(p, RASTELLE_BGR8, 3), bgr);
        EXPECT_EQ(decode(p, RASTELLE_BGRA8, 4), bgra);
        const bytes rgb = decode(p, RASTELLE_RGB8, 3);
        const bytes rgba = decode(p, RASTELLE_RGBA8, 4);
        for (size_t i = 0; i < size_t{info.width} * info.height; ++i) {
            // Bytes 0 and 2 change places between the two orders; in the four-byte formats below,
            // alpha stays at byte 3.
            EXPECT_EQ((bytes{rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]}),
                      (bytes{bgr[3 * i + 2], bgr[3 * i + 1], bgr[3 * i]})) << i;
            EXPECT_EQ((bytes{rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2], rgba[4 * i + 3]}),
                      (bytes{bgra[4 * i + 2], bgra[4 * i + 1], bgra[4 * i], bgra[4 * i + 3]})) << i;
        }
        // Room for 256 colours of 3 bytes, as many as an 8-bit index can name. The call reports in
        // `count` how many of them the picture has.
        uint8_t colours[256 * 3];
        uint32_t count = 0;
        const bool indexed = rastelle_get_palette(p.get(), colours, &count) == RASTELLE_OK;
        // Palette pictures give indexes; HAM, line palettes, direct and true colour do not.
        const bool expected = info.kind == RASTELLE_KIND_PBM ||
                              (info.kind != RASTELLE_KIND_RGBN && info.kind != RASTELLE_KIND_RGB8 &&
                               info.kind != RASTELLE_KIND_DEEP && info.planes <= 8 &&
                               !(info.modes & (RASTELLE_MODE_HAM | RASTELLE_MODE_LINE_PALETTES)));
        // The expectation is worked out from the info alone, apart from what the palette call
        // said. A six-plane HAM picture, for instance, passes the plane count and is ruled out by
        // its mode.
        EXPECT_EQ(indexed, expected);
        if (!indexed) {
            // Buffer and stride are right for one byte a pixel, so the refusal can come from the
            // format alone.
            bytes index(size_t{info.width} * info.height);
            EXPECT_EQ(rastelle_decode(p.get(), 0, RASTELLE_INDEX8, index.data(), info.width, index.size()),
                      RASTELLE_E_ARGUMENT);
            continue;
        }
        const bytes index = decode(p, RASTELLE_INDEX8, 1);
        for (size_t i = 0; i < index.size(); ++i) {
            // An ASSERT, because entries from `count` up were not filled in and the next check
            // would compare against them.
            ASSERT_LT(index[i], count);
            EXPECT_EQ((bytes{colours[3 * index[i]], colours[3 * index[i] + 1], colours[3 * index[i] + 2]}),
                      (bytes{rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]})) << i;
        }
    }
}

TEST(api_contract, formats_bands_and_paths_agree_on_every_kind) {
    // Bands of 1 and 7 rows, bottom-up rows, INDEX8 through the palette, the unpacking
    // against the reference decoder and every conversion path: any difference aborts.
    for (const named_file& f : pictures_of_every_kind()) {
        EXPECT_EQ(convert_in_memory(f.file, int64_t{16} << 20, "", true), outcome::picture) << f.name;
    }
}

TEST(api_contract, each_status_and_its_reason) {
    // A row of 4 pixels is padded to a 16-bit word, so the single plane needs 2 bytes a row and 4
    // in all; the 8 bytes of BODY are more than enough. 0xF0 sets the four visible pixels of each
    // row, which makes them all colour 1.
    const bytes good = form({bmhd(4, 2, 1), cmap({{1, 2, 3}, {4, 5, 6}}), chunk("BODY", bytes(8, 0xF0))});
    struct status_case {
        const char* name;
        bytes file;
        rastelle_options options;
        int status;
        std::string reason;
    };
    // Zero in both limits means that the caller sets none, so the cases using this meet the
    // library's own rules.
    const rastelle_options none{.struct_size = sizeof(rastelle_options), .flags = 0, .max_pixels = 0, .max_memory = 0};
    // Each copy sets one limit just below what `good` takes: 7 against 4 x 2 = 8 pixels, and 3
    // against 2 rows of 2 bytes. The other limit stays at 0, so the refusal names the one being
    // tested.
    rastelle_options few_pixels = none, little_memory = none;
    few_pixels.max_pixels = 7;
    little_memory.max_memory = 3;
    // The expected reasons quote the file's own bytes: 68 65 6C 6C is "hell" in ASCII, 2147483648
    // is the declared 0x80000000, and NUKE stands at byte 8 of the XPK data.
    const status_case cases[] = {
        {"not iff", {'h', 'e', 'l', 'l', 'o', '!', '!', '!'}, none, RASTELLE_E_NOT_IFF,
         "not an IFF file (it starts with 68 65 6C 6C)"},
        // Crunched whole: still not IFF as it stands, and named for the cruncher.
        {"powerpacker", {'P', 'P', '2', '0', 9, 10, 11, 11, 0x55, 0x55, 0x00, 0x00, 0x40, 0x08}, none,
         RASTELLE_E_NOT_IFF, "a PowerPacker-crunched file: decrunch it first"},
        {"xpk", bytes{'X', 'P', 'K', 'F', 0, 0, 0, 40, 'N', 'U', 'K', 'E', 0, 0, 0, 60} + good, none,
         RASTELLE_E_NOT_IFF, "an XPK-crunched file (NUKE): decrunch it first"},
        {"no body", form({bmhd(4, 2, 1)}), none, RASTELLE_E_TRUNCATED, "the file ends before its BODY chunk"},
        {"chunk size", form({chunk_declared("ANNO", 0x80000000, {})}), none, RASTELLE_E_CHUNK_SIZE,
         "chunk ANNO has a size out of range (2147483648 bytes)"},
        {"too large", form({bmhd(65535, 65535, 24, 1), chunk("BODY", {0x80})}), none, RASTELLE_E_TOO_LARGE,
         "picture too large: 65535 x 65535 x 24"},
        {"pixels", good, few_pixels, RASTELLE_E_LIMIT, "picture over the limit of 7 pixels: 4 x 2"},
        {"memory", good, little_memory, RASTELLE_E_LIMIT,
         "picture over the memory limit of 3 bytes: it needs 4"},
    };
    for (const status_case& c : cases) {
        // Each case gets a new handle, since a handle accepts one read and a failed one stays
        // failed.
        picture p(rastelle_create(&c.options));
        EXPECT_EQ(rastelle_read_memory(p.get(), c.file.data(), c.file.size()), c.status) << c.name;
        EXPECT_EQ(rastelle_message(p.get()), c.reason) << c.name;
        rastelle_info info{};
        info.struct_size = sizeof info;
        // The failed read's status comes back from later calls too. struct_size is set properly
        // above, so that this call has no fault of its own to report.
        EXPECT_EQ(rastelle_get_info(p.get(), &info), c.status) << c.name;
    }

    // Failures found while decoding: the compression and DEEP elements it cannot show.
    const std::pair<bytes, int> decoding[] = {
        {form({bmhd(4, 2, 1, 7), chunk("BODY", {1})}), RASTELLE_E_COMPRESSION},
        {make_deep({.width = 1, .height = 1, .elements = {{1, 12}, {2, 8}, {3, 8}}, .pixels = {1, 2, 3, 4}}),
         RASTELLE_E_UNSUPPORTED},
    };
    // Both files read without error, as opened() checks, and their info is available. The fault
    // surfaces when the pixels are asked for, so a caller must check the status of the decode as
    // well as that of the read.
    for (const auto& [file, status] : decoding) {
        const picture p = opened(file);
        const rastelle_info info = info_of(p);
        bytes rgb(3 * size_t{info.width} * info.height);
        EXPECT_EQ(rastelle_decode(p.get(), 0, RASTELLE_RGB8, rgb.data(), 3 * info.width, rgb.size()), status);
        // Asked again, the same failure.
        EXPECT_EQ(rastelle_decode(p.get(), 0, RASTELLE_RGB8, rgb.data(), 3 * info.width, rgb.size()), status);
        // The wording is left open here; what matters is that the second failure carries a reason
        // as the first does.
        EXPECT_STRNE(rastelle_message(p.get()), "");
    }

    EXPECT_STREQ(rastelle_status_text(RASTELLE_E_LIMIT), "picture over the caller's limits");
    EXPECT_STREQ(rastelle_version(), "1.2.0");
}

// Every case runs on the same picture: a wrong call, its status and message, then the right call,
// which must succeed and leave the message empty. This shows that a wrong argument does not spoil
// the handle, unlike a failed read, which the end of the test covers.
TEST(api_contract, each_refusal_says_why_and_the_next_success_clears_it) {
    // 4 x 2, one plane, one frame: a row of RGB8 is 12 bytes.
    const bytes good = form({bmhd(4, 2, 1), cmap({{1, 2, 3}, {4, 5, 6}}), chunk("BODY", bytes(8, 0xF0))});
    rastelle_info info{};
    info.struct_size = sizeof info;
    rastelle_frame_info frame{};
    frame.struct_size = sizeof frame;
    rastelle_info no_size{};
    rastelle_info old_size{};
    // Any size smaller than the present struct would do. The message must repeat the size given,
    // which tells this case from the one with 0.
    old_size.struct_size = 8;
    rastelle_frame_info no_frame_size{};
    uint8_t rgb[256 * 3];
    uint32_t count = 0;
    // Exactly two rows of 12 bytes with nothing spare, so that one byte less is already too small.
    bytes pixels(4 * 2 * 3);
    // The size comes from sizeof at the call, so the expected text follows the struct if it grows.
    // For 8 it reads "rastelle_info.struct_size is 8; set it to sizeof(rastelle_info) (N)", with N
    // the real size.
    const auto size_message = [](const std::string& name, uint32_t given, size_t size) {
        return name + ".struct_size is " + std::to_string(given) + "; set it to sizeof(" + name + ") (" +
               std::to_string(size) + ")";
    };
    using call = std::function<int(rastelle_picture*)>;
    // These correct calls hold references to the locals above, so they must not outlive this test.
    // They serve as the `then` of the table and again further down on handles that refuse
    // everything.
    const call get_info = [&](rastelle_picture* p) { return rastelle_get_info(p, &info); };
    const call get_frame_info = [&](rastelle_picture* p) { return rastelle_get_frame_info(p, 0, &frame); };
    const call get_palette = [&](rastelle_picture* p) { return rastelle_get_palette(p, rgb, &count); };
    const call get_frame_palette = [&](rastelle_picture* p) { return rastelle_get_frame_palette(p, 0, rgb, &count); };
    const call decode_whole = [&](rastelle_picture* p) {
        return rastelle_decode(p, 0, RASTELLE_RGB8, pixels.data(), 12, pixels.size());
    };
    // Asks for one row starting at row 1 and writes it at the start of `pixels`. This call takes
    // no buffer size, so the caller has to make sure that count times stride bytes are there.
    const call decode_band = [&](rastelle_picture* p) {
        return rastelle_decode_rows(p, 0, RASTELLE_RGB8, 1, 1, pixels.data(), 12);
    };
    // The calls are std::function so that lambdas with and without captures fit in one table.
    struct refusal_case {
        const char* name;
        call refused;
        int status;
        std::string message;
        call then;  // the same call done right
    };
    const refusal_case cases[] = {
        {"info NULL", [](rastelle_picture* p) { return rastelle_get_info(p, nullptr); }, RASTELLE_E_ARGUMENT,
         "info is NULL", get_info},
        {"info size 0", [&](rastelle_picture* p) { return rastelle_get_info(p, &no_size); }, RASTELLE_E_ARGUMENT,
         size_message("rastelle_info", 0, sizeof(rastelle_info)), get_info},
        {"info size 8", [&](rastelle_picture* p) { return rastelle_get_info(p, &old_size); }, RASTELLE_E_ARGUMENT,
         size_message("rastelle_info", 8, sizeof(rastelle_info)), get_info},
        {"frame info NULL", [](rastelle_picture* p) { return rastelle_get_frame_info(p, 0, nullptr); },
         RASTELLE_E_ARGUMENT, "info is NULL", get_frame_info},
        {"frame info size 0", [&](rastelle_picture* p) { return rastelle_get_frame_info(p, 0, &no_frame_size); },
         RASTELLE_E_ARGUMENT, size_message("rastelle_frame_info", 0, sizeof(rastelle_frame_info)), get_frame_info},
        {"frame info past the end", [&](rastelle_picture* p) { return rastelle_get_frame_info(p, 1, &frame); },
         RASTELLE_E_FRAME, "no frame 1 in a picture of 1 frame", get_frame_info},
        {"palette NULL", [&](rastelle_picture* p) { return rastelle_get_palette(p, nullptr, &count); },
         RASTELLE_E_ARGUMENT, "rgb is NULL", get_palette},
        {"count NULL", [&](rastelle_picture* p) { return rastelle_get_palette(p, rgb, nullptr); },
         RASTELLE_E_ARGUMENT, "count is NULL", get_palette},
        {"frame palette past the end", [&](rastelle_picture* p) { return rastelle_get_frame_palette(p, 3, rgb, &count); },
         RASTELLE_E_FRAME, "no frame 3 in a picture of 1 frame", get_frame_palette},
        {"format", [&](rastelle_picture* p) {
             // The buffer and stride suit RGB8, and the cast carries a value that no format has;
             // the message has to name that number.
             return rastelle_decode(p, 0, static_cast<rastelle_format>(77), pixels.data(), 12, pixels.size());
         }, RASTELLE_E_ARGUMENT, "no pixel format 77", decode_whole},
        {"frame past the end", [&](rastelle_picture* p) {
             return rastelle_decode(p, 1, RASTELLE_RGB8, pixels.data(), 12, pixels.size());
         }, RASTELLE_E_FRAME, "no frame 1 in a picture of 1 frame", decode_whole},
        {"pixels NULL", [&](rastelle_picture* p) { return rastelle_decode(p, 0, RASTELLE_RGB8, nullptr, 12, 24); },
         RASTELLE_E_ARGUMENT, "pixels is NULL", decode_whole},
        {"stride", [&](rastelle_picture* p) {
             // One byte under the 4 x 3 = 12 of a row.
             return rastelle_decode(p, 0, RASTELLE_RGB8, pixels.data(), 11, pixels.size());
         }, RASTELLE_E_BUFFER, "the stride of 11 bytes is smaller than a row (12 bytes)", decode_whole},
        {"small buffer", [&](rastelle_picture* p) {
             // Two rows 12 apart end at byte 24, and the call admits to 23.
             return rastelle_decode(p, 0, RASTELLE_RGB8, pixels.data(), 12, pixels.size() - 1);
         }, RASTELLE_E_BUFFER, "the pixel buffer of 23 bytes is too small for 2 rows of 12 bytes, 12 apart",
         decode_whole},
        {"band stride", [&](rastelle_picture* p) {
             // In BGRA8 the same row takes 4 x 4 = 16 bytes, so the smallest valid stride depends
             // on the format.
             return rastelle_decode_rows(p, 0, RASTELLE_BGRA8, 0, 1, pixels.data(), 15);
         }, RASTELLE_E_BUFFER, "the stride of 15 bytes is smaller than a row (16 bytes)", decode_band},
        {"rows past the end", [&](rastelle_picture* p) {
             // Starting at 1 with a count of 2 gives the half-open range [1, 3), while the picture
             // has rows 0 and 1. The start is valid; it is the end that passes the last row.
             return rastelle_decode_rows(p, 0, RASTELLE_RGB8, 1, 2, pixels.data(), 12);
         }, RASTELLE_E_ARGUMENT, "rows [1, 3) asked of a picture of 2 rows", decode_band},
        {"read twice", [&](rastelle_picture* p) { return rastelle_read_memory(p, good.data(), good.size()); },
         RASTELLE_E_ARGUMENT, "the picture has been read already", get_info},
    };
    const picture p = opened(good);
    for (const refusal_case& c : cases) {
        EXPECT_EQ(c.refused(p.get()), c.status) << c.name;
        EXPECT_EQ(rastelle_message(p.get()), c.message) << c.name;
        EXPECT_EQ(c.then(p.get()), RASTELLE_OK) << c.name;
        EXPECT_STREQ(rastelle_message(p.get()), "") << c.name;
    }
    // A stride of exactly a row, and a last row with no room past its pixels, were enough.
    EXPECT_EQ(bytes(pixels.begin(), pixels.begin() + 3), (bytes{4, 5, 6}));
    // With no handle there is nowhere to keep a reason: the status reports the mistake and the
    // message is an empty string, not NULL.
    EXPECT_EQ(rastelle_decode(nullptr, 0, RASTELLE_RGB8, pixels.data(), 12, pixels.size()), RASTELLE_E_ARGUMENT);
    EXPECT_STREQ(rastelle_message(nullptr), "");

    // Before the read, and a read of no data; then the read.
    const picture fresh(rastelle_create(nullptr));
    // Calls made too early are refused but leave the handle usable, and so does a read with NULL
    // data. None of them counts as the one read a handle accepts, so the real read below still
    // succeeds.
    EXPECT_EQ(get_info(fresh.get()), RASTELLE_E_ARGUMENT);
    EXPECT_STREQ(rastelle_message(fresh.get()), "no picture has been read");
    EXPECT_EQ(rastelle_finish(fresh.get()), RASTELLE_E_ARGUMENT);
    EXPECT_STREQ(rastelle_message(fresh.get()), "no picture has been read");
    EXPECT_EQ(rastelle_finish(nullptr), RASTELLE_E_ARGUMENT);
    EXPECT_EQ(rastelle_read_memory(fresh.get(), nullptr, 5), RASTELLE_E_ARGUMENT);
    EXPECT_STREQ(rastelle_message(fresh.get()), "data is NULL");
    EXPECT_EQ(rastelle_read_memory(fresh.get(), good.data(), good.size()), RASTELLE_OK);
    EXPECT_STREQ(rastelle_message(fresh.get()), "");

    // A failure found while decoding, then a struct_size mistake: each says its own reason,
    // and the success after them nothing.
    const bytes packed7 = form({bmhd(4, 2, 1, 7), chunk("BODY", {1})});
    const picture seven = opened(packed7);
    EXPECT_EQ(decode_whole(seven.get()), RASTELLE_E_COMPRESSION);
    // Copied into a string, as the calls that follow change the handle's message and this text is
    // compared once more at the end.
    const std::string unknown = rastelle_message(seven.get());
    EXPECT_NE(unknown, "");
    EXPECT_EQ(rastelle_get_info(seven.get(), &no_size), RASTELLE_E_ARGUMENT);
    EXPECT_EQ(rastelle_message(seven.get()), size_message("rastelle_info", 0, sizeof(rastelle_info)));
    EXPECT_EQ(get_info(seven.get()), RASTELLE_OK);
    EXPECT_STREQ(rastelle_message(seven.get()), "");
    // The successful get_info cleared the message but not the cause: decoding fails again and
    // brings back the same text.
    EXPECT_EQ(decode_whole(seven.get()), RASTELLE_E_COMPRESSION);
    EXPECT_EQ(rastelle_message(seven.get()), unknown);

    // Options it cannot read, and a read that failed: every later call is refused with their
    // status and reason, whatever else is wrong with it.
    const rastelle_options old{.struct_size = 8, .flags = 0, .max_pixels = 0, .max_memory = 0};
    const picture unreadable(rastelle_create(&old));
    // Options with a wrong struct_size still give a handle. It has to exist to carry the status
    // and the message, which are then read like those of a failed read.
    ASSERT_TRUE(unreadable);
    const picture not_iff(rastelle_create(nullptr));
    const bytes hello = {'h', 'e', 'l', 'l', 'o', '!', '!', '!'};
    EXPECT_EQ(rastelle_read_memory(not_iff.get(), hello.data(), hello.size()), RASTELLE_E_NOT_IFF);
    // The pairs hold references, so the two handles stay owned by the variables above.
    const std::pair<const picture&, std::pair<int, std::string>> refusing[] = {
        {unreadable, {RASTELLE_E_ARGUMENT, size_message("rastelle_options", 8, sizeof(rastelle_options))}},
        {not_iff, {RASTELLE_E_NOT_IFF, "not an IFF file (it starts with 68 65 6C 6C)"}},
    };
    for (const auto& [q, expected] : refusing) {
        const auto& [status, message] = expected;
        // The reason is already there before another call is made, for the bad options straight
        // after rastelle_create.
        EXPECT_EQ(rastelle_message(q.get()), message);
        // Good calls and bad ones together. The last two have faults of their own, a struct_size
        // of 0 and NULL pointers, yet the handle's first failure must win over the reasons those
        // would give on a working picture.
        const call calls[] = {
            [&](rastelle_picture* r) { return rastelle_read_memory(r, good.data(), good.size()); },
            get_info, get_frame_info, get_palette, get_frame_palette, decode_whole, decode_band, rastelle_finish,
            [&](rastelle_picture* r) { return rastelle_get_info(r, &no_size); },
            [&](rastelle_picture* r) { return rastelle_get_palette(r, nullptr, nullptr); },
        };
        for (const call& c : calls) {
            EXPECT_EQ(c(q.get()), status) << message;
            EXPECT_EQ(rastelle_message(q.get()), message);
        }
    }
}

TEST(api_contract, a_picture_over_the_callers_limits_is_refused_as_such_before_the_librarys_rule) {
    // 60000 x 60000 x 24: over both limits below, and over the library's 2 GiB too.
    const bytes huge = form({bmhd(60000, 60000, 24, 1), chunk("BODY", {0x80})});
    const bytes good = form({bmhd(4, 2, 1), cmap({{1, 2, 3}, {4, 5, 6}}), chunk("BODY", bytes(8, 0xF0))});
    struct limit_case {
        uint64_t max_pixels, max_memory;
        int status;
        const char* message;
    };
    // The memory figure is the planar size: 60000 / 8 = 7500 bytes a row, times 60000 rows and 24
    // planes, makes 10800000000. When both limits are passed, the pixel limit is the one reported.
    const limit_case cases[] = {
        {0, 0, RASTELLE_E_TOO_LARGE, "picture too large: 60000 x 60000 x 24"},
        {1000000, 0, RASTELLE_E_LIMIT, "picture over the limit of 1000000 pixels: 60000 x 60000"},
        {0, 1000000, RASTELLE_E_LIMIT, "picture over the memory limit of 1000000 bytes: it needs 10800000000"},
        {1000000, 1000000, RASTELLE_E_LIMIT, "picture over the limit of 1000000 pixels: 60000 x 60000"},
    };
    // The report as far as the scan goes, and its abort line's status.
    const auto events_of = [](const picture& p) {
        std::vector<std::pair<uint32_t, int64_t>> out;
        for (size_t i = 0; i < rastelle_event_count(p.get()); ++i) {
            // Type and first value are enough to compare two reports; in an abort event that first
            // value is the status.
            out.emplace_back(rastelle_event_at(p.get(), i)->type, rastelle_event_at(p.get(), i)->values[0]);
        }
        return out;
    };
    // Filled by the first case and compared with in the later ones, so the case without limits
    // must stay first in the table.
    std::vector<std::pair<uint32_t, int64_t>> unlimited, good_unlimited;
    for (const limit_case& c : cases) {
        SCOPED_TRACE(c.message);
        const rastelle_options options{.struct_size = sizeof(rastelle_options), .flags = RASTELLE_RECORD_EVENTS,
                                       .max_pixels = c.max_pixels, .max_memory = c.max_memory};
        const picture p(rastelle_create(&options));
        EXPECT_EQ(rastelle_read_memory(p.get(), huge.data(), huge.size()), c.status);
        EXPECT_STREQ(rastelle_message(p.get()), c.message);
        std::vector<std::pair<uint32_t, int64_t>> events = events_of(p);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back(), (std::pair<uint32_t, int64_t>{RASTELLE_EVENT_ABORT, c.status}));
        // The abort event differs between RASTELLE_E_TOO_LARGE and RASTELLE_E_LIMIT, so it is
        // taken off before the reports are compared.
        events.pop_back();
        // Refused at the same point of the scan: the same report up to the abort line.
        if (unlimited.empty()) unlimited = events;
        EXPECT_EQ(events, unlimited);
        // A picture within the limits reads and reports as it does without them.
        const picture small = opened(good, options);
        bytes rgb(4 * 2 * 3);
        EXPECT_EQ(rastelle_decode(small.get(), 0, RASTELLE_RGB8, rgb.data(), 12, rgb.size()), RASTELLE_OK);
        if (good_unlimited.empty()) good_unlimited = events_of(small);
        EXPECT_EQ(events_of(small), good_unlimited);
    }
}

TEST(api_contract, the_callers_own_size_bound_refuses_where_the_limits_do) {
    // 100 MB of planes, within what the library unpacks; a caller bounded at 2^28 pixels
    // (as a writer of a format that stops short would be) refuses it at the header.
    const bytes wide = form({bmhd(40000, 20000, 1), chunk("BODY", {0x80})});
    struct asked {
        uint32_t width = 0, height = 0;
    } seen;
    // It captures nothing, so it converts to the plain function pointer that the C struct takes.
    // What it has to remember goes through the context pointer, and `seen` must therefore outlive
    // the reads made with these options.
    const auto bound = [](void* context, uint32_t width, uint32_t height) {
        *static_cast<asked*>(context) = {width, height};
        // Widened to 64 bits before multiplying, so the product cannot wrap. A non-zero answer
        // refuses the picture.
        return uint64_t{width} * height > (uint64_t{1} << 28) ? 1 : 0;
    };
    rastelle_options options{.struct_size = sizeof(rastelle_options)};
    options.too_large = bound;
    options.too_large_context = &seen;
    const picture refused(rastelle_create(&options));
    // The caller's bound gives the status and wording of the library's own size rule, not
    // RASTELLE_E_LIMIT, which belongs to max_pixels and max_memory.
    EXPECT_EQ(rastelle_read_memory(refused.get(), wide.data(), wide.size()), RASTELLE_E_TOO_LARGE);
    EXPECT_STREQ(rastelle_message(refused.get()), "picture too large: 40000 x 20000 x 1");
    EXPECT_EQ(seen.width, 40000u);
    EXPECT_EQ(seen.height, 20000u);
    // Without the bound the same picture reads, and a smaller one passes the bound.
    EXPECT_EQ(info_of(opened(wide)).width, 40000u);
    const bytes small = form({bmhd(4, 2, 1), cmap({{1, 2, 3}, {4, 5, 6}}), chunk("BODY", bytes(8, 0xF0))});
    EXPECT_EQ(info_of(opened(small, options)).width, 4u);
}

TEST(api_contract, warnings_say_whether_part_of_the_picture_is_missing) {
    // A BODY cut by the end of the file, which then unpacks short: both leave rows black.
    const bytes cut = form({bmhd(16, 2, 1, 1), cmap({{1, 2, 3}, {4, 5, 6}}), chunk_declared("BODY", 10, {0x01, 0xAA, 0x55})});
    // A PCHG whose last change is cut off: the palette is wrong from there, the picture whole.
    const bytes changes = pchg(false, 0, 2, {{.line = 0, .changes = {{1, 0xF00}}}, {.line = 1, .changes = {{1, 0x00F}}}});
    // Skips the 8 bytes of id and length, drops the last 2 bytes and wraps the rest as a new
    // chunk. The declared length then matches the data, so the fault lies in the change list and
    // not in the chunk's framing.
    const bytes short_changes = chunk("PCHG", bytes(changes.begin() + 8, changes.end() - 2));
    const bytes pchg_cut = form({bmhd(16, 2, 1), cmap({{1, 2, 3}, {4, 5, 6}}), short_changes, chunk("BODY", bytes(4, 0xF0))});
    struct warning_case {
        const char* name;
        const bytes& file;
        std::vector<std::pair<std::string, int>> warnings;
    };
    // The PCHG message counts the chunk's data, so the 8 bytes of its header are taken off the
    // size.
    const warning_case cases[] = {
        {"cut body", cut,
         {{"the file ends 3 bytes into a BODY of 10 bytes", RASTELLE_WARNING_TRUNCATED},
          {"the unpacked data filled 2 of the 4 bytes the picture needs", RASTELLE_WARNING_TRUNCATED}}},
        {"pchg cut short", pchg_cut,
         {{"the PCHG chunk claims more palette changes than its " + std::to_string(short_changes.size() - 8) +
               " bytes hold",
           RASTELLE_WARNING_OTHER}}},
    };
    for (const warning_case& c : cases) {
        const picture p = opened(c.file);
        bytes rgb(16 * 2 * 3);
        // Damage of this sort does not fail the decode. The decode has to come before the warnings
        // are collected, because the one about short unpacked data arises while unpacking.
        EXPECT_EQ(rastelle_decode(p.get(), 0, RASTELLE_RGB8, rgb.data(), 48, rgb.size()), RASTELLE_OK) << c.name;
        std::vector<std::pair<std::string, int>> got;
        for (size_t i = 0; i < rastelle_warning_count(p.get()); ++i) {
            got.emplace_back(rastelle_warning_at(p.get(), i), rastelle_warning_kind(p.get(), i));
        }
        EXPECT_EQ(got, c.warnings) << c.name;
        // One past the last warning gives -1, which no warning uses, so a caller can tell the end
        // of the list from a kind.
        EXPECT_EQ(rastelle_warning_kind(p.get(), got.size()), -1) << c.name;
    }
}

TEST(api_contract, events_render_to_the_programs_report) {
    const bytes file = form({bmhd(16, 2, 1, 1), cmap({{1, 2, 3}, {4, 5, 6}}), chunk("ANNO", {'x'}),
                             chunk_declared("BODY", 10, {0x01, 0xAA, 0x55})});
    const rastelle_options record{.struct_size = sizeof(rastelle_options), .flags = RASTELLE_RECORD_EVENTS,
                                  .max_pixels = 0, .max_memory = 0};
    const picture p = opened(file, record);
    bytes bgr(16 * 2 * 3);
    // Decoding comes before the events are walked, so that the report covers the unpacking as well
    // as the scan.
    EXPECT_EQ(rastelle_decode(p.get(), 0, RASTELLE_BGR8, bgr.data(), 48, bgr.size()), RASTELLE_OK);
    std::string out;
    for (size_t i = 0; i < rastelle_event_count(p.get()); ++i) out += event_text(*rastelle_event_at(p.get(), i), false);
    // The report speaks of 10 / 10 and 4 bytes near 4, though the file holds 3 bytes of BODY that
    // unpack to 2. The loss shows in the two warnings checked next, so a caller cannot rely on the
    // report for it.
    EXPECT_EQ(out, lines({"Loading Bitmap Header", "--> Size  :  20", "--> Dimensions  :  16  x  2  x  1",
                          "--> Compression  :  1", "--> Mask  :  0", "--> Pic Bytes  :  4", "Loading Colour Map",
                          "--> Size  :  6", "--> Colours  :  2", "Unknown Chunk!  ANNO", "--> Size  :  1",
                          "Loading BODY", "--> Size  :  10", "Decompressing!", "Exit due to size  10  /  10",
                          "Uncompressed bytes  4  should be near  4"}));
    ASSERT_EQ(rastelle_warning_count(p.get()), 2u);
    EXPECT_STREQ(rastelle_warning_at(p.get(), 0), "the file ends 3 bytes into a BODY of 10 bytes");
    EXPECT_STREQ(rastelle_warning_at(p.get(), 1), "the unpacked data filled 2 of the 4 bytes the picture needs");
    // Without the flag nothing is recorded, but the warnings are kept: here the scan's, as
    // nothing is unpacked yet.
    const picture quiet = opened(file);
    EXPECT_EQ(rastelle_event_count(quiet.get()), 0u);
    EXPECT_EQ(rastelle_warning_count(quiet.get()), 1u);
}

TEST(api_contract, bottom_up_bands_land_in_reverse) {
    const std::vector<uint32_t> values = fixture_values(5, 4, 3, 7);
    const bytes file = make_ilbm({.width = 5, .height = 4, .planes = 3, .pixels = values, .colours = fixture_colours(8)});
    const picture p = opened(file);
    const bytes whole = decode(p, RASTELLE_INDEX8, 1);
    bytes band(2 * 8, 0xEE);  // stride 8: the bytes past each row's 5 stay as they are
    // The flag is combined with the format as an integer, hence the cast back. The call asks for
    // two rows starting at row 1.
    ASSERT_EQ(rastelle_decode_rows(p.get(), 0, static_cast<rastelle_format>(RASTELLE_INDEX8 | RASTELLE_BOTTOM_UP), 1, 2,
                                   band.data(), 8),
              RASTELLE_OK);
    // At 5 bytes a row, row 2 is bytes 10 to 15 of the whole picture and row 1 bytes 5 to 10. Row
    // 2 comes first, so the reversal happens inside the band while the row numbers still count
    // from the top of the picture.
    EXPECT_EQ(bytes(band.begin(), band.begin() + 5), bytes(whole.begin() + 10, whole.begin() + 15));
    EXPECT_EQ(bytes(band.begin() + 8, band.begin() + 13), bytes(whole.begin() + 5, whole.begin() + 10));
    EXPECT_EQ(band[5], 0xEE);
}

#ifndef _WIN32
namespace {

// Runs `work` in a child process whose address space is `limit` bytes; its exit status.
template <typename Work>
int under_address_limit(rlim_t limit, Work work) {
    // The limit cannot be raised again by an ordinary process once the hard value is lowered, so
    // it is set in a child and the test process keeps its own.
    const pid_t child = fork();
    if (child == 0) {
        const rlimit small{limit, limit};
        setrlimit(RLIMIT_AS, &small);
        // _exit ends the child without running the exit handlers or flushing the stdio buffers it
        // copied from the parent. The parent sees the low 8 bits of the value, so `work` must
        // return something from 0 to 255.
        _exit(work());
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed by a signal gives 128 plus the signal's number, for example 137 for SIGKILL
    // (9), so a crash shows as a wrong status.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

TEST(api_contract, limits_refuse_before_any_large_allocation) {
#ifdef RASTELLE_SANITIZED
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit";
#endif
#ifdef RASTELLE_EMULATED
    GTEST_SKIP() << "an emulator keeps the address-space limit to itself";
#endif
    // 20000 x 20000 x 8 in a file of about 100 bytes: 400 MB of planar data. ByteRun1 rows
    // unpack a band at a time, so without limits a row decodes in little memory; vertical
    // runs fill whole planes, and there the 400 MB cannot be had.
    const bytes file = form({bmhd(20000, 20000, 8, 1), cmap({{1, 2, 3}}), chunk("BODY", {0x80})});
    const bytes vertical = form({bmhd(20000, 20000, 8, 2), cmap({{1, 2, 3}}), chunk("BODY", {0x80})});
    ASSERT_LT(file.size(), 100u);
    // 268435456 bytes: less than the 400000000 that the planes would take, so allocating them
    // whole must fail.
    const rlim_t limit = 256 << 20;
    struct limit_case {
        uint64_t max_pixels, max_memory;
        int status;
        const bytes& file;
    };
    // The first two limits, 1048576 pixels and 67108864 bytes, are both below the picture's
    // 400000000 of each, so the read itself refuses. The last two differ only in the compression
    // and show why one row can be had from the first file and not from the second.
    for (const limit_case& c : {limit_case{uint64_t{1} << 20, 0, RASTELLE_E_LIMIT, file},
                                limit_case{0, uint64_t{64} << 20, RASTELLE_E_LIMIT, file},
                                limit_case{0, 0, RASTELLE_OK, file},
                                limit_case{0, 0, RASTELLE_E_NOMEM, vertical}}) {
        const rastelle_options options{.struct_size = sizeof(rastelle_options), .flags = 0,
                                       .max_pixels = c.max_pixels, .max_memory = c.max_memory,
                                       .allocate = nullptr, .release = nullptr, .allocator_context = nullptr};
        EXPECT_EQ(under_address_limit(limit,
                                      [&] {
                                          // A GoogleTest check that failed in the child would not
                                          // reach the parent, so the library's status is returned
                                          // and compared outside.
                                          rastelle_picture* p = rastelle_create(&options);
                                          int got = rastelle_read_memory(p, c.file.data(), c.file.size());
                                          if (got == RASTELLE_OK) {
                                              // 20000 pixels of 3 bytes, one whole row. It lies on
                                              // the stack, so the test adds no large heap block of
                                              // its own.
                                              uint8_t row[60000];
                                              got = rastelle_decode_rows(p, 0, RASTELLE_RGB8, 0, 1, row, sizeof row);
                                          }
                                          rastelle_destroy(p);
                                          return got;
                                      }),
                  c.status)
            << c.max_pixels << " " << c.max_memory;
    }
}
#endif

namespace {

// An allocator that counts what it hands out and can refuse.
struct counting {
    size_t given = 0;
    size_t taken_back = 0;
    bool refuse = false;
};

// The context is the `counting` given in the options. A refusal returns NULL before anything is
// added, so `given` stays 0.
void* counted_allocate(void* context, size_t size) {
    auto& c = *static_cast<counting*>(context);
    if (c.refuse) return nullptr;
    c.given += size;
    return std::calloc(size, 1);
}

// Adds the size the library passes back, not one remembered here, so a release with the wrong size
// would leave the two totals unequal.
void counted_release(void* context, void* block, size_t size) {
    static_cast<counting*>(context)->taken_back += size;
    std::free(block);
}

}  // namespace

TEST(api_contract, the_callers_allocator_gives_the_picture_buffers) {
    // 16 x 3 / 8 is 6 bytes for one plane; times 3 for two planes and the mask, that is 18 bytes
    // of uncompressed BODY.
    const bytes file = form({bmhd(16, 3, 2, 0, 1), chunk("BODY", bytes(16 * 3 / 8 * 3, 0xFF))});
    for (bool refuse : {false, true}) {
        // Fresh totals for each pass. It is declared outside the inner scope because the picture
        // still calls counted_release when it is destroyed.
        counting c{.refuse = refuse};
        const rastelle_options options{.struct_size = sizeof(rastelle_options), .flags = 0, .max_pixels = 0,
                                       .max_memory = 0, .allocate = counted_allocate, .release = counted_release,
                                       .allocator_context = &c};
        {
            // Reading succeeds even with the refusing allocator, as opened() checks; the refusal
            // shows at the decode, which needs the buffers. The handle is destroyed at the end of
            // this scope, before the totals are compared.
            const picture p = opened(file, options);
            bytes rgba(16 * 3 * 4);
            EXPECT_EQ(rastelle_decode(p.get(), 0, RASTELLE_RGBA8, rgba.data(), 64, rgba.size()),
                      refuse ? RASTELLE_E_NOMEM : RASTELLE_OK);
        }
        // Planes and mask, 2 x 3 x 2 bytes and 3 x 2, all given back.
        EXPECT_EQ(c.given, refuse ? 0u : 18u);
        EXPECT_EQ(c.taken_back, c.given);
    }
}
