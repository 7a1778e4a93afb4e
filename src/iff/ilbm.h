// IFF picture input: the chunk scan up to the pixel data, and its unpacking.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "iff/chunks.h"
#include "iff/colour_ranges.h"
#include "iff/text_chunks.h"
#include "picture/picture.h"
#include "picture/report.h"

namespace rastelle {

// Where a picture row's data starts in a packed stream, so that unpacking can begin at any row: the
// offset of the run, entry or row that gives the row's first byte or pixel, and how many of that
// run's bytes or pixels belong to rows before it.
struct resume_point {
    int64_t at = 0;
    int64_t skip = 0;
};

// One element of a DEEP pixel, in stored order: its type (1 red, 2 green, 3 blue,
// 4 alpha, 17 TVPaint's alpha, and others) and its bits.
struct deep_element {
    int64_t type = 0;
    int64_t bits = 0;
};

// What a DEEP picture's DPEL and TVDC chunks say of its pixels.
struct deep_layout {
    std::vector<deep_element> elements;
    std::array<int64_t, 16> deltas{};  // the TVDC table of compression 5
};

struct chunk_scan {
    bitmap_header header;
    // The BODY bytes the file holds: at most body_size of them. Any declared
    // bytes past the end of the file read as zero.
    std::span<const uint8_t> body;
    int64_t body_size = 0;
    int64_t body_offset = 0;  // where the BODY's data starts in the file
    // Per-row palette changes, in the order they apply, rows counted from 0.
    std::vector<palette_change> changes;
    deep_layout deep;
    palette_table palette{};
    uint32_t camg = 0;                              // the last CAMG's mode bits
    uint32_t container = RASTELLE_CONTAINER_FORM;   // the file's outermost group
    // The colour ranges before the pixel data (CRNG, CCRT, DRNG) of a palette kind (ILBM,
    // PBM, ACBM), in file order.
    std::vector<colour_range> ranges;
    // The text and resolution chunks of the picture's group, before and after its pixel data.
    picture_notes notes;
    // A HAM-E or DCTV picture (header.box): the header of the palette ILBM the box read.
    bitmap_header box_source{};
};

// A CMAP's colours (`size` bytes declared, `data` those the file holds) into the palette,
// over the entries it gives; with `half_brite` entries 32 and up become the halves of its
// colours (Extra Half Bright).
void load_colours(palette_table& palette, std::span<const uint8_t> data, int64_t size, bool half_brite);

// Whether a chunk describes a DEEP picture (DGBL, DPEL, DLOC, TVDC).
bool deep_chunk(std::string_view id);
// Reads such a chunk's data into the scan and reports its values. `located` is set once
// a DLOC has given the size, which a later DGBL then leaves alone.
void read_deep_chunk(std::string_view id, std::span<const uint8_t> data, chunk_scan& scan, bool& located,
                     report& out);

// The caller's limits on a picture's size: width x height, and the bytes of its unpacked
// pixel data and mask. 0: no limit of the caller's.
struct size_limits {
    uint64_t max_pixels = 0;
    uint64_t max_memory = 0;
    // The caller's own bound (rastelle_options.too_large); nullptr: none.
    int (*too_large)(void* context, uint32_t width, uint32_t height) = nullptr;
    void* too_large_context = nullptr;
};

// Reads the chunks of a whole IFF picture file (any FORM type reads_form_type takes; in a
// LIST, CAT or animation, the first picture) up to its pixel data (BODY, or ABIT, DBOD,
// RBOD or IDAT for their kinds), reporting each. Refuses a file that
// ends before its BODY, a chunk of negative size, a picture over the caller's `limits`
// (RASTELLE_E_LIMIT, checked before the library's own rule) or too large to convert. A file
// without a BODY is named for what it is: not IFF, a FORM of a kind that is no picture, a
// colour map alone, or a picture cut short.
std::optional<chunk_scan> read_chunks(std::span<const uint8_t> file, report& out, const size_limits& limits = {});

// The palette changes by row that a SHAM, CTBL, BEAM or PCHG chunk's data gives a picture of
// `height` rows, in the order they apply: the palette of a row is the picture's palette
// with every change up to that row applied. `lace` is the CAMG interlace bit, which
// lets a SHAM give one line for two rows.
std::vector<palette_change> line_palette_changes(std::string_view id, std::span<const uint8_t> data,
                                                 int64_t height, bool lace, bool half_brite, report& out);

// The palette changes by row that the RAST chunks of an Atari ST picture of `planes`
// planes (1 to 8) give, in the order they apply. Each chunk holds records of a line
// word and 2^planes colour words of the ST (0x0RGB, each gun's bits in the STE's order);
// a record sets the whole palette from its line on. A record cut short by the end of its
// chunk sets the entries it holds.
std::vector<palette_change> rast_palette_changes(std::span<const std::span<const uint8_t>> chunks,
                                                 int64_t planes, int64_t height, bool half_brite);

// Fills the palette of a picture without a colour map with a grey ramp: 2^n levels from
// black to white for n planes (1 to 8), one level a value for chunky pixels, the base
// colours of Hold And Modify, and for Extra Half Bright 32 levels and their halves.
void grey_palette(const bitmap_header& header, palette_table& palette);

// A Huffman-packed PCHG chunk's data as the same chunk uncompressed: its header, marked
// uncompressed, then the line data its tree and bits give. A tree or bit stream that runs
// out, or a branch outside the tree, ends the data there.
std::vector<uint8_t> unpack_pchg_huffman(std::span<const uint8_t> chunk);

// Unpacks the BODY into the zeroed planar buffer of header.pic_bytes bytes: plain,
// ByteRun1 or (interleaved pictures only) vertical runs. Refuses any other method.
// The mask plane of an interleaved picture (masking 1) goes to `mask`, height rows of
// needed(width) bytes, when one is given; otherwise it is dropped.
// True colour kinds unpack to red, green and blue bytes, with their alpha in `mask`
// (a byte a pixel) when one is given. RGFX and CD-i pictures go to their own decoders
// (iff/own_formats.h).
bool unpack_body(std::span<const uint8_t> body, int64_t body_size,
                 const bitmap_header& header, std::span<uint8_t> planar, report& out,
                 std::span<uint8_t> mask = {}, const deep_layout& deep = {});

// Whether a picture's rows can be unpacked a band at a time, each band on its own: pixel
// data that runs row after row (interleaved and chunky pictures, plain or ByteRun1, and
// the true colour kinds). Vertical runs and ACBM's whole planes cannot.
bool unpacks_by_rows(const bitmap_header& header);
// For such a picture: walks the whole BODY once without unpacking it, reporting and
// refusing exactly as unpack_body does, and finds where each row's data starts (`rows`
// gets header.height entries). False when refused.
bool index_body(std::span<const uint8_t> body, int64_t body_size, const bitmap_header& header,
                const deep_layout& deep, std::vector<resume_point>& rows, report& out);
// Rows [first, first + count) of such a picture, as unpack_body gives them, into `planar`
// (the rows' bytes of the unpacked layout, row `first` at its start) and, when `mask` is
// not empty, their mask rows or alpha bytes into `mask`. Both may hold anything before:
// every byte of the rows is written.
void unpack_body_rows(std::span<const uint8_t> body, int64_t body_size, const bitmap_header& header,
                      const deep_layout& deep, std::span<const resume_point> rows, int64_t first,
                      int64_t count, std::span<uint8_t> planar, std::span<uint8_t> mask);
// Rows unpacked in order from row 0, without walking the pixel data first: for ByteRun1
// ILBM and PBM pictures whose BODY the file holds whole. start_in_order gives the walk's
// first event and row 0's resume point (`rows` gets header.height entries);
// unpack_rows_in_order unpacks rows [first, first + count) as unpack_body_rows does, from
// rows[first], and gives (and keeps in `rows`, where it is a row) the resume point of row
// first + count, the next band's start; finish_in_order walks on from row `row`, whose
// resume point is `at` (row header.height: the end of the picture's rows), giving the
// other rows' resume points and the rest of the report, exactly as index_body would have.
bool unpacks_in_order(const bitmap_header& header, std::span<const uint8_t> body, int64_t body_size);
void start_in_order(const bitmap_header& header, std::vector<resume_point>& rows, report& said);
resume_point unpack_rows_in_order(std::span<const uint8_t> body, int64_t body_size, const bitmap_header& header,
                                  std::span<resume_point> rows, int64_t first, int64_t count,
                                  std::span<uint8_t> planar, std::span<uint8_t> mask);
void finish_in_order(std::span<const uint8_t> body, int64_t body_size, const bitmap_header& header,
                     std::span<resume_point> rows, int64_t row, resume_point at, report& said);
// Bytes of one unpacked row (planar, chunky or true colour), and of its mask or alpha.
int64_t unpacked_row_bytes(const bitmap_header& header);
int64_t unpacked_mask_row_bytes(const bitmap_header& header);

// The run entries of FORM RGBN and RGB8 (compression 4) into red, green and blue bytes,
// and the genlock bit as alpha (0) into `mask` when one is given; returns the pixel bytes
// written.
int64_t unpack_rgbn(std::span<const uint8_t> body, int64_t body_size, const bitmap_header& header,
                    std::span<uint8_t> rgb, std::span<uint8_t> mask);
// Walks the run entries without unpacking them: where each row starts (`rows` gets header.height
// entries) and the pixel bytes the whole stream gives, what unpack_rgbn returns.
int64_t index_rgbn(std::span<const uint8_t> body, int64_t body_size, const bitmap_header& header,
                   std::vector<resume_point>& rows);
// Rows [first, first + count) into `rgb` (3 x width bytes a row, row `first` at its start) and,
// when `mask` is not empty, their alpha into `mask` (width bytes a row): exactly the bytes the
// whole-picture unpack gives those rows (black, and opaque 255, where the data has run out).
// `rgb` and `mask` may hold anything before: every byte of the rows is written. A band that
// starts outside the picture writes nothing; rows past its end, or past what `rgb` or a given
// `mask` holds, are left alone.
void unpack_rgbn_rows(std::span<const uint8_t> body, int64_t body_size, const bitmap_header& header,
                      std::span<const resume_point> rows, int64_t first, int64_t count,
                      std::span<uint8_t> rgb, std::span<uint8_t> mask);

// The pixels of a DEEP DBOD (compression 0, 1 or 5) into red, green and blue bytes, and
// an alpha element into `mask` when one is given. Refuses, after its message, other
// compressions and elements it cannot show; else returns the pixel bytes written.
std::optional<int64_t> unpack_deep(std::span<const uint8_t> body, int64_t body_size,
                                   const bitmap_header& header, const deep_layout& deep,
                                   std::span<uint8_t> rgb, std::span<uint8_t> mask, report& out);
// Of a true colour band [first, first + count): the rows to write, those in the picture
// and in `rows`, no more than `rgb` (3 x width bytes a row) and a given `mask` (width bytes a
// row) hold; none when the band starts outside the picture.
int64_t true_colour_band_rows(const bitmap_header& header, std::span<const resume_point> rows, int64_t first,
                              int64_t count, std::span<uint8_t> rgb, std::span<uint8_t> mask);
// Checks the layout and compression (refusing, with its message, as unpack_deep does), notes
// NOT_COMPRESSED or DECOMPRESSING as unpack_deep does, and walks the data without unpacking it:
// where each row starts (`rows` gets header.height entries) and the pixel bytes the whole stream
// gives, what unpack_deep returns.
std::optional<int64_t> index_deep(std::span<const uint8_t> body, int64_t body_size,
                                  const bitmap_header& header, const deep_layout& deep,
                                  std::vector<resume_point>& rows, report& out);
// As unpack_rgbn_rows, for a DEEP picture already indexed by index_deep.
void unpack_deep_rows(std::span<const uint8_t> body, int64_t body_size, const bitmap_header& header,
                      const deep_layout& deep, std::span<const resume_point> rows, int64_t first,
                      int64_t count, std::span<uint8_t> rgb, std::span<uint8_t> mask);

// Compression 2: the VDAT chunks of a BODY, one per plane, into the zeroed planar buffer
// (the mask plane into `mask`, as unpack_body); returns the planar bytes written.
int64_t unpack_vdat(std::span<const uint8_t> body, int64_t body_size, const bitmap_header& header,
                    std::span<uint8_t> planar, report& out, std::span<uint8_t> mask = {});

}  // namespace rastelle
