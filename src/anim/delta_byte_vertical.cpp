// Method 5: byte vertical deltas, op lists down each byte column of each plane.
#include "anim/delta.h"

bool apply_byte_vertical(const delta_frame&, const plane_frame&) { return false; }
