// Chooses the test encoder of a delta's method.
#include "anim_encoder.h"

encoded_delta encode_delta(int method, uint32_t bits, const bytes& from, const bytes& to, const frame_shape& shape,
                           uint32_t seed) {
    switch (method) {
        case 1: return encode_xor_ilbm(from, to, shape, seed);
        case 2: case 3: return encode_horizontal(method, from, to, shape, seed);
        case 4: return encode_general(bits, from, to, shape, seed);
        case 5: return encode_byte_vertical(bits, from, to, shape, seed);
        case 7: case 8: return encode_vertical(method, bits, from, to, shape, seed);
        case 74: return encode_walls_and_piles(bits, from, to, shape, seed);
        case 100: case 101: return encode_offset_lists(method, from, to, shape, seed);
        case 108: return encode_word_lists(from, to, shape, seed);
        default: return {};
    }
}
