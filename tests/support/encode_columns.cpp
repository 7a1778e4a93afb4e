// Test encoders of methods 5, 7 and 8: op lists down columns.
#include "anim_encoder.h"

encoded_delta encode_byte_vertical(uint32_t, const bytes&, const bytes&, const frame_shape&, uint32_t) { return {}; }
encoded_delta encode_vertical(int, uint32_t, const bytes&, const bytes&, const frame_shape&, uint32_t) { return {}; }
