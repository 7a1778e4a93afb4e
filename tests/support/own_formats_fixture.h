// Builders of small FORM RGFX, CD-i FORM IMAG and Maya FOR4 CIMG files, laid out byte by byte
// as the formats describe them, and a zlib stream that needs no zlib to make.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ilbm_fixture.h"
#include "rastelle.h"

// An RGFX picture: RGHD, then RCOL when there are colours, then RBOD.
struct rgfx_picture {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t type = 1;         // the bitmap type, alpha bits included
    uint32_t compression = 0;  // 0 none, 2 zlib (RBOD: the size ULONG, then the stream)
    bytes pixels;              // the stored pixel bytes, rows top first
    std::vector<palette_entry> colours;  // RCOL's entries; none: no RCOL
    uint32_t transparency = 0;           // RCOL's first ULONG
    uint32_t transparent = 0;            // RCOL's transparent entry
    // The FORM's size leaves out the last `short_form` bytes, as the viewer's files do.
    uint32_t short_form = 0;
};
bytes rghd(uint32_t width, uint32_t height, uint32_t type, uint32_t compression);
bytes make_rgfx(const rgfx_picture& picture);

// A zlib stream of stored blocks (no compression) that inflates to `raw`.
bytes zlib_stored(const bytes& raw);

// A CD-i picture: IHDR, then PLTE when there are colours, YUVS when there are start values,
// then IDAT.
struct cdi_picture {
    uint16_t width = 0;
    uint16_t line_size = 0;
    uint16_t height = 0;
    uint16_t model = 4;  // 1 RGB888, 3 DYUV, 4 CLUT8, 5 CLUT7, 6 CLUT4, 8 RL7, ...
    uint16_t depth = 8;
    uint8_t dyuv_kind = 0;
    std::array<uint8_t, 3> yuv{16, 128, 128};  // DYUV start values of kind 0
    uint16_t first_register = 0;
    std::vector<palette_entry> colours;  // PLTE's entries from first_register; none: no PLTE
    bytes line_yuv;                      // YUVS: three bytes a line; empty: no YUVS
    bytes data;                          // IDAT
};
bytes ihdr(const cdi_picture& picture);
bytes make_cdi(const cdi_picture& picture);

// A chunk of a FOR4 group (a 32-bit size, padded to 4 bytes), and such a group.
bytes chunk4(std::string_view id, const bytes& data);
bytes group4(std::string_view type, const std::vector<bytes>& members);
// A Maya tile: its corners (y counting from the picture's bottom) and the bytes after them.
struct maya_tile {
    uint16_t x1 = 0;
    uint16_t y1 = 0;
    uint16_t x2 = 0;
    uint16_t y2 = 0;
    bytes data;
};
// A Maya picture: FOR4 CIMG of TBHD (24 or 32 bytes), an AUTH chunk, then FOR4 TBMP of the
// tiles as RGBA chunks, and `extra` chunks (ZBUF, say) after each.
struct maya_picture {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t flags = 1;         // 1 RGB, 3 RGBA
    uint16_t sample_bytes = 0;  // 0: 8 bits a channel, else 16
    uint32_t compression = 1;   // 0 none, 1 RLE
    bool origin = true;         // the 32-byte TBHD
    int tile_count = -1;        // TBHD's count; -1: the tiles' own
    std::vector<maya_tile> tiles;
    bytes extra;                // chunks after each RGBA chunk
};
bytes tbhd(const maya_picture& picture);
bytes make_maya(const maya_picture& picture);
// One plane packed with the Maya runs: a repeat for two or more equal bytes, literals else.
bytes maya_runs(const bytes& plane);

// A file read and decoded through the API as RGBA8: the statuses, the info, the pixels, the
// report's lines, the refusal's message and the warnings.
struct api_decode {
    int read = -1;
    int status = -1;  // the decode's, once read
    rastelle_info info{};
    bytes rgba;                 // four bytes a pixel, top row first
    bytes indexes;              // INDEX8, where the picture has a palette
    bytes palette;              // rastelle_get_palette's 768 bytes, where it has one
    std::string report;         // the report's lines, as on a file
    std::string message;        // rastelle_message after the last call
    std::vector<std::string> warnings;
};
api_decode decode_through_api(const bytes& file);
// Decodes `file` cut at every length and with each byte flipped in turn: a damaged file
// may fail or warn, never crash (the sanitizers and valgrind watch the reads).
void decode_damaged_forms(const bytes& file);
// RGBA bytes of pixels given as {red, green, blue, alpha}.
bytes rgba_of(const std::vector<std::array<uint8_t, 4>>& pixels);
