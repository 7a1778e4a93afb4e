// The GIF writer: each frame's changed rectangle with an exact colour table, encoded by giflib.
#include "gif.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "console.h"
#include "frame_changes.h"
#include "frame_times.h"
#include "frames.h"
#include "save_file.h"
#include "platform.h"

#ifdef RASTELLE_WITH_GIF
#include <gif_lib.h>
#endif

std::string count_text(uint64_t count) {
    const std::string digits = std::to_string(count);
    std::string text;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return text;
}

bool gif_available() {
#ifdef RASTELLE_WITH_GIF
    return true;
#else
    return false;
#endif
}

#ifndef RASTELLE_WITH_GIF

bool save_gif(rastelle_picture*, const rastelle_info&, const std::string&, bool, size_t&) {
    report_failure("this rastelle was built without GIF output");
    return false;
}

#else

namespace {

// Browsers show a GIF frame of less than 2/100 s for 1/10 s: no frame is made shorter.
constexpr uint64_t shortest_delay = 2;
// A GIF delay is a 16-bit count of 1/100 s.
constexpr uint64_t longest_delay = 65535;

// A colour as a key: 0xRRGGBB; `clear` for a transparent pixel, which no colour has.
constexpr uint32_t clear = 1u << 24;
uint32_t key_of(const uint8_t* rgb) { return uint32_t{rgb[0]} << 16 | uint32_t{rgb[1]} << 8 | rgb[2]; }

// The bits an index of `count` colours takes: GIF tables hold 2, 4, ..., 256 colours.
int depth_of(uint32_t count) {
    int depth = 1;
    while ((1u << depth) < count) ++depth;
    return depth;
}

// Up to 256 colours numbered in the order met, found by hashing: a frame's table in the
// making.
class colour_table {
  public:
    colour_table() { slots_.fill(empty); }
    // The index of colour `key`, given the next one when new; -1 when 256 are taken.
    int index(uint32_t key) {
        if (key == last_key_) return last_index_;
        uint32_t slot = (key * 2654435761u) >> (32 - slot_bits);
        while (slots_[slot] != empty && keys_[slots_[slot]] != key) slot = (slot + 1) & (slot_count - 1);
        if (slots_[slot] == empty) {
            if (count_ == 256) return -1;
            keys_[count_] = key;
            slots_[slot] = static_cast<uint16_t>(count_++);
        }
        last_key_ = key;
        last_index_ = slots_[slot];
        return last_index_;
    }
    uint32_t used() const { return count_; }
    uint32_t key(uint32_t i) const { return keys_[i]; }

  private:
    static constexpr int slot_bits = 10;
    static constexpr uint32_t slot_count = 1u << slot_bits;  // at most a quarter full
    static constexpr uint16_t empty = 0xFFFF;
    std::array<uint16_t, slot_count> slots_{};
    std::array<uint32_t, 256> keys_{};
    uint32_t count_ = 0;
    uint32_t last_key_ = ~0u;  // runs of one colour skip the hashing
    int last_index_ = 0;
};

// The distinct keys `each` gives (each(visit) calls visit(key) for every pixel counted):
// only for the message of a frame that has too many.
template <typename F>
uint64_t distinct_keys(F each) {
    std::vector<uint64_t> seen(((clear + 1) + 63) / 64);
    uint64_t count = 0;
    each([&](uint32_t key) {
        uint64_t& word = seen[key / 64];
        const uint64_t bit = uint64_t{1} << (key % 64);
        count += (word & bit) == 0 ? 1 : 0;
        word |= bit;
    });
    return count;
}

// A table's colours as giflib takes them: 2^depth entries, the unused ones black.
struct gif_table {
    std::vector<GifColorType> colours;
    int depth = 1;
};
gif_table table_of(const uint8_t* rgb, uint32_t count) {
    gif_table table;
    table.depth = depth_of(count);
    table.colours.assign(size_t{1} << table.depth, GifColorType{0, 0, 0});
    for (uint32_t i = 0; i < count; ++i) table.colours[i] = {rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]};
    return table;
}
gif_table table_of(const colour_table& found, bool with_clear) {
    std::array<uint8_t, 256 * 3> rgb{};
    for (uint32_t i = 0; i < found.used(); ++i) {
        const uint32_t key = found.key(i);
        rgb[3 * i] = static_cast<uint8_t>(key >> 16);
        rgb[3 * i + 1] = static_cast<uint8_t>(key >> 8);
        rgb[3 * i + 2] = static_cast<uint8_t>(key);
    }
    return table_of(rgb.data(), std::max(found.used() + (with_clear ? 1 : 0), 1u));
}

