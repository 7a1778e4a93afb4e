// Builders of small ILBM files for tests: chunks, planar rows and ByteRun1 packing.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "picture/picture.h"

using namespace rastelle;

using bytes = std::vector<uint8_t>;

bytes be16(uint32_t value);
bytes be32(uint32_t value);
bytes operator+(bytes a, const bytes& b);

// A chunk with its header; odd-sized data is followed by a pad byte.
bytes chunk(std::string_view id, const bytes& data);
// A chunk header whose size field says `declared`, followed by `data` as it is.
bytes chunk_declared(std::string_view id, uint32_t declared, const bytes& data);
// "FORM", its size, "ILBM", then the chunks.
bytes form(const std::vector<bytes>& chunks);
// A group chunk of any kind ("FORM", "LIST", "CAT ", "PROP"): its size, its type, then
// the members.
bytes group(std::string_view id, std::string_view type, const std::vector<bytes>& members);

bytes bmhd(int width, int height, int planes, int compression = 0, int masking = 0);
bytes cmap(const std::vector<palette_entry>& colours);
bytes camg(uint32_t mode);

// Per-line palette chunks. SHAM and CTBL: 16 register words (0x0RGB) a line.
bytes sham(const std::vector<std::vector<uint16_t>>& lines);
bytes ctbl(const std::vector<std::vector<uint16_t>>& lines);
// PCHG, uncompressed: the changes of each line that has some, as (register, colour)
// pairs; the colour is 0x0RGB for small changes, 0xRRGGBB for big ones.
struct pchg_line {
    int line = 0;
    std::vector<std::pair<int, uint32_t>> changes;
};
bytes pchg(bool big, int start_line, int line_count, const std::vector<pchg_line>& lines);
// The same changes Huffman-packed (compression 1), with a code built for their bytes.
bytes pchg_huffman(bool big, int start_line, int line_count, const std::vector<pchg_line>& lines);

// Pixel values (row-major) as interleaved plane rows; with `mask`, a mask row of
// 0xFF bytes follows each row's planes, as in a masked BODY.
bytes planar_rows(const std::vector<uint32_t>& pixels, int width, int height, int planes,
                  bool mask = false);
// Deep pixels (row-major) as interleaved plane rows of guns x bits planes: each pixel's
// red, green, blue and (with 4 guns) alpha, `bits` bits each, red in the lowest planes.
bytes gun_planes(const std::vector<std::array<uint16_t, 4>>& pixels, int width, int height, int bits,
                 int guns);
// The pixel values (row-major) of interleaved plane rows: the reverse of planar_rows.
std::vector<uint32_t> values_of_planes(const bytes& planar, const bitmap_header& header);
// Pixel values as chunky rows, one byte a pixel, each row padded to an even length with
// a copy of its last pixel (so that a packer puts the pad byte in its last pixel's run).
bytes chunky_rows(const std::vector<uint32_t>& pixels, int width, int height);
// Pixel values as whole planes one after another: plane 0 of every row, then plane 1.
bytes contiguous_planes(const std::vector<uint32_t>& pixels, int width, int height, int planes);
// ByteRun1 packing of each row_bytes-long row on its own, as ILBM writers do.
bytes byterun1(const bytes& raw, size_t row_bytes);

// Vertical runs: a VDAT chunk of a plane's words in column order, using every command
// form (repeats and literals, short and with a count word), and a compression-2 BODY of
// a VDAT per plane of interleaved rows of `planes` plane rows (a mask plane counted).
bytes vdat(const std::vector<uint16_t>& words);
bytes vdat_body(const bytes& raw, int width, int height, int planes);

// A whole picture described in one record.
struct ilbm_picture {
    int width = 0;
    int height = 0;
    int planes = 0;
    std::vector<uint32_t> pixels;  // width x height values, top row first
    std::vector<palette_entry> colours;
    int compression = 0;  // 0 plain, 1 ByteRun1, 2 vertical runs (VDAT)
    int masking = 0;
    bool has_camg = false;
    uint32_t camg_mode = 0;
    bool camg_first = false;  // CAMG before CMAP rather than after it
    picture_kind kind = picture_kind::ilbm;  // PBM: chunky BODY; ACBM: planes in ABIT
    std::vector<bytes> extra;  // chunks placed just before the pixel data
};
// The picture as a FORM of its kind (ILBM, PBM or ACBM).
bytes make_ilbm(const ilbm_picture& picture);
// The chunks of that FORM, without the group header.
std::vector<bytes> picture_chunks(const ilbm_picture& picture);
std::string_view form_type(picture_kind kind);

// Containers: an animation whose first frame is the picture and whose second is a
// method-5 delta (ANHD, DLTA) that sets the first 8 pixels of the top row's plane 0; a LIST whose PROP carries the picture's CMAP; a CAT of two pictures.
bytes make_anim(const ilbm_picture& first);
bytes make_list(const ilbm_picture& picture);
bytes make_cat(const ilbm_picture& first, const ilbm_picture& second);

// Whole files, for tests that run on disk; paths are UTF-8 on every system.
std::filesystem::path utf8_path(const std::string& path);
bytes read_all(const std::string& path);
void write_file(const std::string& path, const bytes& data);

// The console lines as one string, for comparisons.
std::string lines(const std::vector<std::string>& each);

// Deterministic pixel values of `bits` bits, runs of equal values among noise, and a
// palette of distinct colours.
std::vector<uint32_t> fixture_values(int width, int height, int bits, uint32_t seed);
std::vector<palette_entry> fixture_colours(int count);

// Small valid pictures of every kind (palette 1..8 and 9 planes, Extra Half Bright in
// both chunk orders, HAM6, HAM8 and each on a plane fewer, 24, 32, 36, 48 and 64 planes,
// mask plane, both compressions, a CMYK palette, per-line palettes of every kind,
// unknown and odd-sized chunks), named for what they hold.
struct named_file {
    std::string name;
    bytes file;
};
std::vector<named_file> pictures_of_every_kind();
