// Text and resolution chunks (ANNO, AUTH, "(c) ", NAME, FVER and DPI), kept for the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace rastelle {

// One text chunk: its ID and its bytes as the file holds them, less the NUL bytes that
// end many of them.
struct text_chunk {
    std::string_view id;
    std::span<const uint8_t> text;
};

// Texts past this many are left out: real files have a handful.
constexpr size_t max_text_chunks = 64;

struct picture_notes {
    // In file order: every ANNO, and the last NAME, AUTH, "(c) " and FVER, as later ones
    // replace earlier ones.
    std::vector<text_chunk> texts;
    // The last DPI chunk that gives both values; 0 when none does.
    int64_t x_dpi = 0;
    int64_t y_dpi = 0;
};

// Whether a chunk is one of these.
bool note_chunk(std::string_view id);
// Keeps such a chunk's text or resolution (`data`: the bytes the file holds of it).
void read_note(picture_notes& notes, std::string_view id, std::span<const uint8_t> data);
// Keeps those among the chunks from `pos` to `end` of the file: the ones after a picture's
// pixel data, up to the end of the group that holds it.
void read_notes_after(picture_notes& notes, std::span<const uint8_t> file, int64_t pos, int64_t end);

}  // namespace rastelle
