// An animation's frame count: its two loop frames found, from the DPAN or by decoding them, and dropped.
#include <algorithm>
#include <optional>

#include "anim/anim.h"
#include "anim/frame_ring.h"

namespace rastelle {

namespace {

// Whether the last two frames repeat the first two, in pixels and palette: decoded once
// through a ring of their own, with one frame aside to compare with. No answer where that
// would pass the caller's memory limit, find no memory, or take more than a few seconds of
// copying.
std::optional<bool> ends_with_loop(const chunk_scan& scan, const animation& anim, const rastelle_options& options,
                                   memory_budget& budget) {
    const int64_t bytes = scan.header.pic_bytes;
    const auto count = static_cast<int64_t>(anim.frames.size());
    const auto& palettes = anim.palettes;
    const auto palette = [&](int64_t k) { return palettes[anim.frames[static_cast<size_t>(k)].palette]; };
    if (palette(count - 2) != palette(0) || palette(count - 1) != palette(1)) return false;
    int64_t work = 0;
    for (const anim_frame& frame : anim.frames) {
        work += frame.data_size + (frame.delta.method == 0 || frame.interleave != anim.keep ? bytes : 0);
    }
    if (work > (int64_t{1} << 32)) return std::nullopt;
    // Frame 0, the ring's other slots and the frame aside are asked for at once.
    report quiet;
    zeroed_block first, aside;
    if (make_block(options, budget, first, bytes, {.also = anim.keep * bytes}, quiet) != RASTELLE_OK) {
        return std::nullopt;
    }
    if (!unpack_body(scan.body, scan.body_size, scan.header, first.bytes(), quiet, {}, scan.deep)) return false;
    frame_ring ring;
    if (ring.start(options, budget, scan, anim, first, {.also = bytes}, quiet) != RASTELLE_OK ||
        make_block(options, budget, aside, bytes, {}, quiet) != RASTELLE_OK) {
        return std::nullopt;
    }
    const auto put_aside = [&](int64_t k) {
        const std::span<const uint8_t> frame = ring.frame(k, quiet);
        std::copy(frame.begin(), frame.end(), aside.data);
    };
    const auto same = [&](int64_t k) {
        const std::span<const uint8_t> frame = ring.frame(k, quiet);
        return std::equal(frame.begin(), frame.end(), aside.data);
    };
    // Frame 1 is made again from the whole picture before it, cheaply, once the last frame
    // has taken its place aside.
    put_aside(0);
    if (!same(count - 2)) return false;
    put_aside(count - 1);
    return same(1);
}

}  // namespace

frame_count count_frames(const chunk_scan& scan, const animation& anim, const rastelle_options& options,
                         memory_budget& budget) {
    const auto held = static_cast<int64_t>(anim.frames.size());
    const uint32_t most = options.max_frames;
    frame_count count;
    if (anim.dpan_frames >= 0 && held - anim.dpan_frames == 2) {
        count.loop_frames = 2;
    } else if (anim.compare_loop && (most == 0 || most > held - 2)) {
        const std::optional<bool> loop = ends_with_loop(scan, anim, options, budget);
        count.loops_checked = loop.has_value();
        if (loop.value_or(false)) count.loop_frames = 2;
    }
    count.frames = held - count.loop_frames;
    if (most != 0) count.frames = std::min<int64_t>(count.frames, most);
    return count;
}

}  // namespace rastelle
