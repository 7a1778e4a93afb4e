// Reading IFF data: big-endian values, and a group's chunks one after another.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace rastelle {

// Byte `at` of the data. Bytes outside the data read as zero, here and in the big-endian
// values below: a field cut short by the end of its chunk keeps the bytes it has, and a
// reader that must tell a cut field from a zero one checks the size first.
inline uint8_t byte_at(std::span<const uint8_t> data, int64_t at) {
    return at >= 0 && at < std::ssize(data) ? data[static_cast<size_t>(at)] : uint8_t{0};
}
// The unsigned big-endian value of `count` bytes (1 to 4) from `at`.
inline uint32_t be_value(std::span<const uint8_t> data, int64_t at, int64_t count) {
    uint32_t value = 0;
    if (at >= 0 && count <= std::ssize(data) - at) {
        // The value whole in the data, as it nearly always is: one check, not one a byte.
        const uint8_t* bytes = data.data() + at;
        for (int64_t i = 0; i < count; ++i) value = value << 8 | bytes[i];
        return value;
    }
    for (int64_t i = at; i < at + count; ++i) value = value << 8 | byte_at(data, i);
    return value;
}
inline uint32_t be16(std::span<const uint8_t> data, int64_t at) { return be_value(data, at, 2); }
inline uint32_t be32(std::span<const uint8_t> data, int64_t at) { return be_value(data, at, 4); }

// The bytes of [pos, pos + count) that `data` holds: fewer, or none, near its end.
std::span<const uint8_t> held(std::span<const uint8_t> data, int64_t pos, int64_t count);

// The four bytes at `at` as text (a chunk ID or a group's type): fewer near the end.
std::string_view text_at(std::span<const uint8_t> data, int64_t at);

// One chunk: an ID, a size, then the data and, after odd-sized data, a pad byte.
struct iff_chunk {
    std::string_view id;            // its four bytes as they stand
    // The declared size, negative when the field passes 2^31 - 1: no reader takes such a
    // chunk, and walking over it would go backwards.
    int64_t size = 0;
    int64_t start = 0;              // where the data starts, after the 8-byte header
    std::span<const uint8_t> data;  // the declared bytes that are held

    // The data ends before its declared size: the walked bytes end first.
    bool cut_short() const { return std::ssize(data) < size; }
    // Where the next chunk's header starts: past the data and its pad byte.
    int64_t next() const { return start + size + (size & 1); }
};

// The chunk whose header starts at `pos` in `bytes`, its data as far as `bytes` holds it;
// none when the 8-byte header is not whole there.
std::optional<iff_chunk> chunk_at(std::span<const uint8_t> bytes, int64_t pos);

// Calls visit(c) for each chunk from `pos` to the end of `bytes` (whose end is the group's,
// for a walk inside one), and stops at a header cut short or a negative size.
template <typename Visit>
void for_each_chunk(std::span<const uint8_t> bytes, int64_t pos, Visit visit) {
    for (std::optional<iff_chunk> c = chunk_at(bytes, pos); c && c->size >= 0; c = chunk_at(bytes, c->next())) {
        visit(*c);
    }
}

}  // namespace rastelle
