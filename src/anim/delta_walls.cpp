// Method 74 ('J'): walls and piles of bytes, stored or XORed.
#include "anim/delta.h"

bool apply_walls_and_piles(const delta_frame&, const plane_frame&) { return false; }
