// What a PNG says of its picture besides the pixels: pHYs from the pixel shape or a DPI
// chunk and tEXt from the text chunks, read from the file's chunks, by Pillow and by
// pngcheck; the BMP and the report stay as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "built_outputs.h"
#include "program_folder.h"
#include "tool_images.h"

namespace {

bytes text(std::string_view s) { return bytes(s.begin(), s.end()); }

uint32_t be32_at(const bytes& b, size_t at) {
    return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// What a PNG's pHYs and tEXt chunks hold, in the file's order.
struct png_notes {
    std::optional<std::array<uint32_t, 3>> phys;  // x, y, unit
    std::vector<std::pair<std::string, std::string>> texts;
};

png_notes notes_of(const std::string& path) {
    const bytes file = read_all(path);
    png_notes out;
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t length = be32_at(file, at);
        if (at + 12 + length > file.size()) break;
        const std::string id(file.begin() + static_cast<std::ptrdiff_t>(at + 4),
                             file.begin() + static_cast<std::ptrdiff_t>(at + 8));
        const std::string data(file.begin() + static_cast<std::ptrdiff_t>(at + 8),
                               file.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
        if (id == "pHYs" && length == 9) {
            out.phys = std::array<uint32_t, 3>{be32_at(file, at + 8), be32_at(file, at + 12), file[at + 16]};
        }
        if (id == "tEXt") {
            const size_t zero = data.find('\0');
            out.texts.emplace_back(data.substr(0, zero), data.substr(zero + 1));
        }
        at += 12 + length;
    }
    return out;
}

// A 16 x 2 picture of 1 plane with pixels `x_aspect` wide and `y_aspect` tall, and `chunks`
// before its BODY and `after` past it.
bytes picture_with(int x_aspect, int y_aspect, const std::vector<bytes>& chunks, const std::vector<bytes>& after = {}) {
    bytes header = bmhd(16, 2, 1);
    header[8 + 14] = static_cast<uint8_t>(x_aspect);
    header[8 + 15] = static_cast<uint8_t>(y_aspect);
    std::vector<bytes> all = {header, cmap({{0, 0, 0}, {255, 255, 255}})};
    all.insert(all.end(), chunks.begin(), chunks.end());
    all.push_back(chunk("BODY", {0xF0, 0x0F, 0x0F, 0xF0}));
    all.insert(all.end(), after.begin(), after.end());
    return form(all);
}

bytes dpi(uint32_t x, uint32_t y) { return chunk("DPI ", be16(x) + be16(y)); }

const std::vector<bytes> every_text = {
    chunk("ANNO", text(std::string_view("made with paint\0", 16))), chunk("NAME", text("Caf\xE9")),
    chunk("AUTH", text("A. Artist")), chunk("ANNO", {}), chunk("(c) ", text("2026 A. Artist")),
    chunk("ANNO", text(std::string_view("one\0two", 7))), chunk("FVER", text("$VER: paint 4.1"))};
const std::vector<std::pair<std::string, std::string>> every_text_in_png = {
    {"Title", "Caf\xE9"},
    {"Author", "A. Artist"},
    {"Copyright", "2026 A. Artist"},
    {"Comment", "made with paint\nonetwo"},
    {"Software", "$VER: paint 4.1"}};

class png_metadata : public program_folder {
  protected:
    void SetUp() override {
        program_folder::SetUp();
        if (!png_built) GTEST_SKIP() << "built without libpng";
    }
    // The picture written as PNG, with the program's extra options; its path.
    std::string png_of(std::string name, const bytes& file, const std::string& options = "") {
        std::replace(name.begin(), name.end(), ' ', '_');
        const std::string path = put(name + ".iff", file);
        const command_result r = run_rastelle("-q -f png " + options + " -o " + path + ".png " + path);
        EXPECT_EQ(r.status, 0) << name << r.err;
        return path + ".png";
    }
};

bool have_pillow() {
    return have("/usr/bin/python3") && run_command("/usr/bin/python3 -c 'import PIL'").status == 0;
}

}  // namespace

TEST_F(png_metadata, pixel_shape_or_dpi_becomes_phys_and_text_chunks_become_text) {
    struct metadata_case {
        const char* name;
        bytes file;
        std::optional<std::array<uint32_t, 3>> phys;
        std::vector<std::pair<std::string, std::string>> texts;
    };
    const metadata_case cases[] = {
        // Pixels 10 wide and 11 tall: 11 across a unit, 10 down, in no unit.
        {"narrow pixels", picture_with(10, 11, {}), std::array<uint32_t, 3>{11, 10, 0}, {}},
        {"wide pixels", picture_with(20, 11, {}), std::array<uint32_t, 3>{11, 20, 0}, {}},
        {"square pixels", picture_with(5, 5, {}), std::nullopt, {}},
        {"no shape", picture_with(0, 11, {}), std::nullopt, {}},
        // Dots per metre, round(dpi / 0.0254), over the pixel shape.
        {"dpi", picture_with(10, 11, {dpi(72, 300)}), std::array<uint32_t, 3>{2835, 11811, 1}, {}},
        {"dpi after the body", picture_with(1, 1, {}, {dpi(52, 22)}), std::array<uint32_t, 3>{2047, 866, 1}, {}},
        {"unknown dpi", picture_with(10, 11, {dpi(0, 72)}), std::array<uint32_t, 3>{11, 10, 0}, {}},
        // Each keyword once, ANNOs joined, NULs dropped, Latin-1 kept, an empty one left out.
        {"texts", picture_with(1, 1, every_text), std::nullopt, every_text_in_png},
        {"a text after the body", picture_with(1, 1, {}, {chunk("NAME", text("late"))}), std::nullopt,
         {{"Title", "late"}}},
    };
    for (const metadata_case& c : cases) {
        const png_notes notes = notes_of(png_of(c.name, c.file));
        EXPECT_EQ(notes.phys, c.phys) << c.name;
        EXPECT_EQ(notes.texts, c.texts) << c.name;
    }
    // A thumbnail's pixels are square already: no pHYs, the texts still.
    const png_notes thumbnail = notes_of(png_of("thumbnail", picture_with(10, 11, every_text, {dpi(72, 72)}), "--thumbnail 8"));
    EXPECT_FALSE(thumbnail.phys.has_value());
    EXPECT_EQ(thumbnail.texts, every_text_in_png);
}

TEST_F(png_metadata, the_bmp_and_the_report_are_as_without_the_chunks) {
    const std::string plain = put("plain.iff", picture_with(10, 11, {}));
    const std::string noted = put("noted.iff", picture_with(10, 11, {}, {dpi(72, 72), chunk("ANNO", text("hi"))}));
    const command_result a = run_rastelle(plain);
    const command_result b = run_rastelle(noted);
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(b.status, 0);
    EXPECT_EQ(read_all(plain + ".bmp"), read_all(noted + ".bmp"));
    // Chunks after the BODY are not reported, as before; those before it are unknown chunks.
    std::string report = b.out;
    report.replace(report.find(noted), noted.size(), plain);
    EXPECT_EQ(report, a.out);
    const command_result c = run_rastelle(put("before.iff", picture_with(10, 11, {dpi(72, 72)})));
    EXPECT_NE(c.out.find("Loading Colour Map\n--> Size  :  6\n--> Colours  :  2\nUnknown Chunk!  DPI \n--> Size  :  4\n"
                         "Loading BODY\n"),
              std::string::npos)
        << c.out;
}

TEST_F(png_metadata, pillow_reads_them_as_its_own_keys) {
    if (!have_pillow()) GTEST_SKIP() << "Pillow is not installed";
    // Pillow's dpi is pHYs in inches, unrounded: rounded here.
    const std::string script =
        "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\nfor k, v in im.info.items():\n"
        "    print(k, ascii(tuple(round(x) for x in v) if k == 'dpi' else v))\n";
    const std::string program = put("info.py", text(script));
    const auto info_of = [&](const std::string& png) {
        const command_result r = run_command("/usr/bin/python3 " + program + " " + png);
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    };
    EXPECT_EQ(info_of(png_of("texts", picture_with(1, 1, every_text, {dpi(72, 300)}))),
              "dpi (72, 300)\nTitle 'Caf\\xe9'\nAuthor 'A. Artist'\nCopyright '2026 A. Artist'\n"
              "Comment 'made with paint\\nonetwo'\nSoftware '$VER: paint 4.1'\n");
    EXPECT_EQ(info_of(png_of("shape", picture_with(10, 11, {}))), "aspect (11, 10)\n");
}

TEST_F(png_metadata, pngcheck_finds_no_fault_and_reads_the_texts) {
    if (!have("pngcheck")) GTEST_SKIP() << "pngcheck is not installed";
    const std::string png = png_of("texts", picture_with(10, 11, every_text, {dpi(72, 300)}));
    const command_result r = run_command("pngcheck -tv " + png);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("pHYs at offset 0x00037, length 9: 2835x11811 pixels/meter"), std::string::npos) << r.out;
    for (const char* text : {"keyword: Title\n    Caf\xE9\n", "keyword: Author\n    A. Artist\n",
                             "keyword: Copyright\n    2026 A. Artist\n",
                             "keyword: Comment\n    made with paint\n    onetwo\n",
                             "keyword: Software\n    $VER: paint 4.1\n"}) {
        EXPECT_NE(r.out.find(text), std::string::npos) << text << r.out;
    }
    EXPECT_NE(r.out.find("No errors detected"), std::string::npos) << r.out;
}
