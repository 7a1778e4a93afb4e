// Reading a whole input through a system's read call, shared by the system layers.
#pragma once

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <vector>

#include "platform.h"
#include "rastelle.h"

// Whether bytes at a file's start open an IFF group, as the library tells it: asked of these
// bytes alone, its reads past them find nothing.
inline bool starts_as_iff(std::span<const uint8_t> start) {
    const auto read = [](void* context, uint64_t offset, void* into, size_t size) -> size_t {
        const auto& bytes = *static_cast<std::span<const uint8_t>*>(context);
        if (offset >= bytes.size()) return 0;
        const size_t got = std::min<size_t>(size, bytes.size() - static_cast<size_t>(offset));
        std::memcpy(into, bytes.data() + offset, got);
        return got;
    };
    rastelle_file_kind kind{};
    kind.struct_size = sizeof kind;
    return rastelle_peek_file_kind(read, &start, &kind) == RASTELLE_OK && kind.kind != RASTELLE_FILE_NOT_IFF;
}

// Reads everything read_some(destination, most) gives (bytes read, 0 at the end, negative
// on an error) into `file`: into one buffer of the size a regular file has, or, where the
// size is not known (a pipe, a device), in pieces of a growing vector copied into one.
// The first bytes come first: a file that does not start as an IFF file stops there, with
// those bytes in `file`, so that a large file or an endless device is never read.
template <typename Read>
bool read_whole(Read read_some, std::optional<size_t> known_size, byte_buffer& file) {
    std::array<uint8_t, RASTELLE_FILE_START_BYTES> start{};
    size_t got = 0;
    while (got < start.size()) {
        auto n = read_some(start.data() + got, start.size() - got);
        if (n < 0) return false;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    const bool iff = starts_as_iff(std::span<const uint8_t>(start.data(), got));
    if (!iff || got < start.size()) {
        if (!make_zeroed(file, got)) return false;
        std::copy(start.begin(), start.begin() + static_cast<std::ptrdiff_t>(got), file.data);
        return true;
    }
    if (known_size) {
        if (!make_zeroed(file, std::max(*known_size, got))) return false;
        std::copy(start.begin(), start.end(), file.data);
        size_t used = got;
        while (used < file.size) {
            auto n = read_some(file.data + used, file.size - used);
            if (n < 0) return false;
            if (n == 0) break;  // the file shrank meanwhile
            used += static_cast<size_t>(n);
        }
        file.size = used;
        return true;
    }
    std::vector<uint8_t> data;
    try {
        size_t used = got;
        data.resize(65536);
        std::copy(start.begin(), start.end(), data.begin());
        while (true) {
            if (used == data.size()) data.resize(data.size() * 2);
            auto n = read_some(data.data() + used, data.size() - used);
            if (n < 0) return false;
            if (n == 0) break;
            used += static_cast<size_t>(n);
        }
        data.resize(used);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!make_zeroed(file, data.size())) return false;
    std::copy(data.begin(), data.end(), file.data);
    return true;
}
