// Method 1: an ILBM body of a rectangle, XORed onto the frame.
#include "anim/delta.h"

bool apply_xor_ilbm(const delta_frame&, const plane_frame&) { return false; }
