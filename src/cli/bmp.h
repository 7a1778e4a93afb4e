// BMP output: the two headers and the file of bottom-up BGR rows.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "platform.h"

// A BMP's size in pixels, each 0..65535 as pictures have them.
struct bmp_size {
    int64_t width = 0;
    int64_t height = 0;
};

// Bytes in one row of a 24-bit BMP: three per pixel, padded to a multiple of 4, at least 4.
int64_t bmp_row_bytes(int64_t width);

// The program writes no BMP past 2 GiB: most readers cannot open one, and every offset in
// the file then fits its signed 32-bit fields.
constexpr int64_t max_bmp_bytes = 2147483647;
// rastelle_options.too_large for every picture the program reads, whatever it writes: a
// picture whose 24-bit BMP would pass max_bmp_bytes is refused as soon as its header is read.
int bmp_too_large(void* context, uint32_t width, uint32_t height);

constexpr int64_t bmp_headers_bytes = 54;

// The bytes of BMP rows decoded and written at a time: a band that stays in the cache.
#ifdef RASTELLE_BMP_BAND_BYTES  // a build measuring other band sizes
constexpr int64_t bmp_band_bytes = RASTELLE_BMP_BAND_BYTES;
#else
constexpr int64_t bmp_band_bytes = int64_t{1} << 19;
#endif

// File header and information header of an uncompressed 24-bit BMP, little-endian.
std::array<uint8_t, bmp_headers_bytes> bmp_headers(const bmp_size& header);

// The headers of a 32-bit BMP with an alpha channel: a BITMAPV4HEADER with the masks of
// blue, green, red and alpha bytes, rows bottom-up and unpadded.
constexpr int64_t bmp_alpha_headers_bytes = 14 + 108;
std::array<uint8_t, bmp_alpha_headers_bytes> bmp_alpha_headers(const bmp_size& header);

// Saves the image, bottom row first, as `name` ("-": standard output), replacing any file
// of that name once the new one is complete. Without `alpha` the image is blue, green and
// red rows of bmp_row_bytes(width) bytes, a 24-bit BMP; with it, blue, green, red and alpha
// rows of 4 x width bytes, a 32-bit one. On a failure prints its message, leaves the old
// file as it was and returns false.
bool save_bmp(const std::string& name, const bmp_size& header, std::span<const uint8_t> image,
              bool alpha = false, bool announce = true);

// The next rows of a BMP being saved, in file order (bottom row first): false when they
// could not be made (their message given); an empty span when there are no more.
using bmp_rows = std::function<bool(std::span<const uint8_t>& rows)>;
// save_bmp with the image coming in bands, after `first` (the first rows, already made so
// that a failure to make them comes before the file): the image is never whole in memory.
bool save_bmp_bands(const std::string& name, const bmp_size& header, std::span<const uint8_t> first,
                    const bmp_rows& next, bool alpha = false, bool announce = true);
// save_bmp_bands into `out`, already made (and announced).
bool write_bmp_bands(const std::string& name, output_file& out, const bmp_size& header,
                     std::span<const uint8_t> first, const bmp_rows& next, bool alpha);

// Saves the BGR image as path + ".bmp": save_bmp without alpha.
bool write_bmp(const std::string& path, const bmp_size& header,
               std::span<const uint8_t> bgr);
