// Picture-sized blocks of zero bytes from the caller's allocator, or from calloc.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <span>
#include <utility>

#include "rastelle.h"

namespace rastelle {

// A zero-filled block from the caller's allocator, or from calloc: big ones come as fresh
// pages, which are zero already, so nothing is written before the decoder fills them.
struct zeroed_block {
    uint8_t* data = nullptr;
    size_t size = 0;
    void (*release)(void* context, void* block, size_t size) = nullptr;
    void* context = nullptr;

    zeroed_block() = default;
    zeroed_block(const zeroed_block&) = delete;
    zeroed_block(zeroed_block&& other) noexcept { *this = std::move(other); }
    zeroed_block& operator=(const zeroed_block&) = delete;
    zeroed_block& operator=(zeroed_block&& other) noexcept {
        std::swap(data, other.data);
        std::swap(size, other.size);
        std::swap(release, other.release);
        std::swap(context, other.context);
        return *this;
    }
    ~zeroed_block() {
        if (data != nullptr) release(context, data, size);
    }
    std::span<uint8_t> bytes() const { return {data, size}; }
};

// A block of `bytes` zero bytes through the options' allocator; false when there is no memory.
bool make_block(const rastelle_options& options, zeroed_block& block, int64_t bytes);

}  // namespace rastelle
