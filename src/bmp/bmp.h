// BMP output: the two headers and the file of bottom-up BGR rows.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "picture/picture.h"

constexpr int64_t bmp_headers_bytes = 54;

// File header and information header of an uncompressed 24-bit BMP, little-endian.
std::array<uint8_t, bmp_headers_bytes> bmp_headers(const bitmap_header& header);

// Saves the BGR image as path + ".bmp", replacing any file of that name once the new
// one is complete. On a failure prints its message, leaves the old file as it was and
// returns false.
bool write_bmp(const std::string& path, const bitmap_header& header,
               std::span<const uint8_t> bgr);
