// The C API: checks each call's arguments, keeps every exception inside, and passes the
// work to the scan and the decoding pipeline.
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "api/api.h"
#include "convert/convert.h"

using namespace rastelle;

// Carries a picture through its life: created, read once, queried or decoded many times,
// destroyed. A call on a picture normally runs inside `answer`, which clears the last message,
// runs the work and makes sure a failure leaves a reason. The work first asks `readiness`, because
// the scan may be dereferenced only after a good read, and then checks its own arguments. Two
// texts are kept apart: `message` belongs to the latest call, while `said` gathers what reading
// and decoding found and outlives the call. Decoding then goes by bands of rows, from a picture
// unpacked whole, or from an animation's ring of frames.
#define RASTELLE_STRING(x) #x
// Goes through a second macro so that the arguments are expanded before `#` quotes them. With 1, 2
// and 3 the literals "1" "." "2" "." "3" join into "1.2.3"; quoting directly would give the
// macros' names.
#define RASTELLE_VERSION_TEXT(a, b, c) RASTELLE_STRING(a) "." RASTELLE_STRING(b) "." RASTELLE_STRING(c)

namespace {

// Bytes the message holds from the start: "not enough memory" then needs no allocation.
constexpr size_t message_room = 64;

// A call the caller got wrong: its reason, without a line in the report.
int refuse(const rastelle_picture& p, int status, const std::string& reason) {
    // Written through a const picture, so the const getters can refuse too. `answer` fills the
    // message only when it is empty, so the reason set here is the one the caller sees.
    p.message.assign(reason);
    return status;
}

// The reason for a struct_size too small for the fields this version reads.
std::string size_mistake(const char* name, uint32_t given, size_t size) {
    // For a rastelle_info whose struct_size was left at 0 the text starts
    // "rastelle_info.struct_size is 0; set it to sizeof(rastelle_info)", followed by the size this
    // build has.
    return std::string(name) + ".struct_size is " + std::to_string(given) + "; set it to sizeof(" + name + ") (" +
           std::to_string(size) + ")";
}

// Runs one call on a picture. Its message is cleared, and set again by a refusal: the
// call's own reason, or that of the stage that failed. An allocation that fails anywhere
// becomes RASTELLE_E_NOMEM, and no exception leaves.
template <typename Work>
int answer(const rastelle_picture* p, Work work) {
    // Without a picture there is nowhere to put a message, so the status is the whole answer.
    if (p == nullptr) return RASTELLE_E_ARGUMENT;
    try {
        // Clearing keeps the room reserved by rastelle_create, which the handler below counts on.
        p->message.clear();
        const int status = work();
        // The most specific reason wins: a refusal has filled the message already, then comes what
        // the failing stage wrote in the report, then the status's general words. A call that
        // succeeds leaves the message empty, whatever the report holds.
        if (status != RASTELLE_OK && p->message.empty()) {
            if (p->said.message.empty()) {
                p->message.assign(rastelle_status_text(status));
            } else {
                p->message.assign(p->said.message);
            }
        }
        return status;
    } catch (...) {
        // Only allocations throw here. The message's room (message_room) holds this.
        try {
            // These 17 characters fit in the 64 reserved. The inner handler is there because an
            // exception that got out would cross the C boundary.
            p->message.assign("not enough memory");
        } catch (...) {
        }
        return RASTELLE_E_NOMEM;
    }
}

// Whether the picture has been read, and read well. A read that failed, or options that
// could not be taken, refuse every later call with their status and reason.
int readiness(const rastelle_picture& p) {
    // RASTELLE_OK from here means that `p.scan` is set, since the read changes the state to `read`
    // as its last step. Callers dereference the scan on the strength of that.
    switch (p.state) {
        case picture_state::fresh: return refuse(p, RASTELLE_E_ARGUMENT, "no picture has been read");
        // Does not go through `refuse`: the message stays empty and `answer` copies the failed
        // read's own reason from the report. A failure whose report still says RASTELLE_OK must
        // not pass for ready, so it becomes RASTELLE_E_ARGUMENT.
        case picture_state::failed: return p.said.status != RASTELLE_OK ? p.said.status : int{RASTELLE_E_ARGUMENT};
        default: return RASTELLE_OK;
    }
}

// Frames count from 0, so a picture of 1 frame takes only frame 0; frame 1 is refused with "no
// frame 1 in a picture of 1 frame". The comparison is made in 64 bits and no uint32_t value
// changes its meaning in it.
int check_frame(const rastelle_picture& p, uint32_t frame) {
    const int64_t frames = p.count.frames;
    if (frame < frames) return RASTELLE_OK;
    return refuse(p, RASTELLE_E_FRAME,
                  "no frame " + std::to_string(frame) + " in a picture of " + std::to_string(frames) +
                      (frames == 1 ? " frame" : " frames"));
}

// The order of the tests matters. `find_display_box` sets the header's kind to rgb8 for the
// pictures it recognises, so `box` has to be looked at before `kind`, or they would be reported as
// RGB8 files.
uint32_t kind_code(const bitmap_header& header) {
    // RGFX and CD-i pictures unpack to a layout of the kinds below, but are kinds of their own.
    if (header.own.format == own_format::rgfx) return RASTELLE_KIND_RGFX;
    if (header.own.format == own_format::cdi) return RASTELLE_KIND_CDI;
    if (header.own.format == own_format::maya) return RASTELLE_KIND_MAYA;
    // HAM-E and DCTV pictures are ILBMs, decoded into true colour.
    if (header.box != display_box::none) return RASTELLE_KIND_ILBM;
    switch (header.kind) {
        case picture_kind::ilbm: return RASTELLE_KIND_ILBM;
        case picture_kind::pbm: return RASTELLE_KIND_PBM;
        case picture_kind::acbm: return RASTELLE_KIND_ACBM;
        case picture_kind::rgbn: return RASTELLE_KIND_RGBN;
        case picture_kind::rgb8: return RASTELLE_KIND_RGB8;
        case picture_kind::deep: return RASTELLE_KIND_DEEP;
    }
    // The switch has no default, so a compiler can warn when a new kind is not handled there. Only
    // a value outside the listed kinds gets this far.
    return RASTELLE_KIND_ILBM;
}

// 0 stands for "no such format", which `check_rows` turns into a refusal. The bottom-up flag
// changes the order of the rows, not their size, so it is masked off.
int64_t bytes_per_pixel(int format) {
    switch (format & ~RASTELLE_BOTTOM_UP) {
        case RASTELLE_RGB8:
        case RASTELLE_BGR8: return 3;
        case RASTELLE_RGBA8:
        case RASTELLE_BGRA8: return 4;
        case RASTELLE_INDEX8: return 1;
        default: return 0;
    }
}

// The checks a call to decode rows passes before anything is drawn.
int check_rows(const rastelle_picture& p, uint32_t frame, int format, uint32_t first_row, uint32_t row_count,
               const void* pixels, size_t stride) {
    // Has to come first: the checks that follow read the scan.
    if (const int status = readiness(p); status != RASTELLE_OK) return status;
    if (const int status = check_frame(p, frame); status != RASTELLE_OK) return status;
    const bitmap_header& header = p.scan->header;
    const int64_t bytes = bytes_per_pixel(format);
    if (bytes == 0 || (format & ~(RASTELLE_BOTTOM_UP | 0xFF)) != 0) {
        return refuse(p, RASTELLE_E_ARGUMENT, "no pixel format " + std::to_string(format));
    }
    // The same test as in rastelle_get_frame_palette, so a picture that hands out a palette also
    // accepts RASTELLE_INDEX8, and one that does not refuses both.
    if ((format & ~RASTELLE_BOTTOM_UP) == RASTELLE_INDEX8 && !indexed(header, !p.scan->changes.empty())) {
        return refuse(p, RASTELLE_E_ARGUMENT, "the picture's pixels are not palette indexes");
    }
    // Added in 64 bits: a first row of 4294967295 and a count of 2 would wrap to 1 in 32 bits and
    // pass. A count of 0 is accepted with a first row equal to the height.
    if (int64_t{first_row} + row_count > header.height) {
        return refuse(p, RASTELLE_E_ARGUMENT,
                      "rows [" + std::to_string(first_row) + ", " + std::to_string(int64_t{first_row} + row_count) +
                          ") asked of a picture of " + std::to_string(header.height) + " rows");
    }
    // Nothing will be written, so `pixels` may be NULL and the stride anything. rastelle_decode
    // uses this, passing a count of 0 to get just the checks above.
    if (row_count == 0 || header.width == 0) return RASTELLE_OK;
    if (pixels == nullptr) return refuse(p, RASTELLE_E_ARGUMENT, "pixels is NULL");
    // width <= 65535, so a row is below 2^18 bytes.
    const auto row = static_cast<size_t>(bytes * header.width);
    // A row of 320 pixels in RASTELLE_RGB8 takes 960 bytes, so a stride of 959 is refused and one
    // of 960 packs the rows without a gap.
    if (stride < row) {
        return refuse(p, RASTELLE_E_BUFFER,
                      "the stride of " + std::to_string(stride) + " bytes is smaller than a row (" +
                          std::to_string(row) + " bytes)");
    }
    // `sink_of` multiplies the stride by the row count less one in ptrdiff_t, and negates the
    // stride for bottom-up output. The bound keeps both in range: with a 32-bit ptrdiff_t, 1000
    // rows allow strides up to 2147483. `row_count` is not 0 here, so the division is defined.
    if (stride > static_cast<size_t>(std::numeric_limits<ptrdiff_t>::max()) / row_count) {
        return refuse(p, RASTELLE_E_BUFFER,
                      "the stride of " + std::to_string(stride) + " bytes is too large for " +
                          std::to_string(row_count) + " rows");
    }
    return RASTELLE_OK;
}


// The palette frame `frame` of a still picture shows: its own, or, where its colours cycle,
// the turned one, made in `turned`.
const palette_table& still_palette(const rastelle_picture& p, uint32_t frame, palette_table& turned) {
    // Frame 0 shows the colours as read and needs no work. The result refers either to the scan's
    // palette or to `turned`, so the caller must keep `turned` alive for as long as it uses the
    // result.
    if (!p.cycle || frame == 0) return p.scan->palette;
    cycle_palette(*p.cycle, p.scan->ranges, p.scan->header.half_brite, p.scan->palette, frame, turned);
    return turned;
}

// Shared by rastelle_decode and rastelle_decode_rows, both inside `answer`, so `p` is not NULL.
// Arguments are checked before anything is unpacked: a refused call leaves the picture's state and
// report as they were.
int decode_rows(rastelle_picture* p, uint32_t frame, int format, uint32_t first_row, uint32_t row_count,
                void* pixels, size_t stride) {
    if (const int status = check_rows(*p, frame, format, first_row, row_count, pixels, stride); status != RASTELLE_OK) {
        return status;
    }
    // Unpacked even when no pixel is asked for, so that its report and failures come as
    // for any picture.
    const int base = format & ~RASTELLE_BOTTOM_UP;
    // Only the formats with alpha make the unpacking keep a mask; the others spare its memory.
    const bool alpha = base == RASTELLE_RGBA8 || base == RASTELLE_BGRA8;
    if (const int status = unpack_picture(*p, alpha, first_row, row_count); status != RASTELLE_OK) return status;
    // A call for no rows ends the report, as rastelle_finish does.
    if (row_count == 0 || p->scan->header.width == 0) return end_report(*p);
    auto* const out = static_cast<uint8_t*>(pixels);
    // A colour cycle's frame is the picture drawn with the frame's palette.
    palette_table turned;
    // A pointer rather than a reference, because an animation's frame replaces it further down.
    const palette_table* palette = &still_palette(*p, frame, turned);
    // Read only after `unpack_picture`, which clears `by_rows` when the memory limit has no room
    // for the row index and a band. Animations never come this way, as the read leaves the flag
    // off for them.
    if (p->by_rows) {
        unpack_and_draw_rows(*p, *palette, format, first_row, row_count, out, static_cast<ptrdiff_t>(stride));
        return RASTELLE_OK;
    }
    // The mask's span is empty unless the picture was unpacked with its mask, for this call or an
    // earlier one.
    unpacked_rows rows{.planar = p->planar.bytes(), .mask = p->mask.bytes()};
    // Frame 0 is drawn straight from the first picture until another frame is asked for.
    // `start_frames` then gives `p->planar` over to the ring, so from that call on frame 0 has to
    // come from the ring as well.
    if (p->anim && (frame > 0 || p->state == picture_state::animating)) {
        if (const int status = start_frames(*p); status != RASTELLE_OK) return status;
        // Replaces the span taken above, which must not be used once the ring has started.
        rows.planar = p->ring.frame(frame, p->said);
        // A frame holds the number of its palette, not the palette itself, so frames can share
        // one.
        palette = &p->anim->palettes[p->anim->frames[frame].palette];
    }
    draw_rows(*p, rows, *palette, format, first_row, row_count, out, static_cast<ptrdiff_t>(stride));
    return RASTELLE_OK;
}

}  // namespace

