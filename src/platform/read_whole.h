// Reading a whole input through a system's read call, shared by the system layers.
#pragma once

#include <algorithm>
#include <new>
#include <optional>
#include <vector>

#include "platform/platform.h"

// Reads everything read_some(destination, most) gives (bytes read, 0 at the end, negative
// on an error) into `file`: into one buffer of the size a regular file has, or, where the
// size is not known (a pipe, a device), in pieces of a growing vector copied into one.
template <typename Read>
bool read_whole(Read read_some, std::optional<size_t> known_size, byte_buffer& file) {
    if (known_size) {
        if (!make_zeroed(file, *known_size)) return false;
        size_t used = 0;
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
        size_t used = 0;
        data.resize(65536);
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
