// Chooses the decoder of a delta's method.
#include "anim/delta.h"

namespace rastelle {

// Keep these cases in step with apply_delta, which handles each of them but 0; a method added only
// here would be accepted, then fail there like damaged data.
bool known_delta(int64_t method) {
    switch (method) {
        case 0: case 1: case 2: case 3: case 4: case 5: case 7: case 8: case 74: case 100: case 101: case 108:
            return true;
        default:
            return false;
    }
}

bool apply_delta(const delta_frame& delta, const plane_frame& frame) {
    switch (delta.method) {
        case 1: return apply_xor_ilbm(delta, frame);
        // The decoder reads the method again for its element size: 4 bytes for 2, 2 bytes for 3.
        case 2: case 3: return apply_horizontal(delta, frame);
        case 4: return apply_general(delta, frame);
        case 5: return apply_byte_vertical(delta, frame);
        case 7: case 8: return apply_vertical(delta, frame);
        case 74: return apply_walls_and_piles(delta, frame);
        case 100: case 101: return apply_offset_lists(delta, frame);
        case 108: return apply_word_lists(delta, frame);
        // Method 0 ends here too, although known_delta accepts it.
        default: return false;
    }
}

}  // namespace rastelle
