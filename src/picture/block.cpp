// The picture's blocks: made through the caller's allocator or calloc, and counted against max_memory.
#include "picture/block.h"

#include <algorithm>
#include <string>

namespace rastelle {

namespace {

void* c_allocate(void*, size_t size) { return std::calloc(size, 1); }
void c_release(void*, void* block, size_t) { std::free(block); }

}  // namespace

int count_bytes(memory_budget& budget, int64_t bytes, const block_use& use, report& out) {
    // Each ask is below 2^41 (a picture's bytes are below 2^37, and an animation keeps at
    // most 8 frames), and what is held is memory the picture has: the sum cannot wrap.
    const int64_t total = budget.held + std::max<int64_t>(bytes, 0) + std::max<int64_t>(use.also, 0);
    if (budget.limit != 0 && static_cast<uint64_t>(total) > budget.limit) {
        fail(out, RASTELLE_E_LIMIT,
             std::string(use.what) + " over the memory limit of " + std::to_string(budget.limit) + " bytes: " +
                 std::string(use.needs) + " " + std::to_string(total));
        return RASTELLE_E_LIMIT;
    }
    if (bytes > 0) budget.held += bytes;
    return RASTELLE_OK;
}

int make_block(const rastelle_options& options, memory_budget& budget, zeroed_block& block, int64_t bytes,
               const block_use& use, report& out) {
    block = zeroed_block{};
    // A picture of no bytes needs no memory.
    if (bytes <= 0) return RASTELLE_OK;
    if (const int status = count_bytes(budget, bytes, use, out); status != RASTELLE_OK) return status;
    const bool own = options.allocate != nullptr && options.release != nullptr;
    block.data = static_cast<uint8_t*>(own ? options.allocate(options.allocator_context, static_cast<size_t>(bytes))
                                           : c_allocate(nullptr, static_cast<size_t>(bytes)));
    if (block.data == nullptr) {
        budget.held -= bytes;
        fail(out, RASTELLE_E_NOMEM, std::string(use.lacking));
        return RASTELLE_E_NOMEM;
    }
    block.size = static_cast<size_t>(bytes);
    block.release = own ? options.release : c_release;
    block.context = own ? options.allocator_context : nullptr;
    block.budget = &budget;
    return RASTELLE_OK;
}

}  // namespace rastelle
