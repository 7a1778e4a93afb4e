// Finds the frames of a FORM ANIM: each frame group's ANHD, palette and delta data.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "anim/anim.h"

namespace rastelle {

namespace {

struct group_span {
    int64_t start = 0;  // the first chunk, after the group's type
    int64_t end = 0;    // past its last byte the file holds
};

struct found_chunk {
    std::span<const uint8_t> data;  // the bytes the file holds
    int64_t size = -1;              // declared; -1: no such chunk
};

struct frame_chunks {
    found_chunk bmhd, anhd, cmap, dlta, body, dpan;
};

uint32_t be(std::span<const uint8_t> data, size_t at, size_t bytes) {
    uint32_t v = 0;
    for (size_t i = 0; i < bytes; ++i) v = v << 8 | (at + i < data.size() ? data[at + i] : 0u);
    return v;
}

// Calls `visit(id, pos, size)` for each chunk in [start, end) with its header whole: pos
// is where its header starts. Stops at a negative size.
template <typename Visit>
void for_each_chunk(std::span<const uint8_t> file, int64_t start, int64_t end, Visit visit) {
    for (int64_t pos = start; end - pos >= 8;) {
        const std::string_view id(reinterpret_cast<const char*>(file.data() + pos), 4);
        const int64_t size = swp(file.subspan(static_cast<size_t>(pos) + 4).first<4>());
        if (size < 0) break;
        visit(id, pos, size);
        pos += 8 + size + (size & 1);
    }
}

// The chunks of one frame group that animation reading uses; the first of each.
frame_chunks chunks_of(std::span<const uint8_t> file, group_span group) {
    frame_chunks found;
    for_each_chunk(file, group.start, group.end, [&](std::string_view id, int64_t pos, int64_t size) {
        const int64_t held = std::min(size, group.end - pos - 8);
        const found_chunk chunk{file.subspan(static_cast<size_t>(pos) + 8, static_cast<size_t>(held)), size};
        found_chunk* slot = id == "BMHD"   ? &found.bmhd
                            : id == "ANHD" ? &found.anhd
                            : id == "CMAP" ? &found.cmap
                            : id == "DLTA" ? &found.dlta
                            : id == "BODY" ? &found.body
                            : id == "DPAN" ? &found.dpan
                                           : nullptr;
        if (slot != nullptr && slot->size < 0) *slot = chunk;
    });
    return found;
}

// The FORMs directly inside the file's FORM ANIM.
std::vector<group_span> frame_groups(std::span<const uint8_t> file) {
    std::vector<group_span> groups;
    const int64_t end = std::ssize(file);
    for_each_chunk(file, 12, end, [&](std::string_view id, int64_t pos, int64_t size) {
        if (id == "FORM" && size >= 4) groups.push_back({pos + 12, std::min(pos + 8 + size, end)});
    });
    return groups;
}

std::string frame_name(size_t index) { return "frame " + std::to_string(index + 1); }

}  // namespace

animation index_animation(std::span<const uint8_t> file, const chunk_scan& scan, report& out) {
    animation anim;
    anim.palettes.push_back(scan.palette);
    anim_frame first;
    first.reltime = 10;
    anim.frames.push_back(first);
    // Deltas change plane rows: they have no meaning for chunky or true colour pixels.
    if (scan.container != RASTELLE_CONTAINER_ANIM || scan.header.kind != picture_kind::ilbm) return anim;
    const std::vector<group_span> groups = frame_groups(file);
    const auto holder = std::find_if(groups.begin(), groups.end(), [&](const group_span& g) {
        return g.start <= scan.body_offset && scan.body_offset <= g.end;
    });
    if (holder == groups.end()) return anim;

    const frame_chunks opening = chunks_of(file, *holder);
    if (opening.dpan.size >= 4) anim.dpan_frames = be(opening.dpan.data, 2, 2);
    const uint32_t fps = opening.dpan.size >= 5 ? be(opening.dpan.data, 4, 1) : 0;
    if (opening.anhd.size >= 0) {
        anim.frames[0].reltime = be(opening.anhd.data, 14, 4);
    } else if (fps > 0) {
        anim.frames[0].reltime = (60 + fps / 2) / fps;
    }
    if (std::any_of(groups.begin(), holder, [&](const group_span& g) { return chunks_of(file, g).dlta.size >= 0; })) {
        warn(out, "a delta before the animation's first picture is skipped");
    }

    const bitmap_header& header = scan.header;
    for (auto group = holder + 1; group != groups.end(); ++group) {
        const frame_chunks chunks = chunks_of(file, *group);
        const size_t index = anim.frames.size();
        auto end_before = [&](const std::string& why) {
            warn(out, frame_name(index) + " " + why + "; the animation ends before it");
        };
        if (chunks.bmhd.size >= 0) {
            const int64_t width = be(chunks.bmhd.data, 0, 2), height = be(chunks.bmhd.data, 2, 2);
            const int64_t planes = be(chunks.bmhd.data, 8, 1);
            if (width != header.width || height != header.height || planes != header.planes) {
                end_before("is a picture of another size (" + std::to_string(width) + " x " + std::to_string(height) +
                           " x " + std::to_string(planes) + ")");
                break;
            }
        }
        anim_frame frame;
        frame.reltime = 10;
        if (chunks.anhd.size >= 0) {
            const auto anhd = chunks.anhd.data;
            frame.delta.method = be(anhd, 0, 1);
            frame.delta.mask = be(anhd, 1, 1);
            frame.delta.w = be(anhd, 2, 2);
            frame.delta.h = be(anhd, 4, 2);
            frame.delta.x = static_cast<int16_t>(be(anhd, 6, 2));
            frame.delta.y = static_cast<int16_t>(be(anhd, 8, 2));
            frame.reltime = be(anhd, 14, 4);
            const int64_t interleave = be(anhd, 18, 1);
            frame.interleave = interleave == 0 ? 2 : interleave;
            frame.delta.bits = be(anhd, 20, 4);
        } else if (chunks.body.size < 0) {
            end_before("has neither an ANHD nor a BODY");
            break;
        }
        if (!known_delta(frame.delta.method)) {
            end_before("uses delta method " + std::to_string(frame.delta.method) + ", which Rastelle does not read");
            break;
        }
        if (frame.interleave > 8) {
            end_before("applies to the frame " + std::to_string(frame.interleave) + " back (at most 8 are kept)");
            break;
        }
        const bool whole = frame.delta.method <= 1;
        const found_chunk& data = whole ? chunks.body : chunks.dlta;
        if (frame.delta.method == 0 && data.size < 0) {
            end_before("has no BODY");
            break;
        }
        frame.delta.data = data.data;
        frame.data_size = std::max<int64_t>(data.size, 0);
        frame.delta.compression = header.compression;
        frame.palette = anim.frames.back().palette;
        if (chunks.cmap.size >= 0) {
            palette_table palette = anim.palettes[frame.palette];
            load_colours(palette, chunks.cmap.data, chunks.cmap.size, header.half_brite);
            frame.palette = anim.palettes.size();
            anim.palettes.push_back(palette);
            frame.new_palette = true;
        }
        anim.keep = std::max(anim.keep, frame.interleave);
        anim.frames.push_back(frame);
    }
    anim.compare_loop = anim.dpan_frames < 0 && anim.frames.size() >= 4;
    return anim;
}

}  // namespace rastelle
