// The WebP writer: each frame's changed rectangle, lossless by libwebp, put together by libwebpmux.
#include "webp.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "console.h"
#include "frame_changes.h"
#include "frame_times.h"
#include "frames.h"
#include "save_file.h"
#include "platform.h"

#ifdef RASTELLE_WITH_WEBP
#include <webp/encode.h>
#include <webp/mux.h>
#endif

bool webp_available() {
#ifdef RASTELLE_WITH_WEBP
    return true;
#else
    return false;
#endif
}

#ifndef RASTELLE_WITH_WEBP

bool save_webp(rastelle_picture*, const rastelle_info&, const std::string&, bool, size_t&) {
    report_failure("this rastelle was built without WebP output");
    return false;
}

#else

namespace {

// libwebp's lossless effort: its method (0 to 6) and quality (0 to 100, which sets how hard it
// looks for repeats). Frames of a palette pack as small as they will with little search,
// from a quality of 25 on; true colour gains from method 4's finer predictor search, and
// hardly from a quality past 30. On the benchmark animations both pack a little smaller than
// ffmpeg's animation encoder at its defaults (method 4, quality 75).
struct webp_effort {
    int method = 1;
    float quality = 25;
};
constexpr webp_effort palette_effort{.method = 1, .quality = 25};
constexpr webp_effort colour_effort{.method = 4, .quality = 30};
// A frame's duration is 24 bits of milliseconds.
constexpr uint64_t longest_duration = (uint64_t{1} << 24) - 1;

// A lossless bitstream (a whole WebP file) and the way to free it.
struct encoded {
    WebPMemoryWriter writer{};
    encoded() { WebPMemoryWriterInit(&writer); }
    ~encoded() { WebPMemoryWriterClear(&writer); }
    encoded(const encoded&) = delete;
    encoded& operator=(const encoded&) = delete;
};

// Encodes width x height pixels of `pixel_bytes` (3: RGB, 4: RGBA), rows `stride` bytes
// apart, lossless into `out`; false with libwebp's reason.
bool encode(const uint8_t* pixels, uint32_t width, uint32_t height, size_t pixel_bytes, size_t stride,
            const webp_effort& effort, encoded& out, std::string& problem) {
    WebPConfig config;
    WebPPicture picture;
    if (WebPConfigInit(&config) == 0 || WebPPictureInit(&picture) == 0) {
        problem = "libwebp does not match its header";
        return false;
    }
    config.lossless = 1;
    config.method = effort.method;
    config.quality = effort.quality;
    picture.use_argb = 1;
    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &out.writer;
    const int imported = pixel_bytes == 4 ? WebPPictureImportRGBA(&picture, pixels, static_cast<int>(stride))
                                          : WebPPictureImportRGB(&picture, pixels, static_cast<int>(stride));
    const int done = imported != 0 && WebPEncode(&config, &picture) != 0;
    if (done == 0) {
        problem = imported == 0 ? "not enough memory" : "libwebp failed (error " + std::to_string(picture.error_code) + ")";
    }
    WebPPictureFree(&picture);
    return done != 0;
}

struct mux_release {
    void operator()(WebPMux* mux) const { WebPMuxDelete(mux); }
};

// One frame on its way through the encoder: its own copy of the pixels it encodes (so that
// the next frames can be decoded meanwhile), where it goes, and what came out.
struct frame_job {
    std::vector<uint8_t> pixels;
    uint32_t width = 0;
    uint32_t height = 0;
    size_t pixel_bytes = 0;
    WebPMuxFrameInfo frame{};
    encoded bits;
    std::string problem;
    bool ok = false;
};

// Frames encoded at once, on threads of their own: the encoder is nearly all of a true
// colour animation's time, and its frames are independent once their rectangles are cut.
// The frames are handed to the mux in order; each one waiting holds its rectangle and the
// encoder's work space, never a whole decoded animation.
unsigned encoder_threads() { return std::clamp(std::thread::hardware_concurrency(), 1u, 4u); }

// The animation as it is put together: frames come in order, each cut to its rectangle and
// encoded while the next are decoded, and handed to the mux, which keeps the encoded frames
// only. Two decoded frames are held: the last and this one.
class webp_writer {
  public:
    webp_writer(const rastelle_info& info, bool alpha, const webp_effort& effort)
        : info_(info), pixel_bytes_(alpha ? 4 : 3), effort_(effort) {}
    ~webp_writer() {
        for (auto& [job, done] : waiting_) done.wait();
    }
    webp_writer(const webp_writer&) = delete;
    webp_writer& operator=(const webp_writer&) = delete;

