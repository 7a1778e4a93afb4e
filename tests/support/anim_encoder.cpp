// Chooses the test encoder of a delta's method.
#include "anim_encoder.h"

#include <algorithm>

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

bytes anhd(int method, uint32_t bits, int interleave, uint32_t reltime, const encoded_delta& delta) {
    return bytes{static_cast<uint8_t>(method), static_cast<uint8_t>(delta.mask)} + be16(static_cast<uint32_t>(delta.w)) +
           be16(static_cast<uint32_t>(delta.h)) + be16(static_cast<uint32_t>(delta.x) & 0xFFFF) +
           be16(static_cast<uint32_t>(delta.y) & 0xFFFF) + be32(0) + be32(reltime) +
           bytes{static_cast<uint8_t>(interleave), 0} + be32(bits) + bytes(16, 0);
}

bytes body_of(const anim_spec& spec, const bytes& planes) {
    return chunk("BODY", spec.compression == 1 ? byterun1(planes, static_cast<size_t>(needed(spec.width))) : planes);
}

}  // namespace

bytes frame_planes(const anim_spec& spec, const std::vector<uint32_t>& pixels) {
    return planar_rows(pixels, spec.width, spec.height, spec.planes);
}

bytes make_animation(const anim_spec& spec, uint32_t seed) {
    const frame_shape shape{.width = spec.width, .height = spec.height, .planes = spec.planes,
                            .compression = spec.compression};
    std::vector<bytes> planes;
    for (const anim_frame_spec& frame : spec.frames) planes.push_back(frame_planes(spec, frame.pixels));
    std::vector<bytes> first = {bmhd(spec.width, spec.height, spec.planes, spec.compression)};
    if (!spec.colours.empty()) first.push_back(cmap(spec.colours));
    if (spec.camg != 0) first.push_back(camg(spec.camg));
    if (spec.dpan_frames >= 0) {
        first.push_back(chunk("DPAN", be16(4) + be16(static_cast<uint32_t>(spec.dpan_frames)) +
                                          bytes{static_cast<uint8_t>(spec.dpan_fps), 0, 0, 0}));
    }
    if (spec.first_reltime >= 0) first.push_back(chunk("ANHD", anhd(0, 0, 0, static_cast<uint32_t>(spec.first_reltime), {})));
    first.push_back(body_of(spec, planes[0]));
    std::vector<bytes> groups = {group("FORM", "ILBM", first)};
    size_t base = 0;
    for (size_t m = 1; m < spec.frames.size(); ++m) {
        const anim_frame_spec& frame = spec.frames[m];
        std::vector<bytes> chunks;
        if (frame.method == 0) {
            chunks = {chunk("ANHD", anhd(0, frame.bits, frame.interleave, frame.reltime, {}))};
            if (!frame.colours.empty()) chunks.push_back(cmap(frame.colours));
            chunks.push_back(body_of(spec, planes[m]));
            base = m;
        } else {
            const size_t back = frame.interleave == 0 ? 2 : static_cast<size_t>(frame.interleave);
            const size_t source = m >= back ? std::max(m - back, base) : base;
            const encoded_delta delta = encode_delta(frame.method, frame.bits, planes[source], planes[m], shape,
                                                     seed * 7919 + static_cast<uint32_t>(m));
            chunks = {chunk("ANHD", anhd(frame.method, frame.bits, frame.interleave, frame.reltime, delta))};
            if (!frame.colours.empty()) chunks.push_back(cmap(frame.colours));
            chunks.push_back(frame.method == 1 ? chunk("BODY", delta.data)
                                               : chunk("DLTA", delta.data + bytes(static_cast<size_t>(spec.delta_pad), 0)));
        }
        groups.push_back(group("FORM", "ILBM", chunks));
    }
    return group("FORM", "ANIM", groups);
}

bytes still_of_frame(const anim_spec& spec, size_t frame) {
    std::vector<palette_entry> colours = spec.colours;
    for (size_t k = 1; k <= frame; ++k) {
        const auto& given = spec.frames[k].colours;
        if (colours.size() < given.size()) colours.resize(given.size());
        std::copy(given.begin(), given.end(), colours.begin());
    }
    std::vector<bytes> chunks = {bmhd(spec.width, spec.height, spec.planes, 0)};
    if (!colours.empty()) chunks.push_back(cmap(colours));
    if (spec.camg != 0) chunks.push_back(camg(spec.camg));
    chunks.push_back(chunk("BODY", frame_planes(spec, spec.frames[frame].pixels)));
    return form(chunks);
}
