// Pictures unpacked a band of rows at a time against the same pictures unpacked whole.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "api/api.h"
#include "ilbm_fixture.h"
#include "picture_handle.h"

using namespace rastelle;

namespace {

using picture_ptr = picture_handle;

picture_ptr read(const bytes& file, uint32_t flags = 0) {
    const rastelle_options options{.struct_size = sizeof(rastelle_options), .flags = RASTELLE_RECORD_EVENTS | flags};
    picture_ptr p(rastelle_create(&options));
    rastelle_read_memory(p.get(), file.data(), file.size());
    return p;
}

// What a caller gets: the status and pixels of each format, asked for whole and in bands
// of 5 rows from the bottom up (as the program writes a BMP), and the report.
struct decoding {
    std::vector<int> statuses;
    std::vector<bytes> pixels;
    std::vector<std::vector<int64_t>> events;
    bool operator==(const decoding&) const = default;
};

std::vector<std::vector<int64_t>> events_of(const rastelle_picture* p) {
    std::vector<std::vector<int64_t>> events;
    for (size_t i = 0; i < rastelle_event_count(p); ++i) {
        const rastelle_event& e = *rastelle_event_at(p, i);
        events.push_back({e.type, e.values[0], e.values[1], e.values[2]});
    }
    return events;
}

decoding decode_all(rastelle_picture* p) {
    decoding out;
    rastelle_info info{.struct_size = sizeof(rastelle_info)};
    if (rastelle_get_info(p, &info) != RASTELLE_OK) return out;
    for (int format : {RASTELLE_BGR8 | RASTELLE_BOTTOM_UP, int{RASTELLE_RGBA8}, int{RASTELLE_INDEX8}}) {
        const auto f = static_cast<rastelle_format>(format);
        const size_t stride = rastelle_format_bytes(f) * info.width;
        bytes whole(stride * info.height);
        out.statuses.push_back(rastelle_decode(p, 0, f, whole.data(), stride, whole.size()));
        out.pixels.push_back(whole);
        bytes bands(stride * info.height);
        for (uint32_t below = info.height; below > 0;) {
            const uint32_t count = std::min(below, 5u);
            below -= count;
            out.statuses.push_back(rastelle_decode_rows(p, 0, f, below, count, bands.data() + below * stride, stride));
        }
        out.pixels.push_back(bands);
    }
    out.events = events_of(p);
    return out;
}

// Taller pictures than the fixtures of every kind, so that bands of 1 and 7 rows meet
// what crosses them: runs, HAM rows, palette changes on a band's first and last rows, a
// mask plane, and data that ends inside a band.
std::vector<named_file> tall_pictures() {
    std::vector<named_file> out;
    auto make = [](int width, int planes, int compression) {
        ilbm_picture p{.width = width, .height = 23, .planes = planes, .compression = compression};
        p.pixels = fixture_values(width, 23, planes, static_cast<uint32_t>(width * planes));
        p.colours = fixture_colours(1 << planes);
        return p;
    };
    for (int compression : {0, 1}) {
        const std::string c = compression ? "_packed" : "_plain";
        out.push_back({"palette5" + c, make_ilbm(make(37, 5, compression))});
        ilbm_picture masked = make(29, 3, compression);
        masked.masking = 1;
        out.push_back({"mask" + c, make_ilbm(masked)});
        ilbm_picture chunky = make(13, 8, compression);
        chunky.kind = picture_kind::pbm;
        out.push_back({"pbm" + c, make_ilbm(chunky)});
    }
    // Bands of 7 rows start at rows 0, 7, 14 and 21: changes on rows 6, 7, 13 and 14.
    ilbm_picture ham = make(19, 6, 1);
    ham.colours = fixture_colours(16);
    ham.has_camg = true;
    ham.camg_mode = 0x800;
    ham.extra = {pchg(false, 0, 23, {{.line = 6, .changes = {{1, 0xF80}}}, {.line = 7, .changes = {{2, 0x0A0}}},
                                     {.line = 13, .changes = {{1, 0x00F}}}, {.line = 14, .changes = {{3, 0x456}}}})};
    out.push_back({"ham6_pchg", make_ilbm(ham)});
    // Runs that cross rows, as the rules allow: one stream packed whole, with a mask.
    for (bool masked : {false, true}) {
        const ilbm_picture p = make(24, 3, 1);
        const bytes raw = planar_rows(p.pixels, 24, 23, 3, masked);
        out.push_back({masked ? "runs_across_masked_rows" : "runs_across_rows",
                       form({bmhd(24, 23, 3, 1, masked ? 1 : 0), cmap(p.colours),
                             chunk("BODY", byterun1(raw, raw.size()))})});
    }
    // Cut inside the rows of a band: in the middle of the BODY, and by an end byte.
    const bytes whole = make_ilbm(make(40, 4, 1));
    out.push_back({"cut", bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() * 3 / 5))});
    ilbm_picture ended = make(40, 4, 1);
    bytes body = byterun1(planar_rows(ended.pixels, 40, 23, 4), 6);
    body.resize(body.size() / 2);
    body.push_back(0x80);
    out.push_back({"end_byte", form({bmhd(40, 23, 4, 1), cmap(fixture_colours(16)), chunk("BODY", body)})});
    return out;
}

}  // namespace