    rastelle_format format() const { return pixel_bytes_ == 4 ? RASTELLE_RGBA8 : RASTELLE_RGB8; }
    byte_buffer& next_buffer() { return frames_[now_]; }

    // Frame k, decoded into next_buffer(), shown `milliseconds`.
    bool add(uint32_t k, uint64_t milliseconds) {
        uint8_t* now = frames_[now_].data;
        const uint8_t* before = frames_[now_ ^ 1].data;
        now_ ^= 1;
        const size_t row = pixel_bytes_ * info_.width;
        if (pixel_bytes_ == 4) {
            // Transparent pixels all compare equal, whatever colour they hide.
            for (size_t i = 0; i < size_t{info_.width} * info_.height; ++i) {
                if (now[4 * i + 3] == 0) std::memset(now + 4 * i, 0, 4);
            }
        }
        area where{.x = 0, .y = 0, .width = info_.width, .height = info_.height};
        if (k > 0) where = changed_area(before, now, info_.width, info_.height, pixel_bytes_);
        // An unchanged frame is kept as one pixel, so that its time is kept.
        if (where.none()) where = {.x = 0, .y = 0, .width = 1, .height = 1};
        // Frames start at even offsets.
        where.width += where.x & 1;
        where.height += where.y & 1;
        where.x &= ~1u;
        where.y &= ~1u;
        auto job = std::make_unique<frame_job>();
        job->width = where.width;
        job->height = where.height;
        job->frame.x_offset = static_cast<int>(where.x);
        job->frame.y_offset = static_cast<int>(where.y);
        job->frame.duration = static_cast<int>(std::min(milliseconds, longest_duration));
        job->frame.id = WEBP_CHUNK_ANMF;
        job->frame.dispose_method = WEBP_MUX_DISPOSE_NONE;
        job->frame.blend_method = WEBP_MUX_NO_BLEND;
        if (k == 0 || pixel_bytes_ == 4) {
            job->pixel_bytes = pixel_bytes_;
            const size_t cut = pixel_bytes_ * size_t{where.width};
            job->pixels.resize(cut * where.height);
            for (uint32_t y = 0; y < where.height; ++y) {
                std::memcpy(job->pixels.data() + cut * y, now + row * (where.y + y) + pixel_bytes_ * where.x, cut);
            }
        } else {
            // Opaque frames blend: the pixels of the rectangle that did not change are
            // transparent, which packs to almost nothing and shows the frame before.
            job->pixel_bytes = 4;
            job->pixels.resize(4 * size_t{where.width} * where.height);
            uint8_t* out = job->pixels.data();
            for (uint32_t y = where.y; y < where.y + where.height; ++y) {
                const uint8_t* a = now + row * y + 3 * size_t{where.x};
                const uint8_t* b = before + row * y + 3 * size_t{where.x};
                for (uint32_t x = 0; x < where.width; ++x, a += 3, b += 3, out += 4) {
                    const bool same = a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
                    out[0] = same ? 0 : a[0];
                    out[1] = same ? 0 : a[1];
                    out[2] = same ? 0 : a[2];
                    out[3] = same ? 0 : 255;
                }
            }
            job->frame.blend_method = WEBP_MUX_BLEND;
        }
        frame_job* work = job.get();
        auto done = std::async(std::launch::async, [work, effort = effort_] {
            work->ok = encode(work->pixels.data(), work->width, work->height, work->pixel_bytes,
                              work->pixel_bytes * size_t{work->width}, effort, work->bits, work->problem);
            work->pixels = {};
        });
        waiting_.emplace_back(std::move(job), std::move(done));
        return waiting_.size() < threads_ || hand_over();
    }
    // The whole animated file, handed to `sink`.
    bool finish(buffered_output& sink) {
        while (!waiting_.empty()) {
            if (!hand_over()) return false;
        }
        const WebPMuxAnimParams params{.bgcolor = 0, .loop_count = 0};
        WebPData assembled{};
        if (WebPMuxSetCanvasSize(mux_.get(), static_cast<int>(info_.width), static_cast<int>(info_.height)) !=
                WEBP_MUX_OK ||
            WebPMuxSetAnimationParams(mux_.get(), &params) != WEBP_MUX_OK ||
            WebPMuxAssemble(mux_.get(), &assembled) != WEBP_MUX_OK) {
            return failed_with("libwebpmux could not put the frames together");
        }
        mux_.reset();
        sink.add(assembled.bytes, assembled.size);
        WebPDataClear(&assembled);
        return true;
    }
    // A still picture, decoded into next_buffer(), as a still WebP.
    bool write_still(buffered_output& sink) {
        encoded bits;
        if (!encode(frames_[now_].data, info_.width, info_.height, pixel_bytes_, pixel_bytes_ * info_.width, effort_,
                    bits, problem_)) {
            return false;
        }
        sink.add(bits.writer.mem, bits.writer.size);
        return true;
    }
    const std::string& problem() const { return problem_; }

