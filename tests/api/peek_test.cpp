// rastelle_peek_file_kind: a file's kind through the caller's reads, and its refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "ilbm_fixture.h"
#include "rastelle.h"

namespace {

// A file in memory behind the C read callback, counting the reads and bytes asked for.
struct memory_file {
    bytes data;
    size_t reads = 0;
    size_t asked = 0;
    size_t claim_extra = 0;  // bytes a lying read adds to what it returns
};

size_t read_memory(void* context, uint64_t offset, void* into, size_t size) {
    auto& file = *static_cast<memory_file*>(context);
    ++file.reads;
    file.asked += size;
    if (offset >= file.data.size()) return file.claim_extra;
    const size_t n = std::min<size_t>(size, file.data.size() - static_cast<size_t>(offset));
    std::memcpy(into, file.data.data() + offset, n);
    return n + file.claim_extra;
}

rastelle_file_kind peek(memory_file& file, int expected_status = RASTELLE_OK) {
    rastelle_file_kind kind{};
    kind.struct_size = sizeof kind;
    EXPECT_EQ(rastelle_peek_file_kind(read_memory, &file, &kind), expected_status);
    return kind;
}

bytes text(std::string_view s) { return bytes(s.begin(), s.end()); }

}  // namespace

TEST(peek_file_kind, tells_each_kind_with_the_form_type_of_other_iff) {
    const bytes ilbm = form({bmhd(2, 2, 1), chunk("BODY", bytes(8, 0))});
    const bytes sound = group("FORM", "8SVX", {chunk("VHDR", bytes(20, 0))});
    struct kind_case {
        const char* name;
        bytes file;
        uint32_t kind;
        std::string form_type;  // empty: has_form_type 0
    };
    const kind_case cases[] = {
        {"ILBM", ilbm, RASTELLE_FILE_PICTURE, ""},
        {"picture inside a CAT, after a sound", group("CAT ", "    ", {sound, ilbm}), RASTELLE_FILE_PICTURE, ""},
        {"sound", sound, RASTELLE_FILE_OTHER_IFF, "8SVX"},
        // Four zero bytes are a type like any other, told apart from none by has_form_type.
        {"FORM of a zero type", group("FORM", std::string_view("\0\0\0\0", 4), {}), RASTELLE_FILE_OTHER_IFF,
         std::string("\0\0\0\0", 4)},
        {"CAT of no FORM", group("CAT ", "    ", {chunk("JUNK", {1})}), RASTELLE_FILE_OTHER_IFF, ""},
        {"FORM cut in its header", text("FORM\0\0\0\x20"), RASTELLE_FILE_OTHER_IFF, ""},
        {"PNG", text("\x89PNG\r\n\x1A\n\0\0\0\x0D"), RASTELLE_FILE_NOT_IFF, ""},
        {"empty", {}, RASTELLE_FILE_NOT_IFF, ""},
    };
    for (const kind_case& c : cases) {
        memory_file file{.data = c.file};
        const rastelle_file_kind kind = peek(file);
        EXPECT_EQ(kind.kind, c.kind) << c.name;
        EXPECT_EQ(kind.has_form_type, c.form_type.empty() ? 0u : 1u) << c.name;
        const std::string shown(kind.form_type, sizeof kind.form_type);
        EXPECT_EQ(shown, c.form_type.empty() ? std::string(4, '\0') : c.form_type) << c.name;
    }
}

TEST(peek_file_kind, reads_group_headers_only_and_a_bounded_number_of_them) {
    // A CAT of thousands of sounds, each with a large body: only headers are asked for,
    // and no more of them than the walk's bound, whatever the file holds.
    std::vector<bytes> sounds(5000, group("FORM", "8SVX", {chunk("BODY", bytes(1000, 0))}));
    memory_file file{.data = group("CAT ", "    ", sounds)};
    EXPECT_EQ(peek(file).kind, static_cast<uint32_t>(RASTELLE_FILE_OTHER_IFF));
    EXPECT_LE(file.reads, 300u);
    EXPECT_LE(file.asked, 300u * RASTELLE_FILE_START_BYTES);
    // A read that claims more than it was asked for changes nothing.
    memory_file liar{.data = form({bmhd(2, 2, 1)}), .claim_extra = 1000};
    EXPECT_EQ(peek(liar).kind, static_cast<uint32_t>(RASTELLE_FILE_PICTURE));
}