TEST(bands, every_band_size_gives_the_whole_picture_s_bytes) {
    std::vector<named_file> pictures = pictures_of_every_kind();
    for (named_file& tall : tall_pictures()) pictures.push_back(std::move(tall));
    for (const named_file& picture : pictures) {
        const picture_ptr whole = read(picture.file);
        if (!whole->scan) continue;
        const bool by_rows = whole->by_rows;
        whole->by_rows = false;
        const decoding want = decode_all(whole.get());
        const bitmap_header& header = whole->scan->header;
        const int64_t row = std::max<int64_t>(unpacked_row_bytes(header), 1);
        for (int64_t rows : {int64_t{1}, int64_t{7}, header.height + 5}) {
            const picture_ptr banded = read(picture.file);
            EXPECT_EQ(banded->by_rows, by_rows) << picture.name;
            banded->band_bytes = rows * row;
            EXPECT_EQ(decode_all(banded.get()), want) << picture.name << ", bands of " << rows << " rows";
        }
    }
}

// Bands asked from row 0 on, in order, as a PNG is written: with RASTELLE_IN_ORDER each band
// goes on from the last without a first pass, and the report is complete once the last row
// is done. `jump`: the bottom band is asked out of order after the first, then the rest.
decoding decode_from_the_top(rastelle_picture* p, bool jump) {
    decoding out;
    rastelle_info info{.struct_size = sizeof(rastelle_info)};
    if (rastelle_get_info(p, &info) != RASTELLE_OK) return out;
    for (int format : {int{RASTELLE_BGR8}, int{RASTELLE_RGBA8}, int{RASTELLE_INDEX8}}) {
        const auto f = static_cast<rastelle_format>(format);
        const size_t stride = rastelle_format_bytes(f) * info.width;
        bytes pixels(stride * info.height);
        const auto band = [&](uint32_t first) {
            const uint32_t count = std::min(info.height - first, 5u);
            out.statuses.push_back(rastelle_decode_rows(p, 0, f, first, count, pixels.data() + first * stride, stride));
        };
        for (uint32_t first = 0; first < info.height; first += 5) {
            band(first);
            if (jump && first == 0 && info.height > 10) band((info.height - 1) / 5 * 5);
        }
        out.pixels.push_back(pixels);
        // The report is whole once the last row is done.
        out.events.push_back({static_cast<int64_t>(rastelle_event_count(p))});
        // Then bands of 3 from the bottom, which start inside the bands above.
        for (uint32_t below = info.height; below > 0;) {
            const uint32_t count = std::min(below, 3u);
            below -= count;
            out.statuses.push_back(rastelle_decode_rows(p, 0, f, below, count, pixels.data() + below * stride, stride));
        }
        out.pixels.push_back(pixels);
    }
    for (std::vector<int64_t>& event : events_of(p)) out.events.push_back(std::move(event));
    return out;
}