int put_bytes(GifFileType* gif, const GifByteType* data, int length) {
    auto* sink = static_cast<buffered_output*>(gif->UserData);
    sink->add(data, static_cast<size_t>(length));
    return sink->failed ? 0 : length;
}

// One frame to encode: where it goes, its table (none: the global one), how it goes, and its
// indexes a row at a time.
struct gif_frame {
    area where;
    const gif_table* local = nullptr;
    int disposal = DISPOSE_DO_NOT;
    uint64_t delay = 0;
    int transparent = NO_TRANSPARENT_COLOR;
    bool control = true;  // a Graphic Control Extension: every frame of an animation, or transparency
};

// giflib's encoder on the output: the screen with its global table, the loop, then frames.
class gif_stream {
  public:
    explicit gif_stream(buffered_output& sink) {
        int error = 0;
        gif_ = EGifOpen(&sink, put_bytes, &error);
        if (gif_ == nullptr) problem_ = GifErrorString(error);
        if (gif_ != nullptr) EGifSetGifVersion(gif_, true);
    }
    ~gif_stream() { end_stream(); }
    gif_stream(const gif_stream&) = delete;
    gif_stream& operator=(const gif_stream&) = delete;

    bool screen_open() const { return started_; }
    // The logical screen with the global table, and the loop for ever of an animation.
    bool open_screen(uint32_t width, uint32_t height, const gif_table& global, bool loop) {
        started_ = true;
        if (gif_ == nullptr) return false;
        ColorMapObject* map = GifMakeMapObject(1 << global.depth, global.colours.data());
        if (map == nullptr) return failed_with(E_GIF_ERR_NOT_ENOUGH_MEM);
        const int put = EGifPutScreenDesc(gif_, static_cast<int>(width), static_cast<int>(height), 8, 0, map);
        GifFreeMapObject(map);
        if (put != GIF_OK) return failed_with(gif_->Error);
        if (!loop) return true;
        // The application extension browsers loop by: a count of 0 plays for ever.
        const uint8_t count[3] = {1, 0, 0};
        if (EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
            EGifPutExtensionBlock(gif_, 11, "NETSCAPE2.0") != GIF_OK || EGifPutExtensionBlock(gif_, 3, count) != GIF_OK ||
            EGifPutExtensionTrailer(gif_) != GIF_OK) {
            return failed_with(gif_->Error);
        }
        return true;
    }
    // A frame's headers; its rows follow through line().
    bool frame(const gif_frame& f) {
        if (f.control) {
            GraphicsControlBlock control{};
            control.DisposalMode = f.disposal;
            control.UserInputFlag = false;
            control.DelayTime = static_cast<int>(f.delay);
            control.TransparentColor = f.transparent;
            GifByteType extension[4];
            EGifGCBToExtension(&control, extension);
            if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, 4, extension) != GIF_OK) return failed_with(gif_->Error);
        }
        ColorMapObject* map = nullptr;
        if (f.local != nullptr) {
            map = GifMakeMapObject(1 << f.local->depth, f.local->colours.data());
            if (map == nullptr) return failed_with(E_GIF_ERR_NOT_ENOUGH_MEM);
        }
        const int put = EGifPutImageDesc(gif_, static_cast<int>(f.where.x), static_cast<int>(f.where.y),
                                         static_cast<int>(f.where.width), static_cast<int>(f.where.height), false, map);
        if (map != nullptr) GifFreeMapObject(map);
        return put == GIF_OK || failed_with(gif_->Error);
    }
    // One row of the frame's indexes (giflib masks them in place).
    bool put_row(std::vector<GifPixelType>& row) {
        return EGifPutLine(gif_, row.data(), static_cast<int>(row.size())) == GIF_OK || failed_with(gif_->Error);
    }
    // The trailer; true when every byte went out.
    bool end_stream() {
        if (gif_ == nullptr) return problem_.empty();
        int error = 0;
        const int closed = EGifCloseFile(gif_, &error);
        gif_ = nullptr;
        if (closed != GIF_OK && problem_.empty()) problem_ = GifErrorString(error);
        return problem_.empty();
    }
    const std::string& problem() const { return problem_; }

  private:
    bool failed_with(int error) {
        if (problem_.empty()) problem_ = GifErrorString(error);
        return false;
    }
    GifFileType* gif_ = nullptr;
    bool started_ = false;
    std::string problem_;
};