extern "C" {

// Works outside `answer`, as there is no picture yet to carry a message, and so catches exceptions
// itself. NULL means that memory ran out; options it cannot read give a picture in the failed
// state, which the caller still has to destroy.
rastelle_picture* rastelle_create(const rastelle_options* options) {
    auto* p = new (std::nothrow) rastelle_picture;
    if (p == nullptr) return nullptr;
    p->options.struct_size = sizeof(rastelle_options);
    try {
        // Reserved before anything else can fail, so that later calls can report a lack of memory
        // without allocating.
        p->message.reserve(message_room);
        // The struct must reach at least to the end of `max_memory`; fields after it may be
        // missing.
        if (options != nullptr && options->struct_size < offsetof(rastelle_options, max_memory) + sizeof(uint64_t)) {
            // Options it cannot read: a picture that refuses every call and says why, where
            // a NULL could not.
            p->state = picture_state::failed;
            // The report keeps the reason for later calls, which find it through `readiness` and
            // `answer`. The message is set as well, so that rastelle_message can tell it before
            // any other call is made.
            p->said.status = RASTELLE_E_ARGUMENT;
            p->said.message = size_mistake("rastelle_options", options->struct_size, sizeof(rastelle_options));
            p->message.assign(p->said.message);
            return p;
        }
    } catch (...) {
        delete p;
        return nullptr;
    }
    // A caller built against an older header passes a shorter struct: the rest stays zero.
    if (options != nullptr) std::memcpy(&p->options, options, std::min<size_t>(options->struct_size, sizeof(rastelle_options)));
    // The copy brought in the caller's struct_size, perhaps a shorter one; the stored options are
    // a full struct again.
    p->options.struct_size = sizeof(rastelle_options);
    // 0 means no limit, which is how the decoding pipeline tests it.
    p->memory.limit = p->options.max_memory;
    p->said.record = (p->options.flags & RASTELLE_RECORD_EVENTS) != 0;
    return p;
}

int rastelle_read_memory(rastelle_picture* p, const void* data, size_t size) {
    return answer(p, [&]() -> int {
        // A picture is read once. After a failed read the first failure's status and reason come
        // back; after a good one the refusal leaves the state alone, and the picture can still be
        // decoded.
        if (p->state != picture_state::fresh) {
            const int status = readiness(*p);
            return status != RASTELLE_OK ? status : refuse(*p, RASTELLE_E_ARGUMENT, "the picture has been read already");
        }
        // NULL with a size of 0 goes on to `read_chunks` as an empty file.
        if (data == nullptr && size != 0) return refuse(*p, RASTELLE_E_ARGUMENT, "data is NULL");
        // Failed until it is done: a read that returns early or throws has failed.
        p->state = picture_state::failed;
        try {
            const std::span<const uint8_t> file(static_cast<const uint8_t*>(data), size);
            p->scan = read_chunks(file, p->said,
                                  {.max_pixels = p->options.max_pixels,
                                   .max_memory = p->options.max_memory,
                                   .too_large = p->options.too_large,
                                   .too_large_context = p->options.too_large_context});
            // The state is `failed` already and the report holds the reason, so returning the
            // status is enough.
            if (!p->scan) return p->said.status;
            // Comes before the choice of `by_rows` because it may rewrite the header's kind, width
            // and height, which that choice and every later call go by.
            if (p->scan->container != RASTELLE_CONTAINER_ANIM) find_display_box(*p->scan, p->said);
            if (p->scan->container == RASTELLE_CONTAINER_ANIM) {
                p->anim = index_animation(file, *p->scan, p->said);
                p->count = count_frames(*p->scan, *p->anim, p->options, p->memory);
            }
            // An animation's deltas change a whole frame, so its pictures are unpacked whole. For
            // the rest the header decides, and `unpack_picture` may still take the choice back.
            p->by_rows = !p->anim && unpacks_by_rows(p->scan->header);
            if ((p->options.flags & RASTELLE_CYCLE) != 0 && !p->anim) {
                // 0 leaves the library's own limit.
                cycle_limits limits;
                if (p->options.max_cycle_frames != 0) limits.frames = p->options.max_cycle_frames;
                if (p->options.max_cycle_seconds != 0) limits.seconds = p->options.max_cycle_seconds;
                // The plan may come out empty, for instance where there is nothing to turn; the
                // frame count then stays as it was and frame 0 is drawn with the picture's own
                // palette.
                p->cycle = plan_cycle(p->scan->ranges, range_registers(p->scan->header), limits, p->said);
                if (p->cycle) p->count.frames = p->cycle->count();
            }
            // Last, so that anything thrown above leaves the picture failed.
            p->state = picture_state::read;
            return RASTELLE_OK;
        } catch (...) {
            // A read cut short by an allocation that failed stays failed, as any failed
            // read does; later refusals say so in the status's own words.
            p->scan.reset();
            p->anim.reset();
            p->cycle.reset();
            p->said.status = RASTELLE_E_NOMEM;
            // Whatever the report said before the allocation failed would be the wrong reason for
            // later refusals. Emptied, it makes `answer` fall back on the status's words.
            p->said.message.clear();
            // Thrown on to `answer`, which sets this call's message and returns RASTELLE_E_NOMEM.
            throw;
        }
    });
}

int rastelle_get_info(const rastelle_picture* p, rastelle_info* info) {
    return answer(p, [&]() -> int {
        if (const int status = readiness(*p); status != RASTELLE_OK) return status;
        if (info == nullptr) return refuse(*p, RASTELLE_E_ARGUMENT, "info is NULL");
        // Callers with a shorter struct are served as long as it holds everything up to `frames`.
        if (info->struct_size < offsetof(rastelle_info, frames) + sizeof(uint32_t)) {
            return refuse(*p, RASTELLE_E_ARGUMENT, size_mistake("rastelle_info", info->struct_size, sizeof(rastelle_info)));
        }
        const chunk_scan& scan = *p->scan;
        const bitmap_header& h = scan.header;
        // Filled in full and zeroed first, then copied as far as the caller's struct goes, so no
        // field is written past its end.
        rastelle_info full{};
        full.struct_size = info->struct_size;
        // For a display box picture this is the size of the decoded picture: a DCTV picture is 1
        // or 2 rows lower than the stored one, its signature lines being left out. `planes` still
        // tells the planes in the file.
        full.width = static_cast<uint32_t>(h.width);
        full.height = static_cast<uint32_t>(h.height);
        full.planes = static_cast<uint32_t>(h.planes);
        full.kind = kind_code(h);
        full.container = scan.container;
        full.compression = static_cast<uint32_t>(h.compression);
        full.masking = static_cast<uint32_t>(h.masking);
        full.camg = scan.camg;
        const bool ham = ham_rule_of(h) != ham_rule::none;
        full.modes = (ham ? RASTELLE_MODE_HAM : 0u) | (h.half_brite ? RASTELLE_MODE_EHB : 0u) |
                     (scan.changes.empty() ? 0u : RASTELLE_MODE_LINE_PALETTES) |
                     (h.no_cmap ? RASTELLE_MODE_NO_CMAP : 0u) |
                     (h.box == display_box::hame ? RASTELLE_MODE_HAME : 0u) |
                     (h.box == display_box::dctv ? RASTELLE_MODE_DCTV : 0u);
        full.has_alpha = shows_through(h) ? 1 : 0;
        full.frames = static_cast<uint32_t>(p->count.frames);
        full.loop_frames = static_cast<uint32_t>(p->count.loop_frames);
        full.loop_frames_checked = p->count.loops_checked ? 1 : 0;
        full.transparent = static_cast<uint32_t>(h.transparent);
        full.x_aspect = static_cast<uint32_t>(h.x_aspect);
        full.y_aspect = static_cast<uint32_t>(h.y_aspect);
        full.cycles = static_cast<uint32_t>(scan.ranges.size());
        // At most max_text_chunks texts; DPI values are 16-bit.
        full.texts = static_cast<uint32_t>(scan.notes.texts.size());
        full.x_dpi = static_cast<uint32_t>(scan.notes.x_dpi);
        full.y_dpi = static_cast<uint32_t>(scan.notes.y_dpi);
        // A shorter struct gets the first fields; a longer one keeps its own bytes past the end of
        // this one. struct_size was copied into `full`, so the caller's value survives.
        std::memcpy(info, &full, std::min<size_t>(info->struct_size, sizeof full));
        return RASTELLE_OK;
    });
}

int rastelle_get_frame_info(const rastelle_picture* p, uint32_t frame, rastelle_frame_info* info) {
    return answer(p, [&]() -> int {
        if (const int status = readiness(*p); status != RASTELLE_OK) return status;
        if (info == nullptr) return refuse(*p, RASTELLE_E_ARGUMENT, "info is NULL");
        if (info->struct_size < offsetof(rastelle_frame_info, new_palette) + sizeof(uint32_t)) {
            return refuse(*p, RASTELLE_E_ARGUMENT,
                          size_mistake("rastelle_frame_info", info->struct_size, sizeof(rastelle_frame_info)));
        }
        if (const int status = check_frame(*p, frame); status != RASTELLE_OK) return status;
        // A still picture without a colour cycle takes neither branch below, and its only frame is
        // reported as zeros.
        rastelle_frame_info full{};
        full.struct_size = info->struct_size;
        if (p->anim) {
            const anim_frame& f = p->anim->frames[frame];
            full.method = static_cast<uint32_t>(f.delta.method);
            // Frame 0 and frames of method 0 report 0, whatever interleave is stored with them.
            full.interleave = frame == 0 || f.delta.method == 0 ? 0u : static_cast<uint32_t>(f.interleave);
            full.bits = f.delta.bits;
            full.reltime = static_cast<uint32_t>(f.reltime);
            full.new_palette = f.new_palette ? 1 : 0;
        } else if (p->cycle) {
            // A frame lasts from its rounded start to the next frame's.
            const cycle_frame& start = p->cycle->frames[frame];
            // `check_frame` keeps `frame` below the plan's count, so for the last frame this reads
            // one entry past it: the plan has to hold a closing entry that says when the last
            // frame ends.
            const cycle_frame& end = p->cycle->frames[frame + 1];
            // Differences of rounded starts add up without drift: starts at 0, 2 and 3 jiffies
            // give lengths of 2 and 1, together exactly 3. A length too great for the field is
            // held at its maximum.
            full.reltime = static_cast<uint32_t>(
                std::min<int64_t>(end.jiffy - start.jiffy, std::numeric_limits<uint32_t>::max()));
            full.microseconds = static_cast<uint64_t>(end.microsecond - start.microsecond);
            // Each frame after the first is drawn with a palette turned for it.
            full.new_palette = frame > 0 ? 1 : 0;
        }
        std::memcpy(info, &full, std::min<size_t>(info->struct_size, sizeof full));
        return RASTELLE_OK;
    });
}

int rastelle_get_frame_palette(const rastelle_picture* p, uint32_t frame, uint8_t rgb[256 * 3], uint32_t* count) {
    return answer(p, [&]() -> int {
        if (const int status = readiness(*p); status != RASTELLE_OK) return status;
        if (rgb == nullptr) return refuse(*p, RASTELLE_E_ARGUMENT, "rgb is NULL");
        if (count == nullptr) return refuse(*p, RASTELLE_E_ARGUMENT, "count is NULL");
        if (const int status = check_frame(*p, frame); status != RASTELLE_OK) return status;
        const chunk_scan& scan = *p->scan;
        const bitmap_header& h = scan.header;
        if (!indexed(h, !scan.changes.empty())) {
            return refuse(*p, RASTELLE_E_ARGUMENT, "the picture has no palette to give: its pixels are not palette indexes");
        }
        // Declared out here because `palette` may refer to it until the colours are copied.
        palette_table turned;
        const palette_table& palette =
            p->anim ? p->anim->palettes[p->anim->frames[frame].palette] : still_palette(*p, frame, turned);
        *count = h.kind == picture_kind::pbm ? 256u : 1u << h.planes;
        // All 256 entries are written whatever `count` says, so `rgb` must have room for 768
        // bytes. The count follows from the pixels, not from the colours in the file: 5 planes
        // give 32, and PBM gives 256.
        for (size_t i = 0; i < 256; ++i) {
            rgb[3 * i] = palette[i].red;
            rgb[3 * i + 1] = palette[i].green;
            rgb[3 * i + 2] = palette[i].blue;
        }
        return RASTELLE_OK;
    });
}

// The frame call has its own `answer`, so nothing needs guarding here.
int rastelle_get_palette(const rastelle_picture* p, uint8_t rgb[256 * 3], uint32_t* count) {
    return rastelle_get_frame_palette(p, 0, rgb, count);
}

int rastelle_decode(rastelle_picture* p, uint32_t frame, rastelle_format format, void* pixels, size_t stride,
                    size_t size) {
    return answer(p, [&]() -> int {
        // With a count of 0 this checks the state, frame and format but not the buffer. The format
        // must be known before a row's size is worked out below; `decode_rows` checks `pixels` and
        // the stride's upper bound later.
        if (const int status = check_rows(*p, frame, format, 0, 0, pixels, stride); status != RASTELLE_OK) {
            return status;
        }
        const bitmap_header& h = p->scan->header;
        // An empty picture needs no buffer. Past this test a row has at least 1 byte, and the
        // stride is at least a row, so the division below never has a zero divisor.
        if (h.height > 0 && h.width > 0) {
            // The last row needs only its pixels, not a whole stride. Divided, not
            // multiplied, so that nothing wraps.
            const auto row = static_cast<size_t>(bytes_per_pixel(format) * h.width);
            const auto rows = static_cast<size_t>(h.height);
            if (stride < row) {
                return refuse(*p, RASTELLE_E_BUFFER,
                              "the stride of " + std::to_string(stride) + " bytes is smaller than a row (" +
                                  std::to_string(row) + " bytes)");
            }
            // Four rows of 960 bytes at a stride of 1000 need 960 + 3 * 1000 = 3960 bytes. With
            // 3960, (3960 - 960) / 1000 is 3 and passes; with 3959 it is 2 and is refused. Testing
            // `size < row` first keeps the subtraction from wrapping.
            if (size < row || (size - row) / stride < rows - 1) {
                return refuse(*p, RASTELLE_E_BUFFER,
                              "the pixel buffer of " + std::to_string(size) + " bytes is too small for " +
                                  std::to_string(rows) + " rows of " + std::to_string(row) + " bytes, " +
                                  std::to_string(stride) + " apart");
            }
        }
        // Asking for the full height at once lets `prepare_bands` unpack as it goes where the data
        // allows, even without RASTELLE_IN_ORDER.
        return decode_rows(p, frame, format, 0, static_cast<uint32_t>(h.height), pixels, stride);
    });
}

// `pixels` is where this band's output begins, not the whole picture's. No buffer size is passed,
// so the caller must provide `row_count - 1` strides and one row more; with RASTELLE_BOTTOM_UP the
// first row asked for lands at the far end.
int rastelle_decode_rows(rastelle_picture* p, uint32_t frame, rastelle_format format, uint32_t first_row,
                         uint32_t row_count, void* pixels, size_t stride) {
    return answer(p, [&] { return decode_rows(p, frame, format, first_row, row_count, pixels, stride); });
}

// A picture not decoded yet is indexed or unpacked here, so this can fail for lack of memory as a
// decode can, and the report may grow. One being unpacked in order has its remaining rows walked
// without being drawn.
int rastelle_finish(rastelle_picture* p) {
    return answer(p, [&]() -> int {
        if (const int status = readiness(*p); status != RASTELLE_OK) return status;
        return end_report(*p);
    });
}

int rastelle_get_cycle(const rastelle_picture* p, uint32_t index, rastelle_cycle* cycle) {
    return answer(p, [&]() -> int {
        if (const int status = readiness(*p); status != RASTELLE_OK) return status;
        if (cycle == nullptr) return refuse(*p, RASTELLE_E_ARGUMENT, "cycle is NULL");
        // The whole struct is required, unlike in rastelle_get_info, which fills a shorter one as
        // far as it goes.
        if (cycle->struct_size < sizeof(rastelle_cycle)) {
            return refuse(*p, RASTELLE_E_ARGUMENT,
                          size_mistake("rastelle_cycle", cycle->struct_size, sizeof(rastelle_cycle)));
        }
        const std::vector<colour_range>& ranges = p->scan->ranges;
        if (index >= ranges.size()) {
            return refuse(*p, RASTELLE_E_ARGUMENT,
                          "no colour range " + std::to_string(index) + " in a picture of " +
                              std::to_string(ranges.size()) +
                              (ranges.size() == 1 ? " colour range" : " colour ranges"));
        }
        const colour_range& range = ranges[index];
        rastelle_cycle full{};
        full.struct_size = cycle->struct_size;
        const char* chunk = range.chunk == range_chunk::crng   ? "CRNG"
                            : range.chunk == range_chunk::ccrt ? "CCRT"
                                                               : "DRNG";
        // Four letters, without the literal's terminating zero.
        std::memcpy(full.chunk, chunk, 4);
        full.low = static_cast<uint32_t>(range.low);
        full.high = static_cast<uint32_t>(range.high);
        full.active = range.active ? 1 : 0;
        full.reverse = range.reverse ? 1 : 0;
        full.moves = range.moves ? 1 : 0;
        const step_speed speed = speed_of(range);
        full.steps_numerator = speed.numerator;
        full.steps_denominator = speed.denominator;
        // CCRT ranges have their rate reported as 0; their timing is in the step fields.
        full.rate = range.chunk == range_chunk::ccrt ? 0u : static_cast<uint32_t>(range.rate);
        full.step_microseconds = static_cast<uint64_t>(range.step_microseconds);
        // A ring holds at most 256 slots: one a register or a cell number.
        full.cell_count = static_cast<uint32_t>(range.ring.size());
        for (size_t i = 0; i < range.ring.size(); ++i) {
            const ring_slot& slot = range.ring[i];
            rastelle_cycle_cell& cell = full.cells[i];
            cell.kind = static_cast<uint8_t>(slot.is_register ? RASTELLE_CELL_REGISTER : RASTELLE_CELL_COLOUR);
            cell.cell = slot.cell;
            cell.index = slot.index;
            // A register's `rgb` stays zero from the initialisation; only a slot with a colour of
            // its own fills it.
            if (!slot.is_register) {
                cell.rgb[0] = slot.colour.red;
                cell.rgb[1] = slot.colour.green;
                cell.rgb[2] = slot.colour.blue;
            }
        }
        std::memcpy(cycle, &full, std::min<size_t>(cycle->struct_size, sizeof full));
        return RASTELLE_OK;
    });
}

// Hands out a pointer into the picture's scan, not a copy. It holds until rastelle_destroy, since
// a picture that has been read is never read again.
int rastelle_get_text(const rastelle_picture* p, uint32_t index, rastelle_text* text) {
    return answer(p, [&]() -> int {
        if (const int status = readiness(*p); status != RASTELLE_OK) return status;
        if (text == nullptr) return refuse(*p, RASTELLE_E_ARGUMENT, "text is NULL");
        if (text->struct_size < sizeof(rastelle_text)) {
            return refuse(*p, RASTELLE_E_ARGUMENT,
                          size_mistake("rastelle_text", text->struct_size, sizeof(rastelle_text)));
        }
        const std::vector<text_chunk>& texts = p->scan->notes.texts;
        if (index >= texts.size()) {
            return refuse(*p, RASTELLE_E_ARGUMENT,
                          "no text " + std::to_string(index) + " in a picture of " + std::to_string(texts.size()) +
                              (texts.size() == 1 ? " text" : " texts"));
        }
        const text_chunk& chunk = texts[index];
        rastelle_text full{};
        full.struct_size = text->struct_size;
        std::memcpy(full.chunk, chunk.id.data(), std::min<size_t>(chunk.id.size(), sizeof full.chunk));
        full.text = reinterpret_cast<const char*>(chunk.text.data());
        // Callers should go by this length: no terminating zero is added here.
        full.size = chunk.text.size();
        std::memcpy(text, &full, std::min<size_t>(text->struct_size, sizeof full));
        return RASTELLE_OK;
    });
}

// Needs no picture, and gives 0 for a format it does not know.
size_t rastelle_format_bytes(rastelle_format format) {
    return static_cast<size_t>(bytes_per_pixel(static_cast<int>(format) & ~RASTELLE_BOTTOM_UP));
}

// The text belongs to the picture and changes with the next call that goes through `answer`, the
// const getters included, so a caller who wants to keep it must copy it first.
const char* rastelle_message(const rastelle_picture* p) { return p == nullptr ? "" : p->message.c_str(); }

size_t rastelle_warning_count(const rastelle_picture* p) { return p == nullptr ? 0 : p->said.warnings.size(); }

// Points into the report: a later decode or rastelle_finish may add warnings and move the strings.
const char* rastelle_warning_at(const rastelle_picture* p, size_t i) {
    if (p == nullptr || i >= p->said.warnings.size()) return nullptr;
    return p->said.warnings[i].c_str();
}

// -1 marks an index out of range or a NULL picture.
int rastelle_warning_kind(const rastelle_picture* p, size_t i) {
    if (p == nullptr || i >= p->said.warning_kinds.size()) return -1;
    return p->said.warning_kinds[i];
}

size_t rastelle_event_count(const rastelle_picture* p) { return p == nullptr ? 0 : p->said.events.size(); }

// Like a warning's text, the event lies in a vector that later decoding may grow, so the pointer
// should not be kept across such calls.
const rastelle_event* rastelle_event_at(const rastelle_picture* p, size_t i) {
    if (p == nullptr || i >= p->said.events.size()) return nullptr;
    return &p->said.events[i];
}

// NULL is allowed, as `delete` ignores it. Texts, messages, warnings and events handed out by the
// picture end with it.
void rastelle_destroy(rastelle_picture* p) { delete p; }

// Returns string literals, valid for the whole run and never NULL; a number it does not know gets
// words too, so `answer` can copy the result unchecked.
const char* rastelle_status_text(int status) {
    switch (status) {
        case RASTELLE_OK: return "ok";
        case RASTELLE_E_ARGUMENT: return "invalid argument";
        case RASTELLE_E_NOT_IFF: return "not an IFF file";
        case RASTELLE_E_TRUNCATED: return "the file ends before its pixel data";
        case RASTELLE_E_CHUNK_SIZE: return "a chunk size is out of range";
        case RASTELLE_E_COMPRESSION: return "unknown compression";
        case RASTELLE_E_UNSUPPORTED: return "pixels of a kind not supported";
        case RASTELLE_E_TOO_LARGE: return "picture too large";
        case RASTELLE_E_LIMIT: return "picture over the caller's limits";
        case RASTELLE_E_NOMEM: return "not enough memory";
        case RASTELLE_E_BUFFER: return "pixel buffer too small";
        case RASTELLE_E_FRAME: return "no such frame";
        case RASTELLE_E_PALETTE_ONLY: return "a colour map without a picture";
        default: return "unknown status";
    }
}

const char* rastelle_version(void) {
    return RASTELLE_VERSION_TEXT(RASTELLE_VERSION_MAJOR, RASTELLE_VERSION_MINOR, RASTELLE_VERSION_PATCH);
}

}  // extern "C"
