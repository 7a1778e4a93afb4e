// The BODY unpacked: plain and ByteRun1 streams walked once for their report and where
// each row starts, then unpacked a band of rows (or the whole picture) at a time.
#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "iff/ilbm.h"
#include "iff/own_formats.h"

namespace rastelle {

namespace {

// A resume point for rows the stream never reaches: they are all zeros.
constexpr int64_t no_data = std::numeric_limits<int64_t>::max();

// How the stream of unpacked bytes lays over the picture. The BODY is one stream of rows;
// with a mask plane each row's plane rows are followed by a mask row, which goes to the
// mask or is dropped, so that the planar data holds exactly the picture planes.
struct stream_shape {
    int64_t total = 0;       // stream bytes that fill the picture; any more are dropped
    int64_t rows = 0;        // stream rows
    int64_t row = 0;         // stream bytes of a row (the last row takes any remainder)
    int64_t plane_part = 0;  // of them, picture bytes; the rest is the mask row
    bool masked = false;

    // Picture bytes, and mask bytes, in the stream before position s.
    int64_t planar_before(int64_t s) const {
        return masked ? s / row * plane_part + std::min(s % row, plane_part) : s;
    }
    int64_t mask_before(int64_t s) const { return masked ? s - planar_before(s) : 0; }
    int64_t row_start(int64_t y) const { return y >= rows ? total : y * row; }
};

stream_shape shape_of(const bitmap_header& header) {
    stream_shape shape;
    // Only interleaved pictures carry mask rows.
    if (header.masking == 1 && header.kind == picture_kind::ilbm) {
        const int64_t e = needed(header.width);
        shape.masked = true;
        shape.rows = header.height;
        shape.plane_part = header.planes * e;
        shape.row = shape.plane_part + e;
        shape.total = header.height * shape.row;
    } else {
        // ACBM's whole planes are one row of the stream.
        shape.rows = header.kind == picture_kind::acbm ? std::min<int64_t>(header.height, 1) : header.height;
        shape.total = header.pic_bytes;
        shape.row = shape.rows > 0 ? shape.total / shape.rows : 0;
        shape.plane_part = shape.row;
    }
    return shape;
}

// One ByteRun1 run as the rules read it at control byte `at`: its stream bytes, and
// whether it copies them from `from` or repeats `value`. A stream that has ended gives
// `stop` with the event it ends on (none when the data just ran out).
struct run {
    enum class kind { copy, repeat, zeros, stop } what = kind::stop;
    int64_t length = 0;  // stream bytes
    int64_t from = 0;    // a copy's first BODY byte
    uint8_t value = 0;
    int64_t next = 0;    // the next control byte
    uint32_t event = 0;  // with stop: RASTELLE_EVENT_EXIT_SIZE, _END_BYTE or 0
    int64_t event_at = 0;
};

inline run read_run(std::span<const uint8_t> body, int64_t body_size, int64_t at) {
    const int64_t held = std::ssize(body);
    if (at >= body_size) return {};
    if (at >= held) {
        // The file ended inside the BODY: the rest reads as zeros, that is one-byte
        // literal runs of zero, two stream bytes each, and an odd last byte a last
        // control byte.
        const int64_t rest = body_size - at;
        return {.what = run::kind::zeros, .length = rest / 2, .next = body_size,
                .event = rest % 2 == 1 ? uint32_t{RASTELLE_EVENT_EXIT_SIZE} : 0u, .event_at = body_size};
    }
    const int c = body[static_cast<size_t>(at)];
    const int64_t i = at + 1;
    if (i >= body_size) return {.event = RASTELLE_EVENT_EXIT_SIZE, .event_at = i};
    if (c < 128) {
        // A run reaching past the BODY copies what is there.
        return {.what = run::kind::copy, .length = std::min<int64_t>(c + 1, body_size - i), .from = i,
                .next = i + c + 1};
    }
    if (c == 128) return {.event = RASTELLE_EVENT_END_BYTE, .event_at = i};
    return {.what = run::kind::repeat, .length = 257 - c, .value = i < held ? body[static_cast<size_t>(i)] : uint8_t{0},
            .next = i + 1};
}

// Where a window of the stream goes: stream bytes [from, to) into the picture bytes
// and mask bytes that start at `planar` and `mask` (mask bytes dropped when it is empty).
struct window {
    const stream_shape& shape;
    int64_t from = 0;
    int64_t to = 0;
    uint8_t* planar = nullptr;
    uint8_t* mask = nullptr;
    int64_t planar_base = 0;  // shape.planar_before(from)
    int64_t mask_base = 0;

