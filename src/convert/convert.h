// Pixel conversion: planar or chunky rows to bottom-up blue-green-red rows.
#pragma once

#include <cstdint>
#include <span>

#include "picture/picture.h"

// Fills the zeroed BGR image (byte_width(width) x height bytes) from the unpacked
// pixel data (header.pic_bytes bytes, laid out as header.kind says), through palette
// and ham_mode. Each change applies from the start of its row on.
void cydraw(std::span<const uint8_t> planar, std::span<uint8_t> bgr, const bitmap_header& header,
            std::span<const palette_change> changes = {});

// The ways the conversion can run: portable code, or on x86-64 processors that have them
// AVX2, or AVX-512 with VBMI and GFNI. All give the same bytes. cydraw takes the path
// chosen_path gives: the fastest one supported, unless the environment variable
// RASTELLE_SIMD (portable, avx2, avx512) asks for another; a path the processor lacks
// falls back to the best it has.
enum class convert_path { portable, avx2, avx512 };
bool path_supported(convert_path path);
convert_path chosen_path();
void cydraw_on(convert_path path, std::span<const uint8_t> planar, std::span<uint8_t> bgr,
               const bitmap_header& header, std::span<const palette_change> changes = {});

// Whether a picture has transparency to show: true colour's alpha, a mask plane, the
// alpha planes of 32 or 64 planes (alpha_plane), or a transparent colour in a palette
// picture (`ham`: the display mode is Hold And Modify).
bool shows_through(const bitmap_header& header, bool ham);

// Fills `alpha`, width x height bytes, bottom row first like the BGR image: 255 for an
// opaque pixel, 0 for a transparent one. The mask plane of an interleaved picture with
// masking 1 comes from `mask` (height rows of needed(width) bytes); 32-plane pictures
// take planes 24 to 31, 64-plane ones the top byte of planes 48 to 63; with masking 2,
// pixels of the transparent colour are clear in palette pictures; true colour kinds take
// the alpha bytes their unpacking left in `mask`. Anything else is opaque.
void draw_alpha(std::span<const uint8_t> planar, std::span<const uint8_t> mask,
                const bitmap_header& header, std::span<uint8_t> alpha);
