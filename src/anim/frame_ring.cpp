// Steps an animation from frame to frame: whole pictures unpacked, deltas applied to copies, the last few kept.
#include "anim/frame_ring.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace rastelle {

int frame_ring::start(const rastelle_options& options, memory_budget& budget, const chunk_scan& scan,
                      const animation& anim, zeroed_block& first, const block_use& use, report& out) {
    std::vector<zeroed_block> slots(static_cast<size_t>(anim.keep));
    for (size_t i = 1; i < slots.size(); ++i) {
        // The first slot asks for them all, so that a ring over the limit takes nothing.
        block_use all = use;
        all.also += static_cast<int64_t>(slots.size() - 1 - i) * scan.header.pic_bytes;
        if (const int status = make_block(options, budget, slots[i], scan.header.pic_bytes, all, out);
            status != RASTELLE_OK) {
            return status;
        }
    }
    slots[0] = std::move(first);
    slots_ = std::move(slots);
    scan_ = &scan;
    anim_ = &anim;
    warned_.assign(anim.frames.size(), false);
    latest_ = 0;
    first_valid_ = 0;
    base_ = 0;
    return RASTELLE_OK;
}

std::span<uint8_t> frame_ring::start_over() {
    const std::span<uint8_t> planes = slot(0);
    std::fill(planes.begin(), planes.end(), uint8_t{0});
    latest_ = 0;
    first_valid_ = 0;
    base_ = 0;
    return planes;
}

void frame_ring::warn_once(int64_t k, report& out, const std::string& what) {
    if (warned_[static_cast<size_t>(k)]) return;
    warned_[static_cast<size_t>(k)] = true;
    warn(out, "frame " + std::to_string(k + 1) + " " + what);
}

void frame_ring::whole(int64_t k, report& out) {
    const std::span<uint8_t> planes = slot(k);
    std::fill(planes.begin(), planes.end(), uint8_t{0});
    report unpacked;
    if (k == 0) {
        // The first picture was unpacked once already, and reported then.
        unpack_body(scan_->body, scan_->body_size, scan_->header, planes, unpacked, {}, scan_->deep);
    } else {
        const anim_frame& frame = anim_->frames[static_cast<size_t>(k)];
        unpack_body(frame.delta.data, frame.data_size, scan_->header, planes, unpacked);
        if (!unpacked.warnings.empty() || std::ssize(frame.delta.data) < frame.data_size) {
            warn_once(k, out, "is cut short: it is kept as far as its BODY goes");
        }
    }
    latest_ = k;
    base_ = k;
}

void frame_ring::step(int64_t m, report& out) {
    const anim_frame& frame = anim_->frames[static_cast<size_t>(m)];
    if (frame.delta.method == 0) {
        whole(m, out);
        return;
    }
    // The first delta applies to the first frame, and a whole picture stands for every
    // frame before it: players fill both their buffers with it.
    const int64_t source = std::max(m - frame.interleave, base_);
    const std::span<uint8_t> target = slot(m);
    // A picture of no rows or no planes has nothing a delta could change.
    if (target.empty()) {
        latest_ = m;
        return;
    }
    if (slot(source).data() != target.data()) {
        const std::span<uint8_t> from = slot(source);
        std::copy(from.begin(), from.end(), target.begin());
    }
    const bitmap_header& header = scan_->header;
    const plane_frame planes{.bytes = target, .width = header.width, .height = header.height, .planes = header.planes};
    if (!apply_delta(frame.delta, planes) || std::ssize(frame.delta.data) < frame.data_size) {
        warn_once(m, out, "has a damaged delta (method " + std::to_string(frame.delta.method) +
                              "): it is kept as far as its data goes");
    }
    latest_ = m;
}

std::span<const uint8_t> frame_ring::frame(int64_t k, report& out) {
    const auto held = [&](int64_t f) {
        return f >= first_valid_ && f <= latest_ && f > latest_ - std::ssize(slots_);
    };
    if (!held(k) && k < latest_) {
        // Back to the last whole picture at or before k.
        int64_t start = k;
        while (start > 0 && anim_->frames[static_cast<size_t>(start)].delta.method != 0) --start;
        whole(start, out);
        first_valid_ = start;
    }
    while (latest_ < k) step(latest_ + 1, out);
    return slot(k);
}

}  // namespace rastelle