    // Hands each stretch of stream bytes [s, s + n) (inside the window) that lands in the
    // picture or a kept mask to op(destination, count, offset in the n).
    template <typename Op>
    void place(int64_t s, int64_t n, Op op) const {
        if (!shape.masked) {
            op(planar + (s - from), n, int64_t{0});
            return;
        }
        for (int64_t done = 0; done < n;) {
            const int64_t at = s + done;
            const int64_t in_row = at % shape.row;
            if (in_row < shape.plane_part) {
                const int64_t k = std::min(n - done, shape.plane_part - in_row);
                op(planar + (shape.planar_before(at) - planar_base), k, done);
                done += k;
            } else {
                const int64_t k = std::min(n - done, shape.row - in_row);
                if (mask != nullptr) op(mask + (shape.mask_before(at) - mask_base), k, done);
                done += k;
            }
        }
    }
    void zero(int64_t s, int64_t n) const {
        if (n > 0) place(s, n, [](uint8_t* d, int64_t k, int64_t) { std::memset(d, 0, static_cast<size_t>(k)); });
    }
};

// Copies BODY bytes [src, src + n) to stream bytes [s, s + n) of the window; those past
// the file's end read as zero.
void copy_bytes(const window& out, std::span<const uint8_t> body, int64_t src, int64_t s, int64_t n) {
    const int64_t held = std::clamp<int64_t>(std::ssize(body) - src, 0, n);
    if (held > 0) {
        const uint8_t* from = body.data() + src;
        out.place(s, held, [from](uint8_t* d, int64_t k, int64_t offset) {
            std::memcpy(d, from + offset, static_cast<size_t>(k));
        });
    }
    out.zero(s + held, n - held);
}

// Rows whose resume points an unpack in order notes as it passes their starts: rows
// [next, end) of `rows`.
struct row_marks {
    std::span<resume_point> rows;
    int64_t next = 0;
    int64_t end = 0;
};

// Stream bytes [out.from, out.to) of a ByteRun1 stream, starting from the run at `start`.
// Whatever the stream does not reach is zero. Gives where stream byte out.to lies: the run
// holding it and how much of that run comes before it (or, once the stream has stopped,
// the control byte it stopped at, which the rows after start with as well), and notes the
// resume points of the rows `marks` names as it passes them.
resume_point unpack_runs(std::span<const uint8_t> body, int64_t body_size, resume_point start, const window& out,
                         row_marks marks = {}) {
    int64_t done = out.from;  // stream bytes before it are written
    resume_point end{.at = no_data};
    const stream_shape& shape = out.shape;
    // Where the next row to note starts; the block loop below stops short of it.
    const auto boundary_of = [&] {
        return marks.next < marks.end ? shape.row_start(marks.next) : std::numeric_limits<int64_t>::max() - 256;
    };
    int64_t boundary = boundary_of();
    // The rows that start inside the run of `n` stream bytes at control byte `at`, stream byte `s`.
    const auto mark = [&](int64_t at, int64_t s, int64_t n) {
        while (marks.next < marks.end && shape.row_start(marks.next) < s + n) {
            marks.rows[static_cast<size_t>(marks.next)] = {at, shape.row_start(marks.next) - s};
            ++marks.next;
        }
        boundary = boundary_of();
    };
    if (start.at != no_data) {
        const int64_t held = std::ssize(body);
        int64_t i = start.at;
        int64_t s = out.from - start.skip;  // where the run at i starts in the stream
        while (s < out.to) {
            // Most runs lie far inside the file's bytes and the window: those are copied or
            // filled in 16-byte blocks, up to 15 bytes past the run on both sides (the bytes
            // past it are rewritten by the runs after it, or cleared when the stream stops).
            // A run is at most 128 bytes, from at most 129 BODY bytes.
            if (!out.shape.masked && s >= out.from) {
                uint8_t* const planar = out.planar - out.from;
                const uint8_t* const data = body.data();
                // Held in registers: the stores below may alias anything, so the window's
                // own fields would be read again after each.
                const int64_t stop = std::min(out.to - 144, boundary - 128);
                while (i + 146 <= held && s < stop) {
                    const int c = data[i];
                    uint8_t* dst = planar + s;
                    if (c < 128) {
                        const uint8_t* src = data + i + 1;
                        for (int k = 0; k <= c; k += 16) std::memcpy(dst + k, src + k, 16);
                        s += c + 1;
                        i += c + 2;
                    } else if (c > 128) {
                        // Eight copies of the byte, stored twice a block.
                        const uint64_t fill = data[i + 1] * uint64_t{0x0101010101010101};
                        for (int k = 0; k < 257 - c; k += 16) {
                            std::memcpy(dst + k, &fill, 8);
                            std::memcpy(dst + k + 8, &fill, 8);
                        }
                        s += 257 - c;
                        i += 2;
                    } else {
                        break;
                    }
                }
                done = s;
                if (s >= out.to) break;
            }
            // Fast path for a run that lies wholly in the file's bytes and in the window,
            // without mask rows: copy or fill in fixed 16-byte blocks where the slack allows
            // (the bytes past the run are rewritten by the runs after it, or cleared when the
            // stream stops).
            if (!out.shape.masked && s >= out.from && i + 1 < body_size && i + 1 < held) {
                const int c = body[static_cast<size_t>(i)];
                const int64_t n = c < 128 ? c + 1 : 257 - c;
                const int64_t in = c < 128 ? n : 1;
                if (c != 128 && i + 1 + in <= held && i + 1 + in <= body_size && s + n <= out.to) {
                    mark(i, s, n);
                    uint8_t* dst = out.planar + (s - out.from);
                    const uint8_t* src = body.data() + i + 1;
                    const bool slack = out.to - s >= 16 && (c > 128 || held - (i + 1) >= 16);
                    if (n <= 16 && slack) {
                        if (c < 128) {
                            std::memcpy(dst, src, 16);
                        } else {
                            std::memset(dst, *src, 16);
                        }
                    } else if (c < 128) {
                        std::memcpy(dst, src, static_cast<size_t>(n));
                    } else {
                        std::memset(dst, *src, static_cast<size_t>(n));
                    }
                    s += n;
                    done = s;
                    i += 1 + in;
                    continue;
                }
            }
            const run r = read_run(body, body_size, i);
            if (r.what == run::kind::stop) break;
            mark(i, s, r.length);
            end = {i, out.to - s};
            // The part of the run inside the window.
            const int64_t a = std::max(s, out.from);
            const int64_t b = std::min(s + r.length, out.to);
            if (a < b) {
                if (r.what == run::kind::copy) {
                    copy_bytes(out, body, r.from + (a - s), a, b - a);
                } else if (r.what == run::kind::repeat) {
                    const uint8_t value = r.value;
                    out.place(a, b - a, [value](uint8_t* d, int64_t k, int64_t) {
                        std::memset(d, value, static_cast<size_t>(k));
                    });
                } else {
                    out.zero(a, b - a);
                }
                done = b;
            }
            s += r.length;
            i = r.next;
        }
        // The stream stopped, or reached out.to at a run's start, or inside the last run read.
        if (s <= out.to) end = {i, out.to - s};
    }
    out.zero(done, out.to - done);
    return end;
}

// Stream bytes [out.from, out.to) of a plain BODY: the stream is the BODY itself.
void unpack_plain(std::span<const uint8_t> body, int64_t body_size, const window& out) {
    const int64_t end = std::clamp<int64_t>(body_size, out.from, out.to);
    copy_bytes(out, body, out.from, out.from, end - out.from);
    out.zero(end, out.to - end);
}

// Missing picture data shows black: say so, as the picture looks finished otherwise.
// `written` counts only bytes that came from the file, not zeros standing for the rest.
void warn_if_short(int64_t written, int64_t pic_bytes, report& said) {
    if (written >= pic_bytes) return;
    warn(said, "the unpacked data filled " + std::to_string(written) + " of the " +
         std::to_string(pic_bytes) + " bytes the picture needs", RASTELLE_WARNING_TRUNCATED);
}

void walk_runs(std::span<const uint8_t> body, int64_t body_size, const bitmap_header& header,
               std::span<resume_point> rows, int64_t row, resume_point from, report& said);

// Walks a plain or ByteRun1 stream without unpacking it: the report, and the run where
// each stream row starts.
void index_stream(std::span<const uint8_t> body, int64_t body_size, const bitmap_header& header,
                  std::vector<resume_point>& rows, report& said) {
    const stream_shape shape = shape_of(header);
    rows.assign(static_cast<size_t>(shape.rows), resume_point{.at = no_data});
    if (header.compression == 0) {
        note(said, RASTELLE_EVENT_NOT_COMPRESSED);
        for (int64_t y = 0; y < shape.rows; ++y) rows[static_cast<size_t>(y)] = {0, shape.row_start(y)};
        const int64_t end = std::clamp<int64_t>(body_size, 0, shape.total);
        const int64_t held = std::clamp<int64_t>(std::ssize(body), 0, end);
        warn_if_short(shape.planar_before(held), header.pic_bytes, said);
        return;
    }
    note(said, RASTELLE_EVENT_DECOMPRESSING);
    walk_runs(body, body_size, header, rows, 0, {0, 0}, said);
}

// The walk of a ByteRun1 stream from row `row` on, whose first byte lies `from.skip` bytes
// into the run at `from.at`: the resume points of the rows from there, and the report's end.
void walk_runs(std::span<const uint8_t> body, int64_t body_size, const bitmap_header& header,
               std::span<resume_point> rows, int64_t row, resume_point from, report& said) {
    const stream_shape shape = shape_of(header);
    const int64_t held = std::ssize(body);
    int64_t s = shape.row_start(row) - from.skip;  // stream bytes so far, up to shape.total
    int64_t filled = 0;  // picture bytes of them that stand for bytes the file lacks
    int64_t next_row = row;
    int64_t boundary = shape.row_start(row);  // where the next row starts
    int64_t i = from.at;
    while (true) {
        // Most runs lie in the file's bytes and end before the next row starts: they only
        // move the positions on. (A run is at most 128 bytes, from at most 129 BODY bytes.)
        // Each step depends on the last, so the kinds of run are told apart by selects
        // rather than branches a mix of runs would mispredict.
        const uint8_t* const data = body.data();
        while (i <= held - 130 && s + 128 < boundary) {
            const int64_t c = data[i];
            if (c == 128) break;
            const bool copy = c < 128;
            s += copy ? c + 1 : 257 - c;
            i += copy ? c + 2 : 2;
        }
        const run r = read_run(body, body_size, i);
        if (r.what == run::kind::stop) {
            if (r.event != 0) note(said, r.event, {r.event_at, body_size});
            break;
        }
        const int64_t n = std::min(r.length, shape.total - s);
        // Every row that starts inside this run resumes at it.
        while (next_row < shape.rows && shape.row_start(next_row) < s + n) {
            rows[static_cast<size_t>(next_row)] = {i, shape.row_start(next_row) - s};
            ++next_row;
        }
        boundary = shape.row_start(next_row);
        if (r.what == run::kind::zeros) {
            filled += shape.planar_before(s + n) - shape.planar_before(s);
        } else if (r.what == run::kind::copy && r.from + n > held) {
            const int64_t from_file = std::clamp<int64_t>(held - r.from, 0, n);
            filled += shape.planar_before(s + n) - shape.planar_before(s + from_file);
        }
        s += n;
        if (r.what == run::kind::zeros) {
            if (r.event != 0) note(said, r.event, {r.event_at, body_size});
            break;
        }
        i = r.next;
    }
    const int64_t written = shape.planar_before(s);
    note(said, RASTELLE_EVENT_UNPACKED, {written, header.pic_bytes});
    warn_if_short(written - filled, header.pic_bytes, said);
}

// The window of stream rows [first, last), their planar and mask bytes at the starts of
// `planar` and `mask`.
window rows_window(const stream_shape& shape, int64_t first, int64_t last, std::span<uint8_t> planar,
                   std::span<uint8_t> mask) {
    const int64_t from = shape.row_start(first);
    return {.shape = shape,
            .from = from,
            .to = shape.row_start(last),
            .planar = planar.data(),
            .mask = mask.empty() ? nullptr : mask.data(),
            .planar_base = shape.planar_before(from),
            .mask_base = shape.mask_before(from)};
}

// Stream rows [first, last) into planar and mask bytes.
void unpack_stream_rows(std::span<const uint8_t> body, int64_t body_size, const bitmap_header& header,
                        std::span<const resume_point> rows, int64_t first, int64_t last,
                        std::span<uint8_t> planar, std::span<uint8_t> mask) {
    const stream_shape shape = shape_of(header);
    if (first >= last) return;
    const window out = rows_window(shape, first, last, planar, mask);
    if (header.compression == 0) {
        unpack_plain(body, body_size, out);
    } else {
        unpack_runs(body, body_size, rows[static_cast<size_t>(first)], out);
    }
}

// True colour: RGBN and RGB8 with compression 4, DEEP with its own methods.
bool index_true_colour(std::span<const uint8_t> body, int64_t body_size, const bitmap_header& header,
                       const deep_layout& deep, std::vector<resume_point>& rows, report& said) {
    std::optional<int64_t> written;
    if (header.kind == picture_kind::deep) {
        written = index_deep(body, body_size, header, deep, rows, said);
    } else if (header.compression == 4) {
        note(said, RASTELLE_EVENT_DECOMPRESSING);
        written = index_rgbn(body, body_size, header, rows);
    } else {
        fail(said, RASTELLE_E_COMPRESSION, "unknown compression " + std::to_string(header.compression));
    }
    if (!written) return false;
    if (header.compression != 0) note(said, RASTELLE_EVENT_UNPACKED, {*written, header.pic_bytes});
    warn_if_short(*written, header.pic_bytes, said);
    return true;
}

bool plain_or_runs(const bitmap_header& header) { return header.compression == 0 || header.compression == 1; }

}  // namespace

void warn_short(int64_t given, int64_t needed, report& said) { warn_if_short(given, needed, said); }

bool unpacks_by_rows(const bitmap_header& header) {
    // RGFX and CD-i pictures are decoded whole by readers of their own. True colour kinds
    // refuse a compression they do not know when they are indexed.
    if (header.own.format != own_format::none) return false;
    // HAM-E and DCTV pictures are decoded whole from the palette picture the box read.
    if (header.box != display_box::none) return false;
    return true_colour(header.kind) ||
           ((header.kind == picture_kind::ilbm || header.kind == picture_kind::pbm) && plain_or_runs(header));
}

int64_t unpacked_row_bytes(const bitmap_header& header) {
    return header.height > 0 ? header.pic_bytes / header.height : 0;
}

int64_t unpacked_mask_row_bytes(const bitmap_header& header) {
    return header.height > 0 ? mask_bytes(header) / header.height : 0;
}

bool index_body(std::span<const uint8_t> body, int64_t body_size, const bitmap_header& header,
                const deep_layout& deep, std::vector<resume_point>& rows, report& said) {
    if (true_colour(header.kind)) return index_true_colour(body, body_size, header, deep, rows, said);
    index_stream(body, body_size, header, rows, said);
    return true;
}

void unpack_body_rows(std::span<const uint8_t> body, int64_t body_size, const bitmap_header& header,
                      const deep_layout& deep, std::span<const resume_point> rows, int64_t first, int64_t count,
                      std::span<uint8_t> planar, std::span<uint8_t> mask) {
    if (header.kind == picture_kind::deep) {
        unpack_deep_rows(body, body_size, header, deep, rows, first, count, planar, mask);
    } else if (true_colour(header.kind)) {
        unpack_rgbn_rows(body, body_size, header, rows, first, count, planar, mask);
    } else {
        unpack_stream_rows(body, body_size, header, rows, first, first + count, planar, mask);
    }
}

bool unpacks_in_order(const bitmap_header& header, std::span<const uint8_t> body, int64_t body_size) {
    // A BODY the file cuts short is walked first: the report counts the bytes that stand
    // for the missing ones, which only the walk follows.
    return (header.kind == picture_kind::ilbm || header.kind == picture_kind::pbm) && header.compression == 1 &&
           std::ssize(body) >= body_size;
}

void start_in_order(const bitmap_header& header, std::vector<resume_point>& rows, report& said) {
    rows.assign(static_cast<size_t>(shape_of(header).rows), resume_point{.at = no_data});
    if (!rows.empty()) rows[0] = {0, 0};
    note(said, RASTELLE_EVENT_DECOMPRESSING);
}

resume_point unpack_rows_in_order(std::span<const uint8_t> body, int64_t body_size, const bitmap_header& header,
                                  std::span<resume_point> rows, int64_t first, int64_t count,
                                  std::span<uint8_t> planar, std::span<uint8_t> mask) {
    const stream_shape shape = shape_of(header);
    const window out = rows_window(shape, first, first + count, planar, mask);
    // Every row the band passes is noted, so that bands asked later in any order start
    // where they should.
    const resume_point next = unpack_runs(body, body_size, rows[static_cast<size_t>(first)], out,
                                          {.rows = rows, .next = first + 1, .end = first + count});
    if (first + count < std::ssize(rows)) rows[static_cast<size_t>(first + count)] = next;
    return next;
}

void finish_in_order(std::span<const uint8_t> body, int64_t body_size, const bitmap_header& header,
                     std::span<resume_point> rows, int64_t row, resume_point at, report& said) {
    walk_runs(body, body_size, header, rows, row, at, said);
}

bool unpack_body(std::span<const uint8_t> body, int64_t body_size, const bitmap_header& header,
                 std::span<uint8_t> planar, report& said, std::span<uint8_t> mask, const deep_layout& deep) {
    if (header.own.format == own_format::rgfx) return unpack_rgfx(body, body_size, header, planar, mask, said);
    if (header.own.format == own_format::cdi) return unpack_cdi(body, body_size, header, planar, mask, said);
    if (header.own.format == own_format::maya) return unpack_maya(body, body_size, header, planar, mask, said);
    std::vector<resume_point> rows;
    if (unpacks_by_rows(header)) {
        // The whole picture is one band of every row.
        if (!index_body(body, body_size, header, deep, rows, said)) return false;
        unpack_body_rows(body, body_size, header, deep, rows, 0, header.height, planar, mask);
        return true;
    }
    // Vertical runs hold whole planes, which only interleaved pictures have.
    const bool vertical = header.compression == 2 && header.kind == picture_kind::ilbm;
    if (!plain_or_runs(header) && !vertical) {
        return fail(said, RASTELLE_E_COMPRESSION, "unknown compression " + std::to_string(header.compression));
    }
    if (vertical) {
        note(said, RASTELLE_EVENT_DECOMPRESSING);
        const int64_t written = unpack_vdat(body, body_size, header, planar, said, mask);
        note(said, RASTELLE_EVENT_UNPACKED, {written, header.pic_bytes});
        warn_if_short(written, header.pic_bytes, said);
        return true;
    }
    // ACBM: its whole planes are one stream row.
    index_stream(body, body_size, header, rows, said);
    unpack_stream_rows(body, body_size, header, rows, 0, shape_of(header).rows, planar, mask);
    return true;
}

}  // namespace rastelle
