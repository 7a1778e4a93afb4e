// Finds the frames of a FORM ANIM: each frame group's ANHD, palette and delta data.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "anim/anim.h"

namespace rastelle {

namespace {

// Both offsets count from the start of the file, not of the group, so they compare directly with
// the scan's body_offset.
struct group_span {
    int64_t start = 0;  // the first chunk, after the group's type
    int64_t end = 0;    // past its last byte the file holds
};

// `data` can be shorter than `size` when the file is cut short. The -1 keeps a missing chunk apart
// from one that is present but empty (size 0).
struct found_chunk {
    std::span<const uint8_t> data;  // the bytes the file holds
    int64_t size = -1;              // declared; -1: no such chunk
};

struct frame_chunks {
    found_chunk bmhd, anhd, cmap, dlta, body, dpan;
};

// The chunks of one frame group that animation reading uses; the first of each.
frame_chunks chunks_of(std::span<const uint8_t> file, group_span group) {
    frame_chunks found;
    // The group's chunks hold no byte past its end.
    for_each_chunk(file.first(static_cast<size_t>(group.end)), group.start, [&](const iff_chunk& c) {
        found_chunk* slot = c.id == "BMHD"   ? &found.bmhd
                            : c.id == "ANHD" ? &found.anhd
                            : c.id == "CMAP" ? &found.cmap
                            : c.id == "DLTA" ? &found.dlta
                            : c.id == "BODY" ? &found.body
                            : c.id == "DPAN" ? &found.dpan
                                             : nullptr;
        // A slot is filled only while its size is still -1, so a later chunk with the same ID is
        // ignored, even after an empty first one.
        if (slot != nullptr && slot->size < 0) *slot = {c.data, c.size};
    });
    return found;
}

// The FORMs directly inside the file's FORM ANIM.
std::vector<group_span> frame_groups(std::span<const uint8_t> file) {
    std::vector<group_span> groups;
    // Offset 12 steps over the outer FORM's ID, size and type, 4 bytes each.
    for_each_chunk(file, 12, [&](const iff_chunk& c) {
        if (c.id == "FORM" && c.size >= 4) {
            // The 4 bytes skipped are the inner FORM's type. The end is clamped because a cut file
            // may declare more than it holds.
            groups.push_back({c.start + 4, std::min(c.start + c.size, std::ssize(file))});
        }
    });
    return groups;
}

// Frames are numbered from 1 in messages: index 1 reads "frame 2".
std::string frame_name(size_t index) { return "frame " + std::to_string(index + 1); }

}  // namespace

// Locates the group that holds the scan's BODY, takes it as frame 0, then turns each later group
// into one frame. The first group that cannot be used stops the loop, since later deltas may build
// on it; the frames already gathered are kept.
animation index_animation(std::span<const uint8_t> file, const chunk_scan& scan, report& out) {
    animation anim;
    anim.palettes.push_back(scan.palette);
    anim_frame first;
    // The delay, a sixth of a second, when neither an ANHD nor a DPAN gives one.
    first.reltime = 10;
    anim.frames.push_back(first);
    // Deltas change plane rows: they have no meaning for chunky or true colour pixels.
    if (scan.container != RASTELLE_CONTAINER_ANIM || scan.header.kind != picture_kind::ilbm) return anim;
    const std::vector<group_span> groups = frame_groups(file);
    // An offset equal to a group's end still matches it; the next group's start lies beyond its
    // own header, so two groups cannot both claim it.
    const auto holder = std::find_if(groups.begin(), groups.end(), [&](const group_span& g) {
        return g.start <= scan.body_offset && scan.body_offset <= g.end;
    });
    if (holder == groups.end()) return anim;

    const frame_chunks opening = chunks_of(file, *holder);
    if (opening.dpan.size >= 4) anim.dpan_frames = be16(opening.dpan.data, 2);
    const uint32_t fps = opening.dpan.size >= 5 ? byte_at(opening.dpan.data, 4) : 0;
    if (opening.anhd.size >= 0) {
        anim.frames[0].reltime = be32(opening.anhd.data, 14);
    } else if (fps > 0) {
        // Jiffies per frame, rounded to the nearest: 24 frames a second give (60 + 12) / 24 = 3,
        // and 25 give 72 / 25 = 2.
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
        // A BMHD is optional here; without one the frame is taken to have the first picture's
        // size.
        if (chunks.bmhd.size >= 0) {
            const int64_t width = be16(chunks.bmhd.data, 0), height = be16(chunks.bmhd.data, 2);
            const int64_t planes = byte_at(chunks.bmhd.data, 8);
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
            frame.delta.method = byte_at(anhd, 0);
            frame.delta.mask = byte_at(anhd, 1);
            frame.delta.w = be16(anhd, 2);
            frame.delta.h = be16(anhd, 4);
            // The position is signed: 0xFFFF reads as -1.
            frame.delta.x = static_cast<int16_t>(be16(anhd, 6));
            frame.delta.y = static_cast<int16_t>(be16(anhd, 8));
            frame.reltime = be32(anhd, 14);
            const int64_t interleave = byte_at(anhd, 18);
            frame.interleave = interleave == 0 ? 2 : interleave;
            frame.delta.bits = be32(anhd, 20);
        } else if (chunks.body.size < 0) {
            end_before("has neither an ANHD nor a BODY");
            break;
        }
        if (!known_delta(frame.delta.method)) {
            end_before("uses delta method " + std::to_string(frame.delta.method) + ", which Rastelle does not read");
            break;
        }
        // Checked before `keep` is raised below, so `keep` stays within 2 to 8.
        if (frame.interleave > 8) {
            end_before("applies to the frame " + std::to_string(frame.interleave) + " back (at most 8 are kept)");
            break;
        }
        // Methods 0 and 1 take their data from the BODY, the others from the DLTA.
        const bool whole = frame.delta.method <= 1;
        const found_chunk& data = whole ? chunks.body : chunks.dlta;
        if (frame.delta.method == 0 && data.size < 0) {
            end_before("has no BODY");
            break;
        }
        frame.delta.data = data.data;
        // A chunk that is absent has size -1, which becomes 0 here. Only method 0 is refused for
        // lacking its data.
        frame.data_size = std::max<int64_t>(data.size, 0);
        frame.delta.compression = header.compression;
        // Without a CMAP the frame shares the previous frame's palette entry.
        frame.palette = anim.frames.back().palette;
        if (chunks.cmap.size >= 0) {
            // A copy, so earlier frames keep their colours and the push_back below cannot
            // invalidate it.
            palette_table palette = anim.palettes[frame.palette];
            load_colours(palette, chunks.cmap.data, chunks.cmap.size, header.half_brite);
            frame.palette = anim.palettes.size();
            anim.palettes.push_back(palette);
            frame.new_palette = true;
        }
        anim.keep = std::max(anim.keep, frame.interleave);
        anim.frames.push_back(frame);
    }
    // Four frames are the fewest in which the closing two are distinct from the opening two.
    anim.compare_loop = anim.dpan_frames < 0 && anim.frames.size() >= 4;
    return anim;
}

}  // namespace rastelle
