#include <algorithm>
#include <cstring>
#include <string>

#include "iff/ilbm.h"

namespace {

// Where unpacked bytes go. The BODY is one stream of rows; with a mask plane each
// row's plane rows are followed by a mask row, which goes to the mask buffer or is
// dropped, so that the planar buffer holds exactly the picture planes.
struct planar_writer {
    std::span<uint8_t> planar;
    std::span<uint8_t> mask;  // where mask rows go, when they are kept
    int64_t mask_written = 0;
    int64_t row_bytes = 0;   // picture bytes of one stream row
    int64_t mask_bytes = 0;  // dropped bytes after them
    int64_t in_row = 0;      // position within the current stream row
    int64_t written = 0;     // planar bytes written so far
    int64_t filled = 0;      // of them, zeros standing for bytes the file lacks
    int64_t left = 0;        // stream bytes until the picture is complete
};

planar_writer make_writer(const bitmap_header& header, std::span<uint8_t> planar,
                          std::span<uint8_t> mask) {
    planar_writer out{.planar = planar, .mask = mask};
    // Only interleaved pictures carry mask rows.
    if (header.masking == 1 && header.kind == picture_kind::ilbm) {
        int64_t e = needed(header.width);
        out.row_bytes = header.planes * e;
        out.mask_bytes = e;
        out.left = header.height * (header.planes + 1) * e;
    } else {
        // One row spanning the whole buffer: no division into rows needed.
        out.row_bytes = std::ssize(planar);
        out.left = std::ssize(planar);
    }
    return out;
}

// Takes up to n stream bytes (fewer once the picture is complete) and hands each
// stretch that lands in the planar buffer to op(destination, count, offset in the n).
template <typename Op>
void advance(planar_writer& out, int64_t n, Op op) {
    n = std::min(n, out.left);
    out.left -= n;
    int64_t done = 0;
    while (done < n) {
        int64_t k = 0;
        if (out.in_row < out.row_bytes) {
            k = std::min(n - done, out.row_bytes - out.in_row);
            op(out.planar.data() + out.written, static_cast<size_t>(k), done);
            out.written += k;
        } else {
            k = std::min(n - done, out.row_bytes + out.mask_bytes - out.in_row);
            if (!out.mask.empty()) {
                op(out.mask.data() + out.mask_written, static_cast<size_t>(k), done);
                out.mask_written += k;
            }
        }
        out.in_row += k;
        if (out.in_row == out.row_bytes + out.mask_bytes) out.in_row = 0;
        done += k;
    }
}

// Block writes run up to 15 bytes past their run, for the next run to overwrite. Where
// no run follows, those bytes must go back to zero. Writes go in order, so nothing but
// such spill lies past `written`, and it reaches at most 15 bytes past it.
void clear_spill(planar_writer& out) {
    const int64_t spill = std::min<int64_t>(15, std::ssize(out.planar) - out.written);
    if (spill > 0) std::memset(out.planar.data() + out.written, 0, static_cast<size_t>(spill));
}

// Zeros need no writing: the planar buffer starts zeroed, and past the spill of the
// last block write nothing has touched it yet.
// They stand for bytes the file lacks, and are counted apart.
void put_zeros(planar_writer& out, int64_t n) {
    if (n <= 0) return;
    clear_spill(out);
    const int64_t before = out.written;
    advance(out, n, [](uint8_t*, size_t, int64_t) {});
    out.filled += out.written - before;
}

// Copies BODY bytes [from, from + n); those past the end of the file read as zero.
void put_bytes(planar_writer& out, std::span<const uint8_t> body, int64_t from, int64_t n) {
    int64_t held = std::clamp<int64_t>(std::ssize(body) - from, 0, n);
    if (held > 0) {
        const uint8_t* src = body.data() + from;
        advance(out, held, [src](uint8_t* dst, size_t k, int64_t offset) {
            std::memcpy(dst, src + offset, k);
        });
    }
    put_zeros(out, n - held);
}

void put_repeat(planar_writer& out, int64_t n, uint8_t value) {
    advance(out, n, [value](uint8_t* dst, size_t k, int64_t) { std::memset(dst, value, k); });
}

void unpack_byterun1(std::span<const uint8_t> body, int64_t body_size, planar_writer& out, report& said) {
    const int64_t held = std::ssize(body);
    int64_t i = 0;
    while (i < body_size) {
        if (i >= held) {
            // The file ended inside the BODY: the rest reads as zeros, that is
            // one-byte literal runs of zero, two stream bytes each.
            int64_t rest = body_size - i;
            put_zeros(out, rest / 2);
            if (rest % 2 == 1) note(said, RASTELLE_EVENT_EXIT_SIZE, {body_size, body_size});
            break;
        }
        int c = body[static_cast<size_t>(i)];
        ++i;
        if (i >= body_size) {
            note(said, RASTELLE_EVENT_EXIT_SIZE, {i, body_size});
            break;
        }
        // Fast path for a run that lies wholly in the file's bytes and in the room
        // left, without mask rows: copy or fill in fixed 16-byte blocks where the
        // slack allows (the bytes past the run are rewritten by the runs after it,
        // or cleared when the stream stops).
        const int64_t n = c < 128 ? c + 1 : 257 - c;
        const int64_t in = c < 128 ? n : 1;
        if (out.mask_bytes == 0 && c != 128 && i + in <= held && n <= out.left) {
            uint8_t* dst = out.planar.data() + out.written;
            const uint8_t* src = body.data() + i;
            const bool slack = out.left >= 16 && (c > 128 || held - i >= 16);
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
            out.written += n;
            out.in_row += n;
            out.left -= n;
            i += in;
            continue;
        }
        if (c < 128) {
            // A run reaching past the BODY copies what is there; i then passes the end.
            put_bytes(out, body, i, std::min(n, body_size - i));
            i += n;
        } else if (c == 128) {
            note(said, RASTELLE_EVENT_END_BYTE, {i, body_size});
            break;
        } else {
            uint8_t value = i < held ? body[static_cast<size_t>(i)] : uint8_t{0};
            ++i;
            put_repeat(out, n, value);
        }
    }
}

// Missing picture data shows black: say so, as the picture looks finished otherwise.
// `written` counts only bytes that came from the file, not zeros standing for the rest.
void warn_if_short(int64_t written, int64_t pic_bytes, report& said) {
    if (written >= pic_bytes) return;
    warn(said, "the unpacked data filled " + std::to_string(written) + " of the " +
         std::to_string(pic_bytes) + " bytes the picture needs");
}

// True colour: RGBN and RGB8 with compression 4, DEEP with its own methods.
bool unpack_true_colour(std::span<const uint8_t> body, int64_t body_size, const bitmap_header& header,
                        std::span<uint8_t> rgb, std::span<uint8_t> mask, const deep_layout& deep,
                        report& said) {
    std::optional<int64_t> written;
    if (header.kind == picture_kind::deep) {
        written = unpack_deep(body, body_size, header, deep, rgb, mask, said);
    } else if (header.compression == 4) {
        note(said, RASTELLE_EVENT_DECOMPRESSING);
        written = unpack_rgbn(body, body_size, header, rgb, mask);
    } else {
        fail(said, RASTELLE_E_COMPRESSION, "unknown compression " + std::to_string(header.compression));
    }
    if (!written) return false;
    if (header.compression != 0) note(said, RASTELLE_EVENT_UNPACKED, {*written, header.pic_bytes});
    warn_if_short(*written, header.pic_bytes, said);
    return true;
}

}  // namespace