// How the frames are held: palette indexes with the frame's palette, RGB, or RGBA with
// transparency.
enum class pixels_kind { indexes, colours, transparent_colours };

// The whole GIF: frames come in order, each encoded as it comes (with transparency, once the
// next shows how the frame must be cleared). Two frames are held, the last and this one.
class gif_writer {
  public:
    gif_writer(rastelle_picture* p, const rastelle_info& info, pixels_kind kind, buffered_output& sink)
        : p_(p), info_(info), kind_(kind), animation_(has_frames(info)), stream_(sink),
          clock_(100) {}

    rastelle_format format() const {
        return kind_ == pixels_kind::indexes ? RASTELLE_INDEX8
               : kind_ == pixels_kind::colours ? RASTELLE_RGB8
                                                 : RASTELLE_RGBA8;
    }
    byte_buffer& next_buffer() { return frames_[now_]; }
    // Frame k, decoded into next_buffer(): encoded, or held until the next. False when it
    // cannot be (problem() says why).
    bool add(uint32_t k) {
        frame_ = k;
        bool ok = false;
        switch (kind_) {
            case pixels_kind::indexes: ok = add_indexes(); break;
            case pixels_kind::colours: ok = add_colours(); break;
            case pixels_kind::transparent_colours: ok = add_transparent(); break;
        }
        now_ ^= 1;
        return ok;
    }
    // The frame held back, and the trailer.
    bool finish() {
        if (kind_ == pixels_kind::transparent_colours && held_ && !put_transparent(frames_[now_ ^ 1].data, DISPOSE_DO_NOT)) {
            return false;
        }
        if (!stream_.end_stream()) return fail_with(stream_.problem());
        return true;
    }
    const std::string& problem() const { return problem_; }
    // True when the problem is the encoder's or the file's, rather than the frame's.
    bool problem_is_output() const { return output_failed_; }
    uint64_t centiseconds() const { return centiseconds_; }
    uint64_t ticks() const { return clock_.ticks(); }
    bool slowed() const { return slowed_; }

  private:
    const uint8_t* now() const { return frames_[now_].data; }
    const uint8_t* before() const { return frames_[now_ ^ 1].data; }
    size_t pixels() const { return size_t{info_.width} * info_.height; }
    area full_area() const { return {.x = 0, .y = 0, .width = info_.width, .height = info_.height}; }

    bool fail_with(const std::string& problem) {
        problem_ = problem;
        output_failed_ = true;
        return false;
    }
    // "frame 3" of an animation, "the picture" of a still one.
    std::string subject(uint32_t k) const { return animation_ ? "frame " + std::to_string(uint64_t{k} + 1) : "the picture"; }
    bool too_many(uint32_t k, uint64_t colours, bool with_clear) {
        problem_ = subject(k) + " has " + count_text(colours) + " colours" + (with_clear ? ", transparent among them" : "") +
                   "; a GIF frame holds 256 (write WebP: -f webp)";
        return false;
    }

    // The control block of frame k: its delay from the frame's start and the next's.
    gif_frame control_for(uint32_t k) {
        gif_frame f;
        f.control = animation_;
        if (!animation_) return f;
        rastelle_frame_info frame{};
        frame.struct_size = sizeof frame;
        rastelle_get_frame_info(p_, k, &frame);
        uint64_t delay = clock_.next(frame);
        if (delay < shortest_delay) {
            delay = shortest_delay;
            slowed_ = true;
        }
        f.delay = std::min(delay, longest_delay);
        centiseconds_ += delay;
        return f;
    }

