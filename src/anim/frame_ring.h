// The frames an animation keeps while it is decoded: the last few, each made from a kept one by its delta.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "anim/anim.h"
#include "picture/block.h"

namespace rastelle {

class frame_ring {
public:
    // Takes frame 0, unpacked, and makes room for the frames the animation keeps (its
    // largest interleave, at least 2), counted in the budget and refused as `use` says; a
    // status. `first` is taken only when the ring starts. The scan, the animation and the
    // budget must outlive the ring.
    int start(const rastelle_options& options, memory_budget& budget, const chunk_scan& scan, const animation& anim,
              zeroed_block& first, const block_use& use, report& out);
    // Frame 0's slot, zeroed, for the caller to unpack the first picture into again (with
    // its mask, say): the ring holds frame 0 alone then, and makes the others again.
    std::span<uint8_t> start_over();
    // Frame k's planes. Frames asked in increasing order cost one delta each; an earlier one
    // is made again from the last whole picture before it. A frame's damage is warned of in
    // `out` the first time it is decoded.
    std::span<const uint8_t> frame(int64_t k, report& out);

private:
    std::span<uint8_t> slot(int64_t k) const { return slots_[static_cast<size_t>(k) % slots_.size()].bytes(); }
    void whole(int64_t k, report& out);
    void step(int64_t m, report& out);
    void warn_once(int64_t k, report& out, const std::string& what);

    const chunk_scan* scan_ = nullptr;
    const animation* anim_ = nullptr;
    std::vector<zeroed_block> slots_;
    int64_t latest_ = -1;      // the newest frame held
    int64_t first_valid_ = 0;  // the oldest frame the slots may hold since the last restart
    int64_t base_ = 0;         // the last whole picture at or before latest_
    std::vector<bool> warned_;
};

}  // namespace rastelle