bool unpack_body(std::span<const uint8_t> body, int64_t body_size, const bitmap_header& header,
                 std::span<uint8_t> planar, report& said, std::span<uint8_t> mask, const deep_layout& deep) {
    if (true_colour(header.kind)) return unpack_true_colour(body, body_size, header, planar, mask, deep, said);
    // Vertical runs hold whole planes, which only interleaved pictures have.
    const bool vertical = header.compression == 2 && header.kind == picture_kind::ilbm;
    if (header.compression != 0 && header.compression != 1 && !vertical) {
        return fail(said, RASTELLE_E_COMPRESSION, "unknown compression " + std::to_string(header.compression));
    }
    planar_writer out = make_writer(header, planar, mask);
    if (header.compression == 0) {
        note(said, RASTELLE_EVENT_NOT_COMPRESSED);
        put_bytes(out, body, 0, body_size);
        warn_if_short(out.written - out.filled, header.pic_bytes, said);
        return true;
    }
    note(said, RASTELLE_EVENT_DECOMPRESSING);
    if (vertical) {
        const int64_t written = unpack_vdat(body, body_size, header, planar, said, mask);
        note(said, RASTELLE_EVENT_UNPACKED, {written, header.pic_bytes});
        warn_if_short(written, header.pic_bytes, said);
        return true;
    }
    unpack_byterun1(body, body_size, out, said);
    clear_spill(out);
    note(said, RASTELLE_EVENT_UNPACKED, {out.written, header.pic_bytes});
    warn_if_short(out.written - out.filled, header.pic_bytes, said);
    return true;
}
