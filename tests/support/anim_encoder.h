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

// What the encoders share: a deterministic generator for their choices (the seed gives
// them all), and big-endian values appended to a delta or written into its pointer table.
struct chooser {
    uint64_t state;
    explicit chooser(uint32_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull) {}
    uint32_t next() {
        state += 0x9E3779B97F4A7C15ull;
        uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
    }
    // A value in [0, n).
    int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
    // True one time in `n`.
    bool one_in(uint32_t n) { return next() % n == 0; }
};
// `value` in `size` bytes (1, 2 or 4) at the end of `out`.
inline void put(bytes& out, uint32_t value, int64_t size) {
    for (int64_t k = size - 1; k >= 0; --k) out.push_back(static_cast<uint8_t>(value >> (8 * k)));
}
inline void put16(bytes& out, int64_t v) { put(out, static_cast<uint32_t>(v), 2); }
inline void put32(bytes& out, int64_t v) { put(out, static_cast<uint32_t>(v), 4); }
// A 4-byte value over bytes [at, at + 4) of `out`.
inline void put_at(bytes& out, size_t at, int64_t v) {
    for (size_t b = 0; b < 4; ++b) out[at + b] = static_cast<uint8_t>(v >> (8 * (3 - b)));
}
// Entry `slot` of a table of 4-byte pointers at the start of `out`.
inline void set_pointer(bytes& out, int64_t slot, int64_t value) { put_at(out, static_cast<size_t>(slot * 4), value); }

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

// One frame of a test animation: its pixels and how it is stored.
struct anim_frame_plan {
    std::vector<uint32_t> pixels;  // width x height values: palette indexes, or for 24 planes
                                   // red, green and blue in bits 0..7, 8..15, 16..23
    int method = 5;                // 0: a whole BODY
    uint32_t bits = 0;
    int interleave = 0;            // as the ANHD stores it: 0 means 2
    uint32_t reltime = 6;
    std::vector<palette_entry> colours;  // a CMAP in the frame's group when not empty
};

struct anim_plan {
    int width = 0;
    int height = 0;
    int planes = 0;
    int compression = 1;  // of the first frame and of whole-picture frames
    uint32_t camg = 0;    // a CAMG when not 0
    std::vector<palette_entry> colours;
    std::vector<anim_frame_plan> frames;  // [0]: the first picture (its method is ignored)
    int dpan_frames = -1;                 // a DPAN with this frame count when >= 0
    int dpan_fps = 0;
    int first_reltime = -1;               // an ANHD in the first frame's group when >= 0
    int delta_pad = 0;                    // zero bytes after each DLTA's data
};

// The FORM ANIM of the frames: each delta encoded against the frame its interleave names
// (the first frame for the first delta; a whole picture for every frame before it).
bytes make_animation(const anim_plan& plan, uint32_t seed = 0);
// The planar frame of a frame's pixels (planar_rows without a mask).
bytes frame_planes(const anim_plan& plan, const std::vector<uint32_t>& pixels);
// A still ILBM of one frame: its pixels with the palette in force at that frame, for the
// pixels a frame must decode to.
bytes still_of_frame(const anim_plan& plan, size_t frame);
