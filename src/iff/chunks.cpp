// The chunk walk every reader of IFF data shares: one place for the header and the pad byte.
#include "iff/chunks.h"

#include <algorithm>

namespace rastelle {

std::span<const uint8_t> held(std::span<const uint8_t> data, int64_t pos, int64_t count) {
    const int64_t left = std::max<int64_t>(0, std::ssize(data) - pos);
    if (left == 0 || count < 0) return {};
    return data.subspan(static_cast<size_t>(pos), static_cast<size_t>(std::min(count, left)));
}

std::string_view text_at(std::span<const uint8_t> data, int64_t at) {
    const std::span<const uint8_t> bytes = held(data, at, 4);
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::optional<iff_chunk> chunk_at(std::span<const uint8_t> bytes, int64_t pos) {
    if (pos < 0 || std::ssize(bytes) - pos < 8) return std::nullopt;
    iff_chunk c;
    c.id = text_at(bytes, pos);
    c.size = static_cast<int32_t>(be32(bytes, pos + 4));
    c.start = pos + 8;
    c.data = held(bytes, c.start, c.size);
    return c;
}

}  // namespace rastelle
