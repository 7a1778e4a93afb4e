// Method 108 ('l'): word runs down each plane from lists of word indexes.
#include "anim/delta.h"

bool apply_word_lists(const delta_frame&, const plane_frame&) { return false; }
