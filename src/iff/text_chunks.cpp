// Keeping the text and resolution chunks of a picture, wherever they stand in its group.
#include "iff/text_chunks.h"

#include <algorithm>

#include "iff/chunks.h"

namespace rastelle {

bool note_chunk(std::string_view id) {
    return id == "ANNO" || id == "AUTH" || id == "(c) " || id == "NAME" || id == "FVER" || id == "DPI ";
}

void read_note(picture_notes& notes, std::string_view id, std::span<const uint8_t> data) {
    if (id == "DPI ") {
        // A 0 says the resolution is not known: such a chunk says nothing.
        const int64_t x = be16(data, 0);
        const int64_t y = be16(data, 2);
        if (std::ssize(data) >= 4 && x > 0 && y > 0) {
            notes.x_dpi = x;
            notes.y_dpi = y;
        }
        return;
    }
    if (!note_chunk(id)) return;
    // Many writers end their text with a NUL, which is no part of it.
    size_t size = data.size();
    while (size > 0 && data[size - 1] == 0) --size;
    std::vector<text_chunk>& texts = notes.texts;
    // The others are properties: a later one replaces the one before.
    if (id != "ANNO") {
        std::erase_if(texts, [&](const text_chunk& t) { return t.id == id; });
    }
    if (texts.size() < max_text_chunks) texts.push_back({.id = id, .text = data.first(size)});
}

void read_notes_after(picture_notes& notes, std::span<const uint8_t> file, int64_t pos, int64_t end) {
    const auto held = static_cast<size_t>(std::clamp<int64_t>(end, 0, std::ssize(file)));
    for_each_chunk(file.first(held), pos, [&](const iff_chunk& c) {
        if (note_chunk(c.id)) read_note(notes, c.id, c.data);
    });
}

}  // namespace rastelle
