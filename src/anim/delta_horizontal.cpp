// Methods 2 and 3: long and short horizontal deltas, groups of elements along each plane.
#include "anim/delta.h"

bool apply_horizontal(const delta_frame&, const plane_frame&) { return false; }
