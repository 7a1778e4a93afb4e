// Telling a file's kind from its first bytes: the formats named by their mark, and the
// pictures and other IFF kinds found through group headers alone.
#include <gtest/gtest.h>

#include <algorithm>

#include "iff/file_kind.h"
#include "ilbm_fixture.h"

using namespace rastelle;

namespace {

// A string literal passed here without a length ends at its first zero byte, because string_view
// measures it as a C string. Bytes wanted beyond a zero need the length spelled out, as the cut
// XPK case below does with its 12.
bytes text(std::string_view s) { return bytes(s.begin(), s.end()); }

// sniff_file over a file in memory, counting the bytes it asked for.
file_contents sniff(const bytes& file, size_t* asked = nullptr) {
    // Stands in for a reader that may come up short: it returns how many bytes it copied, and 0
    // for an offset below zero or at the end. The zero is written size_t{0} because the lambda's
    // return type is deduced and both returns must agree.
    return sniff_file([&](int64_t offset, std::span<uint8_t> into) {
        // Counted before the range check, so requests that run past the end count in full.
        if (asked) *asked += into.size();
        if (offset < 0 || static_cast<size_t>(offset) >= file.size()) return size_t{0};
        // A read across the end is cut: 12 bytes asked at offset 8 of a 10-byte file give 2. The
        // check above keeps this subtraction from wrapping.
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
    // Where no mark fits, the reason shows up to four leading bytes in hex: five bytes starting
    // "DOS " show four, and a file of two shows both.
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
        // Holds for "FOR" and the empty file too, so an ID cut short does not count as IFF.
        EXPECT_FALSE(iff_start(m.start));
        EXPECT_EQ(not_iff_reason(m.start), m.reason);
    }
    // The four bytes of the ID are enough; no length or type has to follow.
    for (const char* id : {"FORM", "LIST", "CAT "}) EXPECT_TRUE(iff_start(text(id)));
}

TEST(file_kind, tells_pictures_and_other_kinds_through_group_headers) {
    ilbm_picture p{.width = 16, .height = 1, .planes = 1, .colours = {{}, {255, 255, 255}}};
    // One value for each of the 16 x 1 pixels, all of them colour 1.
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
    // A picture anywhere in a group wins over whatever precedes it. With none, the type is that of
    // the first FORM met in file order, going down into nested groups: SMUS inside the inner CAT
    // comes before the 8SVX after it. The FORM cut at 10 bytes has its ID and length but only half
    // its type, so it is IFF with an empty type.
    const kind_case cases[] = {
        {"ILBM", ilbm, picture, ""},
        {"PBM", make_ilbm(chunky), picture, ""},
        {"DEEP", group("FORM", "DEEP", {}), picture, ""},
        {"RGFX", group("FORM", "RGFX", {}), picture, ""},
        {"CD-i in a CAT", group("CAT ", "    ", {sound, group("FORM", "IMAG", {})}), picture, ""},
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
    // Taking just a 12-byte group header from each of the 1000 sounds would ask for 12000 bytes.
    // The limit below is 3084, so the search has to give up long before the end and still answer
    // other_iff.
    const bytes many = group("CAT ", "    ", sounds);
    size_t asked = 0;
    EXPECT_EQ(sniff(many, &asked).kind, other);
    EXPECT_LE(asked, 12u * 257);
}

namespace {

// An XPK file's start: its mark, a length, the method's ID, the unpacked size, the copy of
// the unpacked file's first 16 bytes, then flags, checksum and versions, and packed bytes.
bytes xpk(std::string_view method, bytes unpacked_start) {
    // Cuts a longer file to 16 bytes and fills a shorter one with zeros: "hello, world" gains
    // four. The parameter is a copy, so the caller's file keeps its length.
    unpacked_start.resize(16, 0);
    // With a four-letter method, the method sits at bytes 8 to 11 and the copy at 16 to 31. The
    // first 12 bytes can therefore name the method, but telling what was packed takes a longer
    // read.
    return text("XPKF") + be32(100) + text(method) + be32(200) + unpacked_start + bytes(4, 0) + bytes(20, 0x55);
}

}  // namespace

TEST(file_kind, names_crunched_files_by_their_cruncher) {
    ilbm_picture p{.width = 16, .height = 1, .planes = 1, .colours = {{}, {255, 255, 255}}};
    p.pixels.assign(16, 1);
    const bytes ilbm = make_ilbm(p);
    const bytes sound = group("FORM", "8SVX", {chunk("VHDR", bytes(20, 0))});
    const std::string powerpacker = "a PowerPacker-crunched file: decrunch it first";
    struct crunched_case {
        const char* name;
        bytes file;
        std::string reason;  // from the first 12 bytes, as the program reads a file that is not IFF
        cruncher by;
        bool may_hold_picture;
    };
    // may_hold_picture is false only where the XPK copy is there and shows something else, such as
    // a sound or text. PowerPacker files, a missing copy and the look-alikes leave it true.
    const crunched_case cases[] = {
        {"PowerPacker", text("PP20") + bytes{9, 10, 12, 13} + bytes(30, 0x42), powerpacker, cruncher::powerpacker,
         true},
        {"PowerPacker at its fastest, nothing packed", text("PP20") + bytes{9, 9, 9, 9}, powerpacker,
         cruncher::powerpacker, true},
        {"XPK of a picture", xpk("SQSH", ilbm), "an XPK-crunched file (SQSH): decrunch it first", cruncher::xpk, true},
        {"XPK of a LIST", xpk("NUKE", make_list(p)), "an XPK-crunched file (NUKE): decrunch it first", cruncher::xpk,
         true},
        {"XPK of a sound", xpk("RAKE", sound), "an XPK-crunched file (RAKE): decrunch it first", cruncher::xpk, false},
        {"XPK of text", xpk("BZP2", text("hello, world")), "an XPK-crunched file (BZP2): decrunch it first",
         cruncher::xpk, false},
        // A method ID of control bytes is not shown.
        {"XPK of an unnamed method", xpk(std::string_view("\x1B[2J", 4), ilbm),
         "an XPK-crunched file: decrunch it first", cruncher::xpk, true},
        // Cut before the copy: whatever it holds may be a picture.
        {"XPK cut after its method", text(std::string_view("XPKF\0\0\0\x10SQSH", 12)),
         "an XPK-crunched file (SQSH): decrunch it first", cruncher::xpk, true},
        // Look-alikes: PowerPacker's mark with a table it does not have, or cut in it.
        {"PP20 and another table", text("PP20") + bytes{9, 9, 9, 10} + bytes(8, 0),
         "not an IFF file (it starts with 50 50 32 30)", cruncher::none, true},
        {"PP20 cut in its table", text("PP20") + bytes{9, 9}, "not an IFF file (it starts with 50 50 32 30)",
         cruncher::none, true},
    };
    for (const crunched_case& c : cases) {
        // first() requires a count no larger than the span, and some cases are shorter than
        // file_start_bytes: the cut PP20 one has 6 bytes.
        const std::span<const uint8_t> start =
            std::span<const uint8_t>(c.file).first(std::min<size_t>(c.file.size(), file_start_bytes));
        EXPECT_EQ(not_iff_reason(start), c.reason) << c.name;
        size_t asked = 0;
        const file_contents found = sniff(c.file, &asked);
        // Even an XPK file whose copy starts with FORM is not_iff; the hint of a picture inside
        // travels in crunched alone.
        EXPECT_EQ(found.kind, content_kind::not_iff) << c.name;
        EXPECT_EQ(found.crunched.by, c.by) << c.name;
        EXPECT_EQ(found.crunched.may_hold_picture, c.may_hold_picture) << c.name;
        // The limit covers all requests for a file together, so reading the start again for the
        // copy has to fit in it as well.
        EXPECT_LE(asked, xpk_start_bytes) << c.name;
    }
}
