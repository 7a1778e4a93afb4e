// The text and resolution chunks through the API: rastelle_get_text, the DPI in
// rastelle_info, and the report, which shows them as unknown chunks as it always has.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "cli/render.h"
#include "ilbm_fixture.h"
#include "picture_handle.h"
#include "rastelle.h"

namespace {

bytes text(std::string_view s) { return bytes(s.begin(), s.end()); }

const bytes one_row_body = chunk("BODY", {0xF0, 0x0F});

picture_handle read_picture(const bytes& file, std::string* report = nullptr) {
    const rastelle_options options{.struct_size = sizeof(rastelle_options), .flags = RASTELLE_RECORD_EVENTS};
    picture_handle p(rastelle_create(&options));
    EXPECT_EQ(rastelle_read_memory(p.get(), file.data(), file.size()), RASTELLE_OK) << rastelle_message(p.get());
    if (report != nullptr) {
        for (size_t i = 0; i < rastelle_event_count(p.get()); ++i) {
            *report += event_text(*rastelle_event_at(p.get(), i), false);
        }
    }
    return p;
}

// Each text as (chunk ID, bytes).
std::vector<std::pair<std::string, std::string>> texts_of(const picture_handle& p) {
    std::vector<std::pair<std::string, std::string>> out;
    for (uint32_t i = 0; i < info_of(p).texts; ++i) {
        rastelle_text t{};
        t.struct_size = sizeof t;
        EXPECT_EQ(rastelle_get_text(p.get(), i, &t), RASTELLE_OK);
        out.emplace_back(std::string(t.chunk, 4), std::string(t.text, t.size));
    }
    return out;
}

bytes dpi(uint32_t x, uint32_t y) { return chunk("DPI ", be16(x) + be16(y)); }

}  // namespace

TEST(texts, every_anno_and_the_last_of_each_property_in_file_order) {
    // Before and after the BODY; NAME and AUTH twice, so that the later ones replace the
    // earlier ones; the NULs that end a text dropped, one inside it kept.
    const bytes file =
        form({bmhd(16, 1, 1), chunk("NAME", text("first")),
              chunk("ANNO", text(std::string_view("made with paint\0\0", 17))), chunk("AUTH", text("A. Artist")),
              cmap({{0, 0, 0}, {255, 255, 255}}), chunk("NAME", text("Caf\xE9")), chunk("(c) ", text("2026 A. Artist")),
              one_row_body, chunk("ANNO", text(std::string_view("one\0two", 7))), chunk("FVER", text("$VER: paint 4.1")),
              chunk("AUTH", text("B. Artist"))});
    std::string report;
    const picture_handle p = read_picture(file, &report);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"ANNO", "made with paint"}, {"NAME", "Caf\xE9"}, {"(c) ", "2026 A. Artist"},
        {"ANNO", std::string("one\0two", 7)}, {"FVER", "$VER: paint 4.1"}, {"AUTH", "B. Artist"}};
    EXPECT_EQ(texts_of(p), expected);
    // Those before the BODY are reported as unknown chunks, as before; those after, not at all.
    EXPECT_NE(report.find("Unknown Chunk!  ANNO\n--> Size  :  17\nUnknown Chunk!  AUTH\n--> Size  :  9\n"),
              std::string::npos)
        << report;
    EXPECT_EQ(report.find("FVER"), std::string::npos) << report;

    // Only the picture's own group: a later picture's texts in a CAT are not its.
    const bytes later = form({bmhd(16, 1, 1), one_row_body, chunk("ANNO", text("the second"))});
    // The picture borrows the file's bytes, and its texts point into them: the file is kept.
    const bytes cat = group("CAT ", "ILBM", {form({bmhd(16, 1, 1), one_row_body}), later});
    const picture_handle first = read_picture(cat);
    EXPECT_EQ(info_of(first).texts, 0u);
    // A text the file cuts short: the bytes it holds.
    bytes cut = form({bmhd(16, 1, 1), one_row_body}) + text("ANNO") + be32(40) + text("half");
    EXPECT_EQ(texts_of(read_picture(cut)), (std::vector<std::pair<std::string, std::string>>{{"ANNO", "half"}}));
    // 64 at most.
    std::vector<bytes> many = {bmhd(16, 1, 1)};
    for (int i = 0; i < 70; ++i) many.push_back(chunk("ANNO", text(std::to_string(i))));
    many.push_back(one_row_body);
    EXPECT_EQ(info_of(read_picture(form(many))).texts, 64u);
}

TEST(texts, dpi_is_the_last_chunk_that_gives_both_values) {
    struct dpi_case {
        const char* name;
        std::vector<bytes> chunks;  // around the BODY
        uint32_t x, y;
    };
    const dpi_case cases[] = {
        {"none", {one_row_body}, 0, 0},
        {"one", {dpi(72, 72), one_row_body}, 72, 72},
        {"unequal, after the BODY", {one_row_body, dpi(52, 22)}, 52, 22},
        // A 0 says the resolution is not known: such a chunk changes nothing.
        {"a 0 after a whole one", {dpi(300, 300), dpi(0, 150), one_row_body}, 300, 300},
        {"cut short", {chunk("DPI ", be16(72)), one_row_body}, 0, 0},
    };
    for (const dpi_case& c : cases) {
        std::vector<bytes> chunks = {bmhd(16, 1, 1)};
        chunks.insert(chunks.end(), c.chunks.begin(), c.chunks.end());
        const rastelle_info info = info_of(read_picture(form(chunks)));
        EXPECT_EQ(info.x_dpi, c.x) << c.name;
        EXPECT_EQ(info.y_dpi, c.y) << c.name;
        EXPECT_EQ(info.texts, 0u) << c.name;
    }
}

TEST(texts, refusals_say_why) {
    const bytes file = form({bmhd(16, 1, 1), chunk("ANNO", text("hi")), one_row_body});
    const picture_handle p = read_picture(file);
    rastelle_text t{};
    t.struct_size = sizeof t;
    EXPECT_EQ(rastelle_get_text(p.get(), 1, &t), RASTELLE_E_ARGUMENT);
    EXPECT_STREQ(rastelle_message(p.get()), "no text 1 in a picture of 1 text");
    EXPECT_EQ(rastelle_get_text(p.get(), 0, nullptr), RASTELLE_E_ARGUMENT);
    EXPECT_STREQ(rastelle_message(p.get()), "text is NULL");
    t.struct_size = sizeof t - 1;
    EXPECT_EQ(rastelle_get_text(p.get(), 0, &t), RASTELLE_E_ARGUMENT);
    EXPECT_EQ(rastelle_message(p.get()), "rastelle_text.struct_size is " + std::to_string(sizeof t - 1) +
                                             "; set it to sizeof(rastelle_text) (" + std::to_string(sizeof t) + ")");
    t.struct_size = sizeof t;
    EXPECT_EQ(rastelle_get_text(p.get(), 0, &t), RASTELLE_OK);
    EXPECT_STREQ(rastelle_message(p.get()), "");
    const picture_handle unread(rastelle_create(nullptr));
    EXPECT_EQ(rastelle_get_text(unread.get(), 0, &t), RASTELLE_E_ARGUMENT);
    EXPECT_STREQ(rastelle_message(unread.get()), "no picture has been read");
    EXPECT_EQ(rastelle_get_text(nullptr, 0, &t), RASTELLE_E_ARGUMENT);
}
