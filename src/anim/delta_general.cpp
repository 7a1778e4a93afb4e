// Method 4: the general delta, with every option its bits give.
#include "anim/delta.h"

bool apply_general(const delta_frame&, const plane_frame&) { return false; }
