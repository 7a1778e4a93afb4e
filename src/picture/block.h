// Picture-sized blocks of zero bytes from the caller's allocator, or from calloc, counted
// against the caller's memory limit.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>
#include <utility>

#include "picture/report.h"
#include "rastelle.h"

namespace rastelle {

// The bytes a picture holds, against the caller's max_memory: every block made for the
// picture counts from its making to its release.
struct memory_budget {
    uint64_t limit = 0;  // 0: no limit of the caller's
    int64_t held = 0;
};

// A zero-filled block from the caller's allocator, or from calloc: big ones come as fresh
// pages, which are zero already, so nothing is written before the decoder fills them.
struct zeroed_block {
    uint8_t* data = nullptr;
    size_t size = 0;
    void (*release)(void* context, void* block, size_t size) = nullptr;
    void* context = nullptr;
    memory_budget* budget = nullptr;  // where the block is counted

    zeroed_block() = default;
    zeroed_block(const zeroed_block&) = delete;
    zeroed_block(zeroed_block&& other) noexcept { *this = std::move(other); }
    zeroed_block& operator=(const zeroed_block&) = delete;
    zeroed_block& operator=(zeroed_block&& other) noexcept {
        std::swap(data, other.data);
        std::swap(size, other.size);
        std::swap(release, other.release);
        std::swap(context, other.context);
        std::swap(budget, other.budget);
        return *this;
    }
    ~zeroed_block() {
        if (data == nullptr) return;
        release(context, data, size);
        budget->held -= static_cast<int64_t>(size);
    }
    std::span<uint8_t> bytes() const { return {data, size}; }
};

// What a block is for, in the words of its refusals: "<what> over the memory limit of L
// bytes: <needs> T", T being all the picture would hold with it (and with `also`), and
// `lacking` when the allocator has no memory for it.
struct block_use {
    std::string_view what = "picture";
    std::string_view needs = "it needs";
    std::string_view lacking = "not enough memory";
    int64_t also = 0;  // bytes asked for next, with this block: refused with it, not after it
};

// Counts `bytes` more in the budget: RASTELLE_E_LIMIT, after the refusal in `out`, where
// they (and use.also) would take what the picture holds past the caller's limit.
int count_bytes(memory_budget& budget, int64_t bytes, const block_use& use, report& out);
// A block of `bytes` zero bytes through the options' allocator, counted in the budget until
// it is released (a block it held before is released first): RASTELLE_OK, or
// RASTELLE_E_LIMIT or RASTELLE_E_NOMEM after the refusal in `out`.
int make_block(const rastelle_options& options, memory_budget& budget, zeroed_block& block, int64_t bytes,
               const block_use& use, report& out);

}  // namespace rastelle
