// BMP output: the two headers and the file of bottom-up BGR rows.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "picture/picture.h"
#include "platform/platform.h"

constexpr int64_t bmp_headers_bytes = 54;

// The bytes of BMP rows decoded and written at a time: a band that stays in the cache.
#ifdef RASTELLE_BMP_BAND_BYTES  // a build measuring other band sizes
constexpr int64_t bmp_band_bytes = RASTELLE_BMP_BAND_BYTES;
#else
constexpr int64_t bmp_band_bytes = int64_t{1} << 19;
#endif

// File header and information header of an uncompressed 24-bit BMP, little-endian.
std::array<uint8_t, bmp_headers_bytes> bmp_headers(const bitmap_header& header);

// The headers of a 32-bit BMP with an alpha channel: a BITMAPV4HEADER with the masks of
// blue, green, red and alpha bytes, rows bottom-up and unpadded.
constexpr int64_t bmp_alpha_headers_bytes = 14 + 108;
std::array<uint8_t, bmp_alpha_headers_bytes> bmp_alpha_headers(const bitmap_header& header);

// Saves the image, bottom row first, as `name` ("-": standard output), replacing any file
// of that name once the new one is complete. Without `alpha` the image is blue, green and
// red rows of byte_width(width) bytes, a 24-bit BMP; with it, blue, green, red and alpha
// rows of 4 x width bytes, a 32-bit one. On a failure prints its message, leaves the old
// file as it was and returns false.
bool save_bmp(const std::string& name, const bitmap_header& header, std::span<const uint8_t> image,
              bool alpha = false, bool announce = true);

// The next rows of a BMP being saved, in file order (bottom row first): false when they
// could not be made (their message given); an empty span when there are no more.
using bmp_rows = std::function<bool(std::span<const uint8_t>& rows)>;
// save_bmp with the image coming in bands, after `first` (the first rows, already made so
// that a failure to make them comes before the file): the image is never whole in memory.
bool save_bmp_bands(const std::string& name, const bitmap_header& header, std::span<const uint8_t> first,
                    const bmp_rows& next, bool alpha = false, bool announce = true);
// save_bmp_bands into `out`, already made (and announced).
bool write_bmp_bands(const std::string& name, output_file& out, const bitmap_header& header,
                     std::span<const uint8_t> first, const bmp_rows& next, bool alpha);

// Saves the BGR image as path + ".bmp": save_bmp without alpha.
bool write_bmp(const std::string& path, const bitmap_header& header,
               std::span<const uint8_t> bgr);
