// Picture state shared by the stages and the byte-count helpers.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace rastelle {

// How the pixel data holds a picture, told by the type of the group around it:
// interleaved plane rows (ILBM and any unknown type), one byte per pixel (PBM), whole
// planes one after another (ACBM), or true colour in runs of pixels (RGBN, RGB8) or in
// elements (DEEP and TVPP).
enum class picture_kind { ilbm, pbm, acbm, rgbn, rgb8, deep };

// True colour kinds unpack to three bytes a pixel, red, green and blue, rows top first.
inline bool true_colour(picture_kind kind) {
    return kind == picture_kind::rgbn || kind == picture_kind::rgb8 || kind == picture_kind::deep;
}

// Files that hold their pixels in a way of their own, which a reader of their kind decodes
// whole into the layout of a kind above: FORM RGFX (the RTG pictures of an AmigaOS viewer)
// and CD-i's FORM IMAG, and Maya's FOR4 CIMG (true colour in tiles). Their palette pictures take PBM's layout (a byte a pixel, rows
// padded to even), their true colour ones RGB8's (red, green and blue, and alpha bytes), so
// that everything after the unpacking treats them as those kinds.
enum class own_format { none, rgfx, cdi, maya };

// Palette ILBMs whose pixels a display box on the RGB port decoded into another picture,
// told by the signature line the box looks for: Black Belt's HAM-E and Digital Creations'
// DCTV. Such a picture is decoded whole into RGB8's layout (red, green and blue bytes),
// and its header then describes that picture.
enum class display_box { none, hame, dctv };

// What such a file's header chunks say of its pixels, past the header's common fields.
struct own_pixels {
    own_format format = own_format::none;
    bool header_read = false;  // RGHD or IHDR has been read
    bool colours = false;      // RCOL or PLTE has given colours
    // RGFX: the bitmap type, all 32 bits (the layout, and bits 30 and 31 for alpha);
    // CD-i: the model; Maya: TBHD's flags (1 colour, 2 alpha).
    int64_t type = 0;
    int64_t line_bytes = 0;  // CD-i: the stored bytes of a line; Maya: of a sample (1 or 2)
    // CD-i DYUV: the Y, U and V each line starts from (IHDR's), and with `per_line` the
    // YUVS chunk's bytes, three a line, which replace them for the lines they reach.
    std::array<uint8_t, 3> yuv{};
    bool per_line = false;
    std::span<const uint8_t> line_yuv;
};

// The picture's header: the BMHD chunk's fields (for DEEP pictures, DGBL's and DLOC's; for
// RGFX, RGHD's; for CD-i, IHDR's), the kind and the display mode; all zero until a header
// chunk is read.
struct bitmap_header {
    int64_t width = 0;        // 0..65535
    int64_t height = 0;       // 0..65535
    int64_t planes = 0;       // 0..255
    // 0 none, 1 ByteRun1, 2 vertical runs (interleaved pictures), 4 the runs of RGBN and
    // RGB8, DEEP's 0, 1 and 5, and RGFX's 0 and 2 (zlib); unpacking refuses any other
    int64_t compression = 0;
    int64_t masking = 0;      // 1: a mask plane follows each row's planes in the BODY;
                              // 2: pixels of the transparent colour show what lies behind
    int64_t transparent = 0;  // the transparent colour's palette index, 0..65535
    int64_t pic_bytes = 0;    // picture_bytes: below 2^37
    picture_kind kind = picture_kind::ilbm;
    // No CMAP gave a colour: pictures of 9 to 23 planes then show their values directly.
    bool no_cmap = false;
    bool ham = false;         // CAMG asked for Hold And Modify
    bool half_brite = false;  // CAMG asked for Extra Half Bright
    int64_t x_aspect = 0;     // the shape of a pixel, width to height (bytes 14 and 15)
    int64_t y_aspect = 0;
    own_pixels own{};         // RGFX and CD-i pictures only
    display_box box = display_box::none;  // HAM-E and DCTV pictures only
};

struct palette_entry {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    bool operator==(const palette_entry&) const = default;
};

// A palette entry that takes a new colour from a picture row on, until a later change.
struct palette_change {
    int64_t row = 0;
    uint8_t entry = 0;
    palette_entry colour;
    bool operator==(const palette_change&) const = default;
};

using palette_table = std::array<palette_entry, 256>;

// The Hold And Modify rule a picture's pixels follow, when its display mode asks for one:
// none, HAM6 (control bits 4 and 5 of a value) or HAM8 (bits 6 and 7). The hardware takes the
// control bits from the top of the value, so a picture one plane short of either has
// that plane read as zero: 5 planes follow HAM6 and 7 planes HAM8. Chunky and true colour
// pixels never hold.
enum class ham_rule { none, ham6, ham8 };
ham_rule ham_rule_of(const bitmap_header& header);

// Pictures of 24 planes or more are true colour: red, green and blue of gun_bits(planes)
// planes each, in that order, plane 0 of a gun its lowest bit, and the top 8 bits of each
// gun are shown. 48 and 64 planes have 16 bits a gun, other multiples of 3 from 27 to 45
// planes / 3, anything else 8 (planes past the guns are skipped).
int64_t gun_bits(int64_t planes);
// The first of the 8 planes that hold the top bits of such a picture's alpha: 24 (planes
// 24..31) for 32 planes or more of 8-bit guns, 56 (the top byte of planes 48..63) for 64
// planes; -1 for pictures without alpha.
int64_t alpha_plane(int64_t planes);

// Pictures whose planar data would pass this are refused (RASTELLE_E_TOO_LARGE): every
// offset into a picture's unpacked data then fits in 31 bits.
constexpr int64_t max_planar_bytes = 2147483647;

// Bytes in one plane row: rows are padded to 16-pixel words, at least one word.
inline int64_t needed(int64_t width) {
    const int64_t words = (width + 15) / 16;
    return words < 1 ? 2 : words * 2;
}
// Bytes in one row of a chunky picture: one per pixel, padded to an even count.
int64_t chunky_row(int64_t width);
// Bytes of unpacked pixel data, mask planes left out: height x needed(width) x planes
// for plane pictures, height x chunky_row(width) for chunky ones, width x height x 3
// for true colour.
int64_t picture_bytes(const bitmap_header& header);
// Bytes that hold a picture's transparency, kept for output with alpha: a mask plane of
// height x needed(width) for interleaved pictures with masking 1, an alpha byte a pixel
// for true colour kinds, none for the rest.
int64_t mask_bytes(const bitmap_header& header);
// Bytes in one BMP row: three per pixel, padded to a multiple of 4, at least 4.
int64_t byte_width(int64_t width);
// A level of 0..top widened to 0..255: round(v x 255 / top), halves rounded up, so that
// top gives 255.
inline int64_t widen_level(int64_t v, int64_t top) { return (v * 510 + top) / (top * 2); }

}  // namespace rastelle
