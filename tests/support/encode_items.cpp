// Test encoders of methods 74, 100 and 101: walls and piles, and offset lists.
#include "anim_encoder.h"

encoded_delta encode_walls_and_piles(uint32_t, const bytes&, const bytes&, const frame_shape&, uint32_t) { return {}; }
encoded_delta encode_offset_lists(int, const bytes&, const bytes&, const frame_shape&, uint32_t) { return {}; }
