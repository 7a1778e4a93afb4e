// The chunks that describe a DEEP or TVPP picture before its DBOD: size and compression
// (DGBL), the elements of a pixel (DPEL), the size again (DLOC) and the deltas (TVDC).
#include <algorithm>
#include <string>

#include "iff/ilbm.h"

namespace rastelle {

bool deep_chunk(std::string_view id) {
    return id == "DGBL" || id == "DPEL" || id == "DLOC" || id == "TVDC";
}

void read_deep_chunk(std::string_view id, std::span<const uint8_t> data, chunk_scan& scan,
                     bool& located, report& out) {
    bitmap_header& h = scan.header;
    // Missing bytes of a chunk cut short read as zero.
    if (id == "DGBL" || id == "DLOC") {
        // DLOC's size, where there is one, is the picture's whatever DGBL says.
        if (id == "DLOC" || !located) {
            h.width = be16(data, 0);
            h.height = be16(data, 2);
        }
        if (id == "DLOC") located = true;
        if (id == "DGBL") h.compression = be16(data, 4);
        note(out, RASTELLE_EVENT_DEEP_DIMENSIONS, {h.width, h.height});
        if (id == "DGBL") note(out, RASTELLE_EVENT_COMPRESSION, {h.compression});
        note(out, RASTELLE_EVENT_PIC_BYTES, {h.width * h.height * 3});
    } else if (id == "DPEL") {
        // Only the elements the chunk holds.
        const int64_t count = std::clamp<int64_t>(be32(data, 0), 0,
                                                  std::max<int64_t>(std::ssize(data) - 4, 0) / 4);
        scan.deep.elements.clear();
        note(out, RASTELLE_EVENT_ELEMENTS, {count});
        for (int64_t k = 0; k < count; ++k) {
            deep_element e{.type = be16(data, 4 + 4 * k), .bits = be16(data, 6 + 4 * k)};
            scan.deep.elements.push_back(e);
            note(out, RASTELLE_EVENT_ELEMENT, {e.type, e.bits});
        }
    } else if (id == "TVDC") {
        for (int64_t k = 0; k < 16; ++k) {
            scan.deep.deltas[static_cast<size_t>(k)] = static_cast<int16_t>(be16(data, 2 * k));
        }
    }
}

}  // namespace rastelle
