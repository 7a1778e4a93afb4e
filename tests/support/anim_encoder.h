// An animation writer for tests: deltas of every method between planar frames, and whole
// FORM ANIM files built from frames given as pixel values.
#pragma once

#include <cstdint>
#include <vector>

#include "ilbm_fixture.h"

// The frames a delta goes between: interleaved plane rows without a mask, as a BODY
// holds them (planar_rows), height x planes x needed(width) bytes.
struct frame_shape {
    int width = 0;
    int height = 0;
    int planes = 0;
    int compression = 1;  // the first frame's BMHD compression: how method 1 packs its BODY
};

// A delta as a frame stores it: the data chunk (DLTA, or the BODY for method 1) and,
// for method 1, the ANHD's plane mask and rectangle.
struct encoded_delta {
    bytes data;
    int mask = 0;
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
};

// The delta of `method` (1, 2, 3, 4, 5, 7, 8, 74, 100, 101, 108) with the ANHD's `bits`
// that turns frame `from` into frame `to`. `seed` varies the encoder's choices between
// equivalent forms (skips, runs, literals, walls or piles), so that a table of sequences
// reaches every op of the method.
encoded_delta encode_delta(int method, uint32_t bits, const bytes& from, const bytes& to, const frame_shape& shape,
                           uint32_t seed = 0);

// The encoders, by the methods they write.
encoded_delta encode_xor_ilbm(const bytes& from, const bytes& to, const frame_shape& shape, uint32_t seed);
encoded_delta encode_horizontal(int method, const bytes& from, const bytes& to, const frame_shape& shape,
                                uint32_t seed);
encoded_delta encode_general(uint32_t bits, const bytes& from, const bytes& to, const frame_shape& shape,
                             uint32_t seed);
encoded_delta encode_byte_vertical(uint32_t bits, const bytes& from, const bytes& to, const frame_shape& shape,
                                   uint32_t seed);
encoded_delta encode_vertical(int method, uint32_t bits, const bytes& from, const bytes& to,
                              const frame_shape& shape, uint32_t seed);
encoded_delta encode_walls_and_piles(uint32_t bits, const bytes& from, const bytes& to, const frame_shape& shape,
                                     uint32_t seed);
encoded_delta encode_offset_lists(int method, const bytes& from, const bytes& to, const frame_shape& shape,
                                  uint32_t seed);
encoded_delta encode_word_lists(const bytes& from, const bytes& to, const frame_shape& shape, uint32_t seed);
