// Method 4: the general delta, with every option its bits give.
#include "anim/delta.h"

namespace rastelle {

namespace {

constexpr uint32_t long_data = 0x01;     // elements are longs, else words
constexpr uint32_t xor_data = 0x02;      // elements are XORed in, else stored
constexpr uint32_t one_list = 0x04;      // every plane follows the first list
constexpr uint32_t run_length = 0x08;    // a negative size repeats one element
constexpr uint32_t vertical = 0x10;      // successive elements go down, else across
constexpr uint32_t long_entries = 0x20;  // list entries are longs, else words

// A plane seen as rows of elements. Rows of an odd number of words end in half a long:
// its upper word is the row's last word and its lower word is dropped.
struct element_grid {
    int64_t size = 0;     // bytes an element
    int64_t per_row = 0;  // elements a row
    int64_t count = 0;    // elements in the plane
};

void put_element(const plane_frame& frame, int64_t plane, const element_grid& grid, int64_t index,
                 uint32_t value, bool xor_value) {
    uint8_t* row = frame.plane_row(plane, index / grid.per_row);
    const int64_t start = index % grid.per_row * grid.size;
    for (int64_t b = 0; b < grid.size && start + b < frame.row_bytes(); ++b) {
        const auto v = static_cast<uint8_t>(value >> (8 * (grid.size - 1 - b)));
        row[start + b] = xor_value ? static_cast<uint8_t>(row[start + b] ^ v) : v;
    }
}

// One plane's list of (offset, size) entries, taking its elements in order from its
// data. False at the first damaged entry, after the entries before it are applied.
bool put_plane(const delta_frame& delta, const plane_frame& frame, int64_t plane, int64_t data_pointer,
               int64_t list_pointer, repeat_budget& budget) {
    const uint32_t bits = delta.bits;
    element_grid grid;
    grid.size = bits & long_data ? 4 : 2;
    grid.per_row = (frame.row_bytes() + grid.size - 1) / grid.size;
    grid.count = grid.per_row * frame.height;
    const int64_t entry = bits & long_entries ? 4 : 2;
    const uint32_t end = bits & long_entries ? 0xFFFFFFFF : 0xFFFF;
    const int64_t step = bits & vertical ? grid.per_row : 1;
    // Pointers count words.
    delta_reader data(delta.data);
    delta_reader list(delta.data);
    if (!data.seek(2 * data_pointer) || !list.seek(2 * list_pointer)) return false;
    while (true) {
        const uint32_t offset = list.value(entry);
        if (!list.ok()) return false;
        if (offset == end) return true;
        const int64_t size = entry == 4 ? list.s32() : list.s16();
        if (!list.ok()) return false;
        const bool repeat = size < 0;
        if (repeat && !(bits & run_length)) return false;
        const int64_t n = repeat ? -size : size;
        if (n == 0) continue;
        // offset < 2^32, n <= 2^31, step <= 2^12: no overflow.
        if (offset + (n - 1) * step >= grid.count) return false;
        if (!repeat && data.left() < n * grid.size) return false;
        uint32_t value = repeat ? data.value(grid.size) : 0;
        if (!data.ok() || (repeat && !budget.take(n * grid.size))) return false;
        for (int64_t k = 0; k < n; ++k) {
            if (!repeat) value = data.value(grid.size);
            put_element(frame, plane, grid, offset + k * step, value, (bits & xor_data) != 0);
        }
    }
}

}  // namespace

bool apply_general(const delta_frame& delta, const plane_frame& frame) {
    // Data pointers, then list pointers.
    const int64_t count = pointer_count(8, frame.planes);
    bool sound = true;
    repeat_budget budget(frame);
    for (int64_t p = 0; p < frame.planes; ++p) {
        delta_reader table(delta.data, p * 4);
        const int64_t data_pointer = table.u32();
        table.seek((count + (delta.bits & one_list ? 0 : p)) * 4);
        const int64_t list_pointer = table.u32();
        if (!table.ok()) return false;
        if (data_pointer == 0 || list_pointer == 0) continue;
        // A damaged plane leaves the others to their own lists.
        if (!put_plane(delta, frame, p, data_pointer, list_pointer, budget)) sound = false;
    }
    return sound;
}

}  // namespace rastelle
