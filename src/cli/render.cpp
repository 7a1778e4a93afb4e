// Rendering the recorded report, byte for byte the lines the program has always printed.
#include "render.h"

#include <string_view>

#include "console.h"

namespace {

// Turns the events recorded for a picture into printed lines. show_events walks them from an index
// its caller keeps, gives warnings to warn and passes the rest through event_text to put_report.
// event_text picks the wording by event type and fills it from the event's values, with
// chunk_title and abort_line turning chunk IDs and abort statuses into fixed phrases. The returned
// count must come back as the next `from`, or lines are repeated or lost between decoding steps.
std::string_view chunk_title(std::string_view id) {
    if (id == "BMHD") return "Loading Bitmap Header";
    if (id == "CAMG") return "Loading CAMG";
    if (id == "CMAP") return "Loading Colour Map";
    if (id == "BODY") return "Loading BODY";
    if (id == "ABIT") return "Loading ABIT";
    if (id == "DBOD") return "Loading DBOD";
    if (id == "DGBL") return "Loading Deep Globals";
    if (id == "DPEL") return "Loading Deep Pixel Elements";
    if (id == "DLOC") return "Loading Deep Location";
    if (id == "TVDC") return "Loading Deep Deltas";
    if (id == "RGHD") return "Loading RGFX Header";
    if (id == "RCOL") return "Loading RGFX Colour Map";
    if (id == "RBOD") return "Loading RBOD";
    if (id == "IHDR") return "Loading CD-i Header";
    if (id == "PLTE") return "Loading CD-i Colour Map";
    if (id == "YUVS") return "Loading CD-i YUV Starts";
    if (id == "IDAT") return "Loading IDAT";
    if (id == "TBHD") return "Loading Maya Header";
    if (id == "FOR4") return "Loading Maya Tiles";
    // An ID without a title here still gets a line, but one that doesn't name the chunk; only the
    // unknown-chunk event prints the ID itself.
    return "Loading chunk";
}

std::string_view abort_line(int64_t status) {
    switch (status) {
        case RASTELLE_E_NOT_IFF: return "Not an IFF file so aborting!";
        // Both statuses share the next line's text, so the report alone does not tell them apart.
        case RASTELLE_E_TRUNCATED:
        case RASTELLE_E_PALETTE_ONLY: return "The file ends before its BODY chunk so aborting!";
        case RASTELLE_E_CHUNK_SIZE: return "Chunk size out of range so aborting!";
        case RASTELLE_E_TOO_LARGE: return "Picture too large so aborting!";
        case RASTELLE_E_COMPRESSION: return "Unknown compression method so aborting!";
        case RASTELLE_E_UNSUPPORTED: return "Unknown pixel elements so aborting!";
        case RASTELLE_E_NOMEM: return "Not enough memory for the picture so aborting!";
        case RASTELLE_E_LIMIT: return "Picture over the set limits so aborting!";
        default: return "Aborting!";
    }
}

}  // namespace

std::string event_text(const rastelle_event& e, bool terminal) {
    // The length is given because the ID is taken as exactly four bytes, with no need of a closing
    // NUL.
    const std::string_view id(e.id, 4);
    // What each value means depends on the type: for dimensions, 320, 200 and 5 print as "320 x
    // 200 x 5", while an abort's first value is a status to be worded.
    const int64_t* v = e.values;
    switch (e.type) {
        case RASTELLE_EVENT_CHUNK: return console_line(chunk_title(id));
        case RASTELLE_EVENT_UNKNOWN_CHUNK:
            // These four bytes come from the picture, so they could hold control bytes that would
            // drive a terminal; other output gets them unchanged.
            return console_line("Unknown Chunk! ", terminal ? escaped_id(id) : std::string(id));
        case RASTELLE_EVENT_SIZE: return console_line("--> Size  : ", v[0]);
        case RASTELLE_EVENT_DIMENSIONS: return console_line("--> Dimensions  : ", v[0], " x ", v[1], " x ", v[2]);
        case RASTELLE_EVENT_DEEP_DIMENSIONS: return console_line("--> Dimensions  : ", v[0], " x ", v[1]);
        case RASTELLE_EVENT_COMPRESSION: return console_line("--> Compression  : ", v[0]);
        case RASTELLE_EVENT_MASK: return console_line("--> Mask  : ", v[0]);
        case RASTELLE_EVENT_PIC_BYTES: return console_line("--> Pic Bytes  : ", v[0]);
        case RASTELLE_EVENT_HALF_BRIGHT: return console_line("--> Extra Half Bright (EHB)");
        case RASTELLE_EVENT_HAM: return console_line("--> Hold And Modify (HAM)");
        case RASTELLE_EVENT_COLOURS: return console_line("--> Colours  : ", v[0]);
        case RASTELLE_EVENT_ELEMENTS: return console_line("--> Elements  : ", v[0]);
        case RASTELLE_EVENT_ELEMENT: return console_line("--> Element  : ", v[0], " of ", v[1], " bits");
        case RASTELLE_EVENT_NOT_COMPRESSED: return console_line("Not compressed!");
        case RASTELLE_EVENT_DECOMPRESSING: return console_line("Decompressing!");
        case RASTELLE_EVENT_UNPACKED: return console_line("Uncompressed bytes ", v[0], " should be near ", v[1]);
        case RASTELLE_EVENT_EXIT_SIZE: return console_line("Exit due to size ", v[0], " / ", v[1]);
        case RASTELLE_EVENT_END_BYTE: return console_line("End byte found! ", v[0], " / ", v[1]);
        case RASTELLE_EVENT_ABORT: return console_line(abort_line(v[0]));
        case RASTELLE_EVENT_DISPLAY_BOX:
            // Any mode other than HAM-E is worded as DCTV, so a further mode would need its own
            // case here.
            return console_line(std::string(v[0] == RASTELLE_MODE_HAME ? "--> HAM-E picture: " : "--> DCTV picture: ") +
                                std::to_string(v[1]) + " x " + std::to_string(v[2]) + ", decoded as the box showed it");
        default: return {};
    }
}

// With 5 events and `from` 0 it shows 0 to 4 and returns 5; if 7 exist at the next call, only 5
// and 6 are shown.
size_t show_events(const rastelle_picture* picture, size_t from) {
    const size_t count = rastelle_event_count(picture);
    for (size_t i = from; i < count; ++i) {
        const rastelle_event& e = *rastelle_event_at(picture, i);
        if (e.type == RASTELLE_EVENT_WARNING) {
            // A warning event carries an index into the picture's separate list of warnings, not
            // the text; a null entry prints nothing yet still counts as shown.
            const char* what = rastelle_warning_at(picture, static_cast<size_t>(e.values[0]));
            if (what != nullptr) warn(what);
        } else {
            put_report(event_text(e, console.terminal));
        }
    }
    return count;
}
