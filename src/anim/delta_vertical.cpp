// Methods 7 and 8: short and long vertical deltas, ops and data apart (7) or together (8).
#include "anim/delta.h"

bool apply_vertical(const delta_frame&, const plane_frame&) { return false; }
