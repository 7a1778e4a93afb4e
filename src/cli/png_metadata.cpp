// The PNG's pHYs and tEXt chunks, made from what the library gives of the picture.
#include "png_metadata.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace {

// Each text chunk's PNG keyword, in the order the PNG holds them.
struct keyword_of {
    std::string_view chunk;
    std::string_view keyword;
};
constexpr std::array<keyword_of, 5> keywords{{{"NAME", "Title"},
                                              {"AUTH", "Author"},
                                              {"(c) ", "Copyright"},
                                              {"ANNO", "Comment"},
                                              {"FVER", "Software"}}};

}  // namespace

uint32_t dots_per_metre(uint32_t dpi) {
    // dpi < 2^16, so the product stays below 2^30. An inch is 254 / 10000 metres.
    return static_cast<uint32_t>((uint64_t{dpi} * 10000 + 127) / 254);
}

png_metadata png_metadata_of(const rastelle_picture* p, const rastelle_info& info, bool thumbnail) {
    png_metadata out;
    if (!thumbnail && info.x_dpi > 0 && info.y_dpi > 0) {
        out.has_resolution = true;
        out.resolution = {.x = dots_per_metre(info.x_dpi), .y = dots_per_metre(info.y_dpi), .metres = true};
    } else if (!thumbnail && info.x_aspect > 0 && info.y_aspect > 0 && info.x_aspect != info.y_aspect) {
        // A pixel x_aspect wide and y_aspect tall: y_aspect of them across a unit, x_aspect down.
        out.has_resolution = true;
        out.resolution = {.x = info.y_aspect, .y = info.x_aspect, .metres = false};
    }
    for (const keyword_of& k : keywords) {
        std::string text;
        for (uint32_t i = 0; i < info.texts; ++i) {
            rastelle_text t{};
            t.struct_size = sizeof t;
            if (rastelle_get_text(p, i, &t) != RASTELLE_OK || std::string_view(t.chunk, 4) != k.chunk) continue;
            std::string kept(t.text, t.size);
            std::erase(kept, '\0');
            if (kept.empty()) continue;
            if (!text.empty()) text += '\n';
            text += kept;
        }
        if (!text.empty()) out.texts.push_back({.keyword = std::string(k.keyword), .text = std::move(text)});
    }
    return out;
}
