// Telling a file's kind from its first bytes: the formats named by their mark, and the
// pictures and other IFF kinds found through group headers alone.
#include <gtest/gtest.h>

#include <algorithm>

#include "iff/file_kind.h"
#include "ilbm_fixture.h"

using namespace rastelle;

namespace {

bytes text(std::string_view s) { return bytes(s.begin(), s.end()); }

// sniff_file over a file in memory, counting the bytes it asked for.
file_contents sniff(const bytes& file, size_t* asked = nullptr) {
    return sniff_file([&](int64_t offset, std::span<uint8_t> into) {
        if (asked) *asked += into.size();
        if (offset < 0 || static_cast<size_t>(offset) >= file.size()) return size_t{0};
        const size_t n = std::min(into.size(), file.size() - static_cast<size_t>(offset));
        std::copy_n(file.begin() + offset, n, into.begin());
        return n;
    });
}

}  // namespace

TEST(file_kind, names_common_formats_by_their_mark) {
    struct mark {
        bytes start;
        std::string reason;
    };
    const mark marks[] = {
        {text("BM\x36\x00\x00\x00\x00\x00\x00\x00\x36\x00"), "not an IFF file (a BMP picture)"},
        {text("\x89PNG\r\n\x1A\n\x00\x00\x00\x0D"), "not an IFF file (a PNG picture)"},
        {bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F'}, "not an IFF file (a JPEG picture)"},
        {text("GIF89a\x01\x00"), "not an IFF file (a GIF picture)"},
        {text("PK\x03\x04\x14\x00"), "not an IFF file (a ZIP archive)"},
        {bytes{0x24, 0x5A, '-', 'l', 'h', '5', '-', 0x10, 0, 0, 0}, "not an IFF file (an LHA archive)"},
        {bytes{'D', 'O', 'S', 0x01, 0x12, 0x34}, "not an IFF file (an Amiga disk image)"},
        // Look-alikes that are none of them.
        {bytes{'D', 'O', 'S', ' ', 'x'}, "not an IFF file (it starts with 44 4F 53 20)"},
        {bytes{0xFF, 0xD8}, "not an IFF file (it starts with FF D8)"},
        {text("FOR"), "not an IFF file (it starts with 46 4F 52)"},
        {{}, "not an IFF file (it is empty)"},
    };
    for (const mark& m : marks) {
        EXPECT_FALSE(iff_start(m.start));
        EXPECT_EQ(not_iff_reason(m.start), m.reason);
    }
    for (const char* id : {"FORM", "LIST", "CAT "}) EXPECT_TRUE(iff_start(text(id)));
}

TEST(file_kind, tells_pictures_and_other_kinds_through_group_headers) {
    ilbm_picture p{.width = 16, .height = 1, .planes = 1, .colours = {{}, {255, 255, 255}}};
    p.pixels.assign(16, 1);
    const bytes ilbm = make_ilbm(p);
    ilbm_picture chunky = p;
    chunky.kind = picture_kind::pbm;
    chunky.planes = 8;
    const bytes sound = group("FORM", "8SVX", {chunk("VHDR", bytes(20, 0)), chunk("BODY", {1, 2})});
    const bytes music = group("FORM", "SMUS", {chunk("SHDR", bytes(4, 0))});
    constexpr content_kind picture = content_kind::picture, other = content_kind::other_iff,
                           not_iff = content_kind::not_iff;
    struct kind_case {
        const char* name;
        bytes file;
        content_kind kind;
        std::string type;  // of other IFF
    };
    const kind_case cases[] = {
        {"ILBM", ilbm, picture, ""},
        {"PBM", make_ilbm(chunky), picture, ""},
        {"DEEP", group("FORM", "DEEP", {}), picture, ""},
        {"ANIM", make_anim(p), picture, ""},
        {"LIST with a PROP", make_list(p), picture, ""},
        {"CAT after a sound", group("CAT ", "    ", {sound, ilbm}), picture, ""},
        {"picture in a nested LIST", group("CAT ", "    ", {music, group("LIST", "ILBM", {ilbm})}), picture, ""},
        {"sound", sound, other, "8SVX"},
        {"text", group("FORM", "FTXT", {chunk("CHRS", text("hello"))}), other, "FTXT"},
        {"CAT of no pictures: its first FORM", group("CAT ", "    ", {sound, music}), other, "8SVX"},
        {"first FORM in a nested CAT", group("LIST", "    ", {group("CAT ", "    ", {music}), sound}), other, "SMUS"},
        {"CAT of no FORM", group("CAT ", "    ", {chunk("JUNK", {1})}), other, ""},
        {"FORM cut in its header", bytes(ilbm.begin(), ilbm.begin() + 10), other, ""},
        {"not IFF", text("GIF89a and more bytes"), not_iff, ""},
        {"too short for an ID", text("FOR"), not_iff, ""},
        {"empty", {}, not_iff, ""},
    };
    for (const kind_case& c : cases) {
        const file_contents found = sniff(c.file);
        EXPECT_EQ(found.kind, c.kind) << c.name;
        EXPECT_EQ(found.form_type, c.type) << c.name;
    }

    // Only headers are read, a bounded number, however long a CAT of other things is.
    std::vector<bytes> sounds(1000, sound);
    const bytes many = group("CAT ", "    ", sounds);
    size_t asked = 0;
    EXPECT_EQ(sniff(many, &asked).kind, other);
    EXPECT_LE(asked, 12u * 257);
}
