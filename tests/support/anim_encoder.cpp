// Chooses the test encoder of a delta's method.
#include "anim_encoder.h"

#include <algorithm>

// Picks the encoder for a delta's method number, and assembles whole FORM ANIM files and single
// stills from a plan of pixel frames. make_animation first turns every frame into planar rows and
// writes frame 0 as a full picture. It then stores each later frame either whole or as a delta
// that encode_delta makes against an earlier frame's rows, with an ANHD in front. A method without
// an encoder gives an empty delta, not an error.
encoded_delta encode_delta(int method, uint32_t bits, const bytes& from, const bytes& to, const frame_shape& shape,
                           uint32_t seed) {
    switch (method) {
        case 1: return encode_xor_ilbm(from, to, shape, seed);
        case 2: case 3: return encode_horizontal(method, from, to, shape, seed);
        case 4: return encode_general(bits, from, to, shape, seed);
        case 5: return encode_byte_vertical(bits, from, to, shape, seed);
        case 7: case 8: return encode_vertical(method, bits, from, to, shape, seed);
        case 74: return encode_walls_and_piles(bits, from, to, shape, seed);
        case 100: case 101: return encode_offset_lists(method, from, to, shape, seed);
        case 108: return encode_word_lists(from, to, shape, seed);
        default: return {};
    }
}

namespace {

// The fields come to a fixed 40 bytes: 24 up to the end of `bits`, then 16 zeros. The position is
// cut to 16 bits, so an x of -1 is stored as 0xFFFF.
bytes anhd(int method, uint32_t bits, int interleave, uint32_t reltime, const encoded_delta& delta) {
    return bytes{static_cast<uint8_t>(method), static_cast<uint8_t>(delta.mask)} + be16(static_cast<uint32_t>(delta.w)) +
           be16(static_cast<uint32_t>(delta.h)) + be16(static_cast<uint32_t>(delta.x) & 0xFFFF) +
           be16(static_cast<uint32_t>(delta.y) & 0xFFFF) + be32(0) + be32(reltime) +
           bytes{static_cast<uint8_t>(interleave), 0} + be32(bits) + bytes(16, 0);
}

bytes body_of(const anim_plan& plan, const bytes& planes) {
    return chunk("BODY", plan.compression == 1 ? byterun1(planes, static_cast<size_t>(needed(plan.width))) : planes);
}

}  // namespace

bytes frame_planes(const anim_plan& plan, const std::vector<uint32_t>& pixels) {
    return planar_rows(pixels, plan.width, plan.height, plan.planes);
}

bytes make_animation(const anim_plan& plan, uint32_t seed) {
    const frame_shape shape{.width = plan.width, .height = plan.height, .planes = plan.planes,
                            .compression = plan.compression};
    std::vector<bytes> planes;
    for (const anim_frame_plan& frame : plan.frames) planes.push_back(frame_planes(plan, frame.pixels));
    std::vector<bytes> first = {bmhd(plan.width, plan.height, plan.planes, plan.compression)};
    if (!plan.colours.empty()) first.push_back(cmap(plan.colours));
    if (plan.camg != 0) first.push_back(camg(plan.camg));
    if (plan.dpan_frames >= 0) {
        first.push_back(chunk("DPAN", be16(4) + be16(static_cast<uint32_t>(plan.dpan_frames)) +
                                          bytes{static_cast<uint8_t>(plan.dpan_fps), 0, 0, 0}));
    }
    if (plan.first_reltime >= 0) first.push_back(chunk("ANHD", anhd(0, 0, 0, static_cast<uint32_t>(plan.first_reltime), {})));
    // Needs at least one frame in the plan. Frame 0's own `colours` are not written: the first
    // palette is the plan's.
    first.push_back(body_of(plan, planes[0]));
    std::vector<bytes> groups = {group("FORM", "ILBM", first)};
    // Index of the latest whole picture; no delta reaches back past it.
    size_t base = 0;
    for (size_t m = 1; m < plan.frames.size(); ++m) {
        const anim_frame_plan& frame = plan.frames[m];
        std::vector<bytes> chunks;
        if (frame.method == 0) {
            chunks = {chunk("ANHD", anhd(0, frame.bits, frame.interleave, frame.reltime, {}))};
            if (!frame.colours.empty()) chunks.push_back(cmap(frame.colours));
            chunks.push_back(body_of(plan, planes[m]));
            base = m;
        } else {
            const size_t back = frame.interleave == 0 ? 2 : static_cast<size_t>(frame.interleave);
            // With interleave 0 and a whole picture at frame 4, frames 5 and 6 both start from 4
            // and frame 7 starts from 5.
            const size_t source = m >= back ? std::max(m - back, base) : base;
            // Mixing in the frame number gives the deltas of one animation different choices,
            // while the same seed still rebuilds the same file.
            const encoded_delta delta = encode_delta(frame.method, frame.bits, planes[source], planes[m], shape,
                                                     seed * 7919 + static_cast<uint32_t>(m));
            chunks = {chunk("ANHD", anhd(frame.method, frame.bits, frame.interleave, frame.reltime, delta))};
            if (!frame.colours.empty()) chunks.push_back(cmap(frame.colours));
            // Method 1 keeps its data in a BODY, which takes no padding.
            chunks.push_back(frame.method == 1 ? chunk("BODY", delta.data)
                                               : chunk("DLTA", delta.data + bytes(static_cast<size_t>(plan.delta_pad), 0)));
        }
        groups.push_back(group("FORM", "ILBM", chunks));
    }
    return group("FORM", "ANIM", groups);
}

bytes still_of_frame(const anim_plan& plan, size_t frame) {
    std::vector<palette_entry> colours = plan.colours;
    for (size_t k = 1; k <= frame; ++k) {
        const auto& given = plan.frames[k].colours;
        // A frame's CMAP replaces only the entries it holds: two colours over a palette of four
        // leave entries 2 and 3 as they were. A longer one grows the palette first, so the copy
        // stays inside it.
        if (colours.size() < given.size()) colours.resize(given.size());
        std::copy(given.begin(), given.end(), colours.begin());
    }
    // Compression 0 has to match the BODY below, which holds the plane rows unpacked.
    std::vector<bytes> chunks = {bmhd(plan.width, plan.height, plan.planes, 0)};
    if (!colours.empty()) chunks.push_back(cmap(colours));
    if (plan.camg != 0) chunks.push_back(camg(plan.camg));
    chunks.push_back(chunk("BODY", frame_planes(plan, plan.frames[frame].pixels)));
    return form(chunks);
}
