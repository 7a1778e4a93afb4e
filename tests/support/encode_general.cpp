// Test encoders of methods 1 and 4: XOR rectangles and general deltas.
#include "anim_encoder.h"

encoded_delta encode_xor_ilbm(const bytes&, const bytes&, const frame_shape&, uint32_t) { return {}; }
encoded_delta encode_general(uint32_t, const bytes&, const bytes&, const frame_shape&, uint32_t) { return {}; }