    // Writes the frame's headers, starting the GIF with `global` at the first.
    // A frame whose pixels are codes_ (indexes into the colours found, 256 for a pixel left
    // clear): its table (the global one for frame 0, a local one after), the transparent
    // entry past the colours where some pixel is clear, and its rows.
    bool put_coded(gif_frame& f, const colour_table& found, bool with_clear, uint32_t frame) {
        const gif_table table = table_of(found, with_clear);
        if (frame == 0) global_ = table;
        if (frame > 0) f.local = &table;
        if (with_clear) {
            f.transparent = static_cast<int>(found.used());
            f.control = true;
        }
        const auto clear_index = static_cast<GifPixelType>(found.used());
        const uint32_t top = f.where.y;
        const uint32_t across = f.where.width;
        return put_headers(f, global_) && put_rows(f.where, [&](uint32_t y, GifPixelType* row) {
                   const uint16_t* codes = codes_.data() + size_t{y - top} * across;
                   for (uint32_t x = 0; x < across; ++x) {
                       row[x] = codes[x] == 256 ? clear_index : static_cast<GifPixelType>(codes[x]);
                   }
               });
    }

    bool put_headers(const gif_frame& f, const gif_table& global) {
        if (!stream_.screen_open() && !stream_.open_screen(info_.width, info_.height, global, animation_)) {
            return fail_with(stream_.problem());
        }
        return stream_.frame(f) || fail_with(stream_.problem());
    }
    // Writes the rows of `where`, each filled by fill(y, row) with its width of indexes.
    template <typename F>
    bool put_rows(const area& where, F fill) {
        row_.resize(where.width);
        for (uint32_t y = where.y; y < where.y + where.height; ++y) {
            fill(y, row_.data());
            if (!stream_.put_row(row_)) return fail_with(stream_.problem());
        }
        return true;
    }

    // The entries of a palette frame's table: its palette's, and in an animation one more
    // where the palette leaves room, the index the pixels each frame leaves unchanged take.
    // That costs a bit a pixel at most, and wins more: a rectangle often holds every colour.
    uint32_t table_entries(uint32_t count) const { return animation_ && count < 256 ? count + 1 : count; }

    // Palette frames: the first palette is the global table, a changed one a local table;
    // pixels unchanged inside the rectangle take an index its changed pixels leave free.
    bool add_indexes() {
        std::array<uint8_t, 256 * 3> palette{};
        uint32_t count = 0;
        if (rastelle_get_frame_palette(p_, frame_, palette.data(), &count) != RASTELLE_OK) {
            problem_ = rastelle_message(p_);
            return false;
        }
        count = std::clamp(count, 1u, 256u);
        gif_frame f = control_for(frame_);
        const uint8_t* now_pixels = now();
        const uint32_t width = info_.width;
        if (frame_ == 0) {
            global_ = table_of(palette.data(), table_entries(count));
            global_palette_ = palette;
            palette_ = palette;
            f.where = full_area();
            return put_headers(f, global_) && put_rows(f.where, [&](uint32_t y, GifPixelType* row) {
                       std::memcpy(row, now_pixels + size_t{y} * width, width);
                   });
        }
        const uint8_t* before_pixels = before();
        const auto used = static_cast<std::ptrdiff_t>(3 * size_t{count});
        const bool same_palette = std::equal(palette.begin(), palette.begin() + used, palette_.begin());
        // Under a new palette a pixel changed when its colour did, whatever its index.
        std::array<uint32_t, 256> keys_now{}, keys_before{};
        for (uint32_t i = 0; i < 256; ++i) {
            keys_now[i] = key_of(&palette[3 * i]);
            keys_before[i] = key_of(&palette_[3 * i]);
        }
        const auto unchanged = [&](size_t i) {
            return same_palette ? now_pixels[i] == before_pixels[i]
                                : keys_now[now_pixels[i]] == keys_before[before_pixels[i]];
        };
        f.where = same_palette ? changed_area(before_pixels, now_pixels, width, info_.height, 1)
                               : changed_where(unchanged);
        const bool still = f.where.none();
        if (still) f.where = {.x = 0, .y = 0, .width = 1, .height = 1};
        gif_table local;
        if (!std::equal(palette.begin(), palette.begin() + used, global_palette_.begin())) {
            local = table_of(palette.data(), table_entries(count));
            f.local = &local;
        }
        palette_ = palette;
        const uint32_t left = f.where.x;
        const uint32_t across = f.where.width;
        if (!still) f.transparent = free_index(f, count, unchanged);
        if (f.transparent == NO_TRANSPARENT_COLOR) {
            return put_headers(f, global_) && put_rows(f.where, [&](uint32_t y, GifPixelType* row) {
                       std::memcpy(row, now_pixels + size_t{y} * width + left, across);
                   });
        }
        f.control = true;
        const auto keep = static_cast<uint8_t>(f.transparent);
        if (same_palette) {
            return put_headers(f, global_) && put_rows(f.where, [&](uint32_t y, GifPixelType* row) {
                       const uint8_t* a = now_pixels + size_t{y} * width + left;
                       const uint8_t* b = before_pixels + size_t{y} * width + left;
                       for (uint32_t x = 0; x < across; ++x) row[x] = a[x] == b[x] ? keep : a[x];
                   });
        }
        return put_headers(f, global_) && put_rows(f.where, [&](uint32_t y, GifPixelType* row) {
                   for (uint32_t x = 0; x < across; ++x) {
                       const size_t i = size_t{y} * width + left + x;
                       row[x] = unchanged(i) ? keep : now_pixels[i];
                   }
               });
    }