TEST(peek_file_kind, refuses_missing_arguments_and_a_small_struct) {
    memory_file file{.data = form({bmhd(2, 2, 1)})};
    rastelle_file_kind kind{};
    kind.struct_size = sizeof kind;
    EXPECT_EQ(rastelle_peek_file_kind(nullptr, &file, &kind), RASTELLE_E_ARGUMENT);
    EXPECT_EQ(rastelle_peek_file_kind(read_memory, &file, nullptr), RASTELLE_E_ARGUMENT);
    kind.struct_size = offsetof(rastelle_file_kind, crunched) - 1;
    EXPECT_EQ(rastelle_peek_file_kind(read_memory, &file, &kind), RASTELLE_E_ARGUMENT);
    EXPECT_EQ(file.reads, 0u);
}

TEST(peek_file_kind, names_crunched_files_and_fills_an_older_struct_as_far_as_it_goes) {
    const bytes ilbm = form({bmhd(2, 2, 1), chunk("BODY", bytes(8, 0))});
    const bytes sound = group("FORM", "8SVX", {chunk("VHDR", bytes(20, 0))});
    // An XPK header: its mark, a length, the method, the unpacked size, then a copy of the
    // unpacked file's first 16 bytes.
    const auto xpk = [](const bytes& unpacked) {
        return text("XPKF") + be32(64) + text("SQSH") + be32(static_cast<uint32_t>(unpacked.size())) +
               bytes(unpacked.begin(), unpacked.begin() + 16) + bytes(40, 0x55);
    };
    struct crunched_case {
        const char* name;
        bytes file;
        uint32_t kind;
        uint32_t crunched;
        uint32_t crunched_picture;
    };
    constexpr uint32_t not_iff = RASTELLE_FILE_NOT_IFF;
    const crunched_case cases[] = {
        {"PowerPacker", text("PP20") + bytes{9, 10, 11, 11} + bytes(40, 0x33), not_iff, RASTELLE_CRUNCHED_POWERPACKER,
         1},
        {"XPK of a picture", xpk(ilbm), not_iff, RASTELLE_CRUNCHED_XPK, 1},
        {"XPK of a sound", xpk(sound), not_iff, RASTELLE_CRUNCHED_XPK, 0},
        {"IFF", ilbm, RASTELLE_FILE_PICTURE, RASTELLE_CRUNCHED_NONE, 0},
        {"PNG", text("\x89PNG\r\n\x1A\n\0\0\0\x0D"), not_iff, RASTELLE_CRUNCHED_NONE, 0},
    };
    for (const crunched_case& c : cases) {
        memory_file file{.data = c.file};
        const rastelle_file_kind kind = peek(file);
        EXPECT_EQ(kind.kind, c.kind) << c.name;
        EXPECT_EQ(kind.crunched, c.crunched) << c.name;
        EXPECT_EQ(kind.crunched_picture, c.crunched_picture) << c.name;
    }
    // A caller built before `crunched` is told the kind, and nothing past its struct is touched.
    memory_file file{.data = xpk(ilbm)};
    rastelle_file_kind older{};
    std::memset(&older, 0xAB, sizeof older);
    older.struct_size = offsetof(rastelle_file_kind, crunched);
    EXPECT_EQ(rastelle_peek_file_kind(read_memory, &file, &older), RASTELLE_OK);
    EXPECT_EQ(older.kind, not_iff);
    EXPECT_EQ(older.crunched, 0xABABABABu);
    EXPECT_EQ(older.crunched_picture, 0xABABABABu);
}