TEST(bands, rows_in_order_give_the_bytes_and_report_of_a_first_pass) {
    std::vector<named_file> pictures = pictures_of_every_kind();
    for (named_file& tall : tall_pictures()) pictures.push_back(std::move(tall));
    for (const named_file& picture : pictures) {
        for (bool jump : {false, true}) {
            const picture_ptr first_pass = read(picture.file);
            if (!first_pass->scan) continue;
            const decoding want = decode_from_the_top(first_pass.get(), jump);
            const int64_t row = std::max<int64_t>(unpacked_row_bytes(first_pass->scan->header), 1);
            for (int64_t rows : {int64_t{1}, int64_t{7}, first_pass->scan->header.height + 5}) {
                const picture_ptr in_order = read(picture.file, RASTELLE_IN_ORDER);
                in_order->band_bytes = rows * row;
                EXPECT_EQ(decode_from_the_top(in_order.get(), jump), want)
                    << picture.name << (jump ? ", the bottom band second" : "") << ", bands of " << rows << " rows";
            }
        }
    }
}

namespace {

// A picture asked for bands of 3 rows from the top, in order, that stop after `bands` of them
// (none, some, or all), then ended by `end`: what its report says then, and the whole
// picture decoded after it, with the report after that.
struct ended {
    int status = RASTELLE_OK;
    std::vector<std::vector<int64_t>> events;
    std::vector<std::string> warnings;
    bytes pixels;
    std::vector<std::vector<int64_t>> events_after;
    bool operator==(const ended&) const = default;
};

ended end_after(const bytes& file, uint32_t bands, int (*end)(rastelle_picture*)) {
    const picture_ptr p = read(file, RASTELLE_IN_ORDER);
    rastelle_info info{.struct_size = sizeof(rastelle_info)};
    if (rastelle_get_info(p.get(), &info) != RASTELLE_OK) return {};
    const size_t stride = 3 * size_t{info.width};
    bytes pixels(stride * info.height);
    for (uint32_t first = 0; first < info.height && first < 3 * bands; first += 3) {
        rastelle_decode_rows(p.get(), 0, RASTELLE_RGB8, first, std::min(info.height - first, 3u),
                             pixels.data() + first * stride, stride);
    }
    ended out{.status = end(p.get()), .events = events_of(p.get())};
    for (size_t i = 0; i < rastelle_warning_count(p.get()); ++i) {
        out.warnings.emplace_back(rastelle_warning_at(p.get(), i));
    }
    out.pixels.resize(pixels.size());
    rastelle_decode(p.get(), 0, RASTELLE_RGB8, out.pixels.data(), stride, out.pixels.size());
    out.events_after = events_of(p.get());
    return out;
}

}  // namespace

// rastelle_finish and a call for no rows end the report alike, wherever the bands stopped:
// with the report that every row gives, which decoding the picture again leaves as it is.
// Asked twice, the end is given once.
TEST(bands, rastelle_finish_ends_the_report_as_a_call_for_no_rows_does) {
    std::vector<named_file> pictures = pictures_of_every_kind();
    for (named_file& tall : tall_pictures()) pictures.push_back(std::move(tall));
    const auto finish = [](rastelle_picture* p) { return rastelle_finish(p); };
    const auto finish_twice = [](rastelle_picture* p) {
        const int status = rastelle_finish(p);
        return status != RASTELLE_OK ? status : rastelle_finish(p);
    };
    const auto no_rows = [](rastelle_picture* p) {
        return rastelle_decode_rows(p, 0, RASTELLE_RGB8, 0, 0, nullptr, 0);
    };
    const auto whole = [](rastelle_picture*) { return int{RASTELLE_OK}; };
    for (const named_file& picture : pictures) {
        const ended want = end_after(picture.file, 1000, whole);
        for (uint32_t bands : {0u, 1u, 2u, 1000u}) {
            const ended by_finish = end_after(picture.file, bands, finish);
            EXPECT_EQ(by_finish, end_after(picture.file, bands, no_rows)) << picture.name << ", " << bands << " bands";
            EXPECT_EQ(by_finish, end_after(picture.file, bands, finish_twice)) << picture.name << ", " << bands;
            // A picture that fails to unpack fails again, and says so again, at each call.
            if (by_finish.status == RASTELLE_OK) {
                EXPECT_EQ(by_finish.events, want.events) << picture.name << ", " << bands << " bands";
                EXPECT_EQ(by_finish.warnings, want.warnings) << picture.name << ", " << bands << " bands";
                EXPECT_EQ(by_finish.pixels, want.pixels) << picture.name << ", " << bands << " bands";
                EXPECT_EQ(by_finish.events_after, by_finish.events) << picture.name << ", " << bands << " bands";
            }
        }
    }
}