    // The index the pixels of frame `f` that did not change take, or NO_TRANSPARENT_COLOR
    // when none did or every index of its table is a changed pixel's. The entry past the
    // palette is free wherever the table has it.
    template <typename F>
    int free_index(const gif_frame& f, uint32_t count, F unchanged) const {
        const uint32_t entries = 1u << (f.local != nullptr ? f.local->depth : global_.depth);
        std::array<bool, 256> taken{};
        bool some_unchanged = false;
        for (uint32_t y = f.where.y; y < f.where.y + f.where.height; ++y) {
            for (uint32_t x = f.where.x; x < f.where.x + f.where.width; ++x) {
                const size_t i = size_t{y} * info_.width + x;
                const bool same = unchanged(i);
                some_unchanged = some_unchanged || same;
                // With an entry past the palette only whether any pixel is unchanged matters.
                if (same && count < entries) return static_cast<int>(count);
                if (!same) taken[now()[i]] = true;
            }
        }
        for (uint32_t i = 0; some_unchanged && i < entries; ++i) {
            if (!taken[i]) return static_cast<int>(i);
        }
        return NO_TRANSPARENT_COLOR;
    }

    // The smallest area holding every pixel `unchanged` is false for.
    template <typename F>
    area changed_where(F unchanged) const {
        area found;
        for (uint32_t y = 0; y < info_.height; ++y) {
            for (uint32_t x = 0; x < info_.width; ++x) {
                if (!unchanged(size_t{y} * info_.width + x)) found = joined(found, {.x = x, .y = y, .width = 1, .height = 1});
            }
        }
        return found;
    }

    // HAM and true colour: each frame's rectangle gets a table of its colours (the first
    // frame's is the global one); unchanged pixels take an index of their own where there is
    // room for one, and else their colours join the table.
    bool add_colours() {
        gif_frame f = control_for(frame_);
        const uint8_t* now_pixels = now();
        const uint8_t* before_pixels = frame_ == 0 ? nullptr : before();
        f.where = frame_ == 0 ? full_area() : changed_area(before_pixels, now_pixels, info_.width, info_.height, 3);
        const bool still = f.where.none();
        if (still) f.where = {.x = 0, .y = 0, .width = 1, .height = 1};
        const auto unchanged = [&](size_t i) {
            return before_pixels != nullptr && !still && std::memcmp(now_pixels + 3 * i, before_pixels + 3 * i, 3) == 0;
        };
        constexpr uint16_t keep = 256;
        codes_.resize(size_t{f.where.width} * f.where.height);
        colour_table found;
        bool some_unchanged = false;
        const auto each_pixel = [&](auto visit) {
            size_t at = 0;
            for (uint32_t y = f.where.y; y < f.where.y + f.where.height; ++y) {
                for (uint32_t x = f.where.x; x < f.where.x + f.where.width; ++x, ++at) visit(size_t{y} * info_.width + x, at);
            }
        };
        bool full = false;
        each_pixel([&](size_t i, size_t at) {
            if (unchanged(i)) {
                some_unchanged = true;
                codes_[at] = keep;
                return;
            }
            const int index = found.index(key_of(now_pixels + 3 * i));
            full = full || index < 0;
            codes_[at] = static_cast<uint16_t>(std::max(index, 0));
        });
        if (full) {
            return too_many(frame_, distinct_keys([&](auto count) {
                                each_pixel([&](size_t i, size_t) {
                                    if (!unchanged(i)) count(key_of(now_pixels + 3 * i));
                                });
                            }),
                            false);
        }
        bool with_clear = some_unchanged && found.used() < 256;
        if (some_unchanged && !with_clear) {
            // No index is left for "as it was": unchanged pixels are written as they are.
            each_pixel([&](size_t i, size_t at) {
                if (codes_[at] != keep) return;
                const int index = found.index(key_of(now_pixels + 3 * i));
                full = full || index < 0;
                codes_[at] = static_cast<uint16_t>(std::max(index, 0));
            });
            if (full) {
                return too_many(frame_, distinct_keys([&](auto count) {
                                    each_pixel([&](size_t i, size_t) { count(key_of(now_pixels + 3 * i)); });
                                }),
                                false);
            }
        }
        return put_coded(f, found, with_clear, frame_);
    }