  private:
    // The oldest frame waiting, once encoded, into the mux.
    bool hand_over() {
        auto [job, done] = std::move(waiting_.front());
        waiting_.pop_front();
        done.get();
        if (!job->ok) return failed_with(job->problem);
        if (!mux_) {
            mux_.reset(WebPMuxNew());
            if (!mux_) return failed_with("not enough memory");
        }
        job->frame.bitstream.bytes = job->bits.writer.mem;
        job->frame.bitstream.size = job->bits.writer.size;
        return WebPMuxPushFrame(mux_.get(), &job->frame, 1) == WEBP_MUX_OK ||
               failed_with("libwebpmux refused a frame");
    }
    bool failed_with(const std::string& problem) {
        problem_ = problem;
        return false;
    }
    const rastelle_info& info_;
    size_t pixel_bytes_;
    webp_effort effort_;
    byte_buffer frames_[2];
    int now_ = 0;
    unsigned threads_ = encoder_threads();
    std::deque<std::pair<std::unique_ptr<frame_job>, std::future<void>>> waiting_;
    std::unique_ptr<WebPMux, mux_release> mux_;
    std::string problem_;
};

}  // namespace

bool save_webp(rastelle_picture* p, const rastelle_info& info, const std::string& name, bool alpha, size_t& shown) {
    // libwebp takes and frees megabytes of work space for every frame. Kept in the heap,
    // rather than mapped afresh each time, they cost no page faults: half the time of a
    // palette animation.
    keep_freed_memory();
    std::array<uint8_t, 256 * 3> palette{};
    uint32_t count = 0;
    const bool indexed = rastelle_get_frame_palette(p, 0, palette.data(), &count) == RASTELLE_OK;
    webp_writer writer(info, alpha && info.has_alpha != 0, indexed ? palette_effort : colour_effort);
    if (!decode_whole(p, info, 0, writer.format(), writer.next_buffer(), shown)) return false;
    if (info.width == 0 || info.height == 0 || info.width > WEBP_MAX_DIMENSION || info.height > WEBP_MAX_DIMENSION) {
        report_failure("the picture is " + std::to_string(info.width) + " x " + std::to_string(info.height) +
                       "; a WebP holds 1 x 1 to " + std::to_string(WEBP_MAX_DIMENSION) + " x " +
                       std::to_string(WEBP_MAX_DIMENSION));
        return false;
    }
    output_file out;
    if (!open_save(name, out)) return false;
    buffered_output sink{.out = &out, .pending = {}, .failed = false, .reason = {}};
    const bool animation = has_frames(info);
    bool ok = true;
    frame_clock clock(1000);
    if (!animation) {
        ok = writer.write_still(sink);
    } else {
        for (uint32_t k = 0; ok && k < info.frames; ++k) {
            if (k > 0) ok = decode_whole(p, info, k, writer.format(), writer.next_buffer(), shown);
            rastelle_frame_info frame{};
            frame.struct_size = sizeof frame;
            rastelle_get_frame_info(p, k, &frame);
            ok = ok && writer.add(k, clock.next(frame));
        }
        ok = ok && writer.finish(sink);
    }
    sink.flush();
    if (!ok) {
        // A decoding failure has said so already; an encoder's is said here.
        discard_output(out);
        if (!writer.problem().empty()) report_failure(writer.problem());
        return false;
    }
    if (!finish_save(name, out, !sink.failed, sink.reason)) return false;
    if (animation) {
        end_line();
        say(animation_line(info.frames, info, clock.ticks()));
    }
    return true;
}

#endif
