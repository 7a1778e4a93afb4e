// Test encoders of methods 2, 3 and 108: horizontal groups and word lists.
#include "anim_encoder.h"

encoded_delta encode_horizontal(int, const bytes&, const bytes&, const frame_shape&, uint32_t) { return {}; }
encoded_delta encode_word_lists(const bytes&, const bytes&, const frame_shape&, uint32_t) { return {}; }