    // With transparency, a pixel that turns transparent must be cleared, which only the
    // frame before can ask for (disposed to the background when it has been shown). So each
    // frame is held until the next is decoded, and then written: its rectangle grown to the
    // pixels the next clears, and cleared after it.
    bool add_transparent() {
        uint8_t* now_pixels = frames_[now_].data;
        // GIF pixels are opaque or transparent; transparent ones all compare equal.
        for (size_t i = 0; i < pixels(); ++i) {
            uint8_t* px = now_pixels + 4 * i;
            if (px[3] == 0) {
                std::memset(px, 0, 4);
            } else if (px[3] != 255) {
                problem_ = subject(frame_) + " has pixels partly transparent; a GIF pixel is opaque or transparent " +
                           "(write WebP: -f webp)";
                return false;
            }
        }
        if (frame_ == 0) {
            held_area_ = full_area();
            held_ = true;
            return true;
        }
        const uint8_t* before_pixels = before();
        area cleared;
        for (uint32_t y = 0; y < info_.height; ++y) {
            for (uint32_t x = 0; x < info_.width; ++x) {
                const size_t i = size_t{y} * info_.width + x;
                if (before_pixels[4 * i + 3] == 255 && now_pixels[4 * i + 3] == 0) {
                    cleared = joined(cleared, {.x = x, .y = y, .width = 1, .height = 1});
                }
            }
        }
        held_area_ = joined(held_area_, cleared);
        const int disposal = cleared.none() ? DISPOSE_DO_NOT : DISPOSE_BACKGROUND;
        if (!put_transparent(before_pixels, disposal)) return false;
        // What shows once the frame before is done: itself, less its rectangle if cleared.
        const area gone = held_area_;
        if (disposal == DISPOSE_DO_NOT) {
            held_area_ = changed_area(before_pixels, now_pixels, info_.width, info_.height, 4);
        } else {
            held_area_ = changed_where([&](size_t i) {
                const auto x = static_cast<uint32_t>(i % info_.width);
                const auto y = static_cast<uint32_t>(i / info_.width);
                static constexpr uint8_t nothing[4] = {0, 0, 0, 0};
                return std::memcmp(now_pixels + 4 * i, gone.covers(x, y) ? nothing : before_pixels + 4 * i, 4) == 0;
            });
        }
        if (held_area_.none()) held_area_ = {.x = 0, .y = 0, .width = 1, .height = 1};
        return true;
    }
    // Writes the frame held, `pixels`, in its rectangle, with a table of its colours and an
    // index for its transparent pixels.
    bool put_transparent(const uint8_t* pixels_held, int disposal) {
        const uint32_t k = held_frame_;
        gif_frame f = control_for(k);
        f.where = held_area_;
        f.disposal = disposal;
        f.control = f.control || disposal != DISPOSE_DO_NOT;
        colour_table found;
        bool some_clear = false;
        bool full = false;
        codes_.resize(size_t{f.where.width} * f.where.height);
        size_t at = 0;
        for (uint32_t y = f.where.y; y < f.where.y + f.where.height; ++y) {
            for (uint32_t x = f.where.x; x < f.where.x + f.where.width; ++x, ++at) {
                const uint8_t* px = pixels_held + 4 * (size_t{y} * info_.width + x);
                if (px[3] == 0) {
                    some_clear = true;
                    codes_[at] = 256;
                    continue;
                }
                const int index = found.index(key_of(px));
                full = full || index < 0;
                codes_[at] = static_cast<uint16_t>(std::max(index, 0));
            }
        }
        if (full || (some_clear && found.used() == 256)) {
            const uint64_t colours = distinct_keys([&](auto count) {
                for (uint32_t y = f.where.y; y < f.where.y + f.where.height; ++y) {
                    for (uint32_t x = f.where.x; x < f.where.x + f.where.width; ++x) {
                        const uint8_t* px = pixels_held + 4 * (size_t{y} * info_.width + x);
                        count(px[3] == 0 ? clear : key_of(px));
                    }
                }
            });
            return too_many(k, colours, some_clear);
        }
        held_frame_ = k + 1;
        return put_coded(f, found, some_clear, k);
    }

