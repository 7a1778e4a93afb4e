// Methods 100 and 101 ('d', 'e'): runs of longs or words down each plane from byte offsets.
#include "anim/delta.h"

bool apply_offset_lists(const delta_frame&, const plane_frame&) { return false; }