    rastelle_picture* p_;
    const rastelle_info& info_;
    pixels_kind kind_;
    bool animation_;
    gif_stream stream_;
    frame_clock clock_;
    byte_buffer frames_[2];
    int now_ = 0;
    uint32_t frame_ = 0;
    gif_table global_;
    std::array<uint8_t, 256 * 3> global_palette_{};
    std::array<uint8_t, 256 * 3> palette_{};  // the last frame's
    std::vector<uint16_t> codes_;             // a rectangle's table indexes, 256 for "as it was"
    std::vector<GifPixelType> row_;
    bool held_ = false;
    uint32_t held_frame_ = 0;
    area held_area_;
    uint64_t centiseconds_ = 0;
    bool slowed_ = false;
    std::string problem_;
    bool output_failed_ = false;
};

}  // namespace

bool save_gif(rastelle_picture* p, const rastelle_info& info, const std::string& name, bool alpha, size_t& shown) {
    std::array<uint8_t, 256 * 3> palette{};
    uint32_t count = 0;
    const bool own_alpha = alpha && info.has_alpha != 0;
    const pixels_kind kind = own_alpha ? pixels_kind::transparent_colours
                             : rastelle_get_frame_palette(p, 0, palette.data(), &count) == RASTELLE_OK
                                 ? pixels_kind::indexes
                                 : pixels_kind::colours;
    output_file out;
    buffered_output sink{.out = &out, .pending = {}, .failed = false, .reason = {}};
    gif_writer writer(p, info, kind, sink);
    if (!decode_whole(p, info, 0, writer.format(), writer.next_buffer(), shown)) return false;
    if (info.width == 0 || info.height == 0) {
        report_failure("the picture has no pixels (" + std::to_string(info.width) + " x " +
                       std::to_string(info.height) + "); a GIF cannot hold it");
        return false;
    }
    // The file is made once the first frame is decoded, so that a picture that cannot be
    // fails before "Saving as".
    if (!open_save(name, out)) return false;
    bool ok = true;
    uint32_t k = 0;
    for (; ok && k < info.frames; ++k) {
        if (k > 0) ok = decode_whole(p, info, k, writer.format(), writer.next_buffer(), shown);
        if (!ok) break;
        ok = writer.add(k);
    }
    if (ok) ok = writer.finish();
    sink.flush();
    if (!ok && !writer.problem_is_output()) {
        // The frame's own failure (or a decoding one, already said): nothing is kept.
        discard_output(out);
        if (!writer.problem().empty()) report_failure(writer.problem());
        return false;
    }
    const std::string reason = sink.failed ? sink.reason : writer.problem();
    if (!finish_save(name, out, ok && !sink.failed, reason)) return false;
    if (has_frames(info)) {
        end_line();
        say(animation_line(info.frames, info, writer.ticks()));
        if (writer.slowed() && info.frames > 1) {
            // centiseconds against the animation's own time.
            const double ratio = static_cast<double>(writer.centiseconds()) * static_cast<double>(ticks_per_second) /
                                 (100.0 * static_cast<double>(writer.ticks()));
            char slower[32];
            std::snprintf(slower, sizeof slower, "%.2f", ratio);
            warn(std::string("the GIF plays ") + slower +
                 " x slower than the animation: GIF frames last at least 1/50 s; WebP keeps its timing");
        }
    }
    return true;
}

#endif
