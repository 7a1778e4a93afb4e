// The PNG writer: rows decoded in bands, scaled for thumbnails, and encoded by libpng.
#include "png.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <memory>
#include <vector>

#include "console.h"
#include "png_metadata.h"
#include "save_file.h"
#include "render.h"
#include "platform.h"

#ifdef RASTELLE_WITH_PNG
#include <png.h>
#endif

thumbnail_size fit_thumbnail(uint32_t width, uint32_t height, uint32_t x_aspect, uint32_t y_aspect, uint32_t size) {
    double shown_width = width;
    double shown_height = height;
    // Pixels wider than tall make the picture shorter; taller than wide, narrower. A ratio
    // past 4:1 is no real display's, and more likely a damaged header.
    if (x_aspect > 0 && y_aspect > 0 && x_aspect <= 4 * y_aspect && y_aspect <= 4 * x_aspect) {
        if (x_aspect > y_aspect) {
            shown_height = shown_height * y_aspect / x_aspect;
        } else {
            shown_width = shown_width * x_aspect / y_aspect;
        }
    }
    const double scale = std::min(1.0, size / std::max({shown_width, shown_height, 1.0}));
    thumbnail_size out;
    out.width = std::clamp(static_cast<uint32_t>(std::lround(shown_width * scale)), 1u, std::max(width, 1u));
    out.height = std::clamp(static_cast<uint32_t>(std::lround(shown_height * scale)), 1u, std::max(height, 1u));
    return out;
}

namespace {

// Rows of the picture, top first, in one format, decoded a band at a time into a buffer of
// about a megabyte: the PNG never needs the whole picture in a second buffer.
class band_reader {
  public:
    band_reader(rastelle_picture* p, uint32_t frame, rastelle_format format, uint32_t width, uint32_t height)
        : p_(p), frame_(frame), format_(format), height_(height), row_bytes_(rastelle_format_bytes(format) * width) {
        band_rows_ = static_cast<uint32_t>(std::clamp<size_t>((size_t{1} << 20) / std::max<size_t>(row_bytes_, 1), 1,
                                                              std::max<uint32_t>(height, 1)));
    }
    // The next row, or null when the decoding failed (rastelle_message tells why).
    const uint8_t* next() {
        if (row_ == band_first_ + band_count_) {
            if (row_ >= height_) return nullptr;
            band_first_ = row_;
            band_count_ = std::min(band_rows_, height_ - row_);
            if (band_.empty()) band_.resize(row_bytes_ * band_rows_);
            // Asked to stop (Ctrl-C): no more rows, and the file in the making goes.
            if (stop_requested() != 0 ||
                rastelle_decode_rows(p_, frame_, format_, band_first_, band_count_, band_.data(), row_bytes_) != RASTELLE_OK) {
                band_count_ = 0;
                row_ = height_;
                failed_ = true;
                return nullptr;
            }
        }
        return band_.data() + row_bytes_ * (row_++ - band_first_);
    }
    // Decodes the first band now, so that the picture's failures come before the output
    // is made. False when the decoding failed.
    bool start() {
        if (height_ == 0 || next() == nullptr) return !failed_;
        --row_;
        return true;
    }
    // Rows unpacked in order give the report's end with the last row: where the rows stop
    // before it, the library is asked for it.
    void end_report() {
        if (failed_ || height_ == 0 || band_first_ + band_count_ >= height_) return;
        rastelle_finish(p_);
    }
    bool failed() const { return failed_; }

  private:
    rastelle_picture* p_;
    uint32_t frame_;
    rastelle_format format_;
    uint32_t height_;
    size_t row_bytes_;
    uint32_t band_rows_ = 1;
    uint32_t band_first_ = 0;
    uint32_t band_count_ = 0;
    uint32_t row_ = 0;
    bool failed_ = false;
    std::vector<uint8_t> band_;
};

// Where each source pixel of one axis goes when `from` pixels shrink to `to` (to <= from):
// source pixel i covers [i x to, (i + 1) x to) in units of which each target pixel has
// `from`, so it lies on one target pixel or two, with these weights.
struct box_share {
    uint32_t target = 0;
    uint64_t first = 0;   // weight on `target`
    uint64_t second = 0;  // weight on `target + 1`
};
std::vector<box_share> box_shares(uint32_t from, uint32_t to) {
    std::vector<box_share> shares(from);
    for (uint32_t i = 0; i < from; ++i) {
        const uint64_t start = uint64_t{i} * to;
        const uint64_t end = start + to;
        const uint64_t target = start / from;
        const uint64_t boundary = (target + 1) * from;
        shares[i].target = static_cast<uint32_t>(target);
        shares[i].first = std::min(end, boundary) - start;
        shares[i].second = end > boundary ? end - boundary : 0;
    }
    return shares;
}

// A thumbnail's rows, top first: the picture shrunk by a box filter, each target pixel
// the average of the source area it covers, partly covered source pixels weighed by the
// part. Colours are weighed by their alpha, so that transparent pixels lend no colour.
// Two target rows are summed at a time: memory follows the thumbnail's width only.
class box_scaler {
  public:
    box_scaler(band_reader& source, uint32_t width, uint32_t height, thumbnail_size size, bool alpha)
        : source_(source), width_(width), height_(height), size_(size), alpha_(alpha),
          across_(box_shares(width, size.width)), down_(box_shares(height, size.height)),
          line_(4 * size_t{size.width}), current_(4 * size_t{size.width}), following_(4 * size_t{size.width}),
          row_((alpha ? 4 : 3) * size_t{size.width}) {}

    // The next thumbnail row (RGB, or RGBA with alpha), or null when decoding failed.
    const uint8_t* next() {
        // Source rows are added until the one that finishes target row `done_`.
        while (!(source_row_ > 0 && uint64_t{source_row_} * size_.height >= (uint64_t{done_} + 1) * height_)) {
            const uint8_t* row = source_.next();
            if (row == nullptr) return nullptr;
            add_row(row, down_[source_row_]);
            ++source_row_;
        }
        emit();
        std::swap(current_, following_);
        std::fill(following_.begin(), following_.end(), 0);
        ++done_;
        return row_.data();
    }

  private:
    void add_row(const uint8_t* row, const box_share& down) {
        std::fill(line_.begin(), line_.end(), 0);
        const size_t step = alpha_ ? 4 : 3;
        for (uint32_t x = 0; x < width_; ++x) {
            const uint8_t* px = row + step * x;
            const uint64_t a = alpha_ ? px[3] : 1;
            const uint64_t value[4] = {px[0] * a, px[1] * a, px[2] * a, a};
            const box_share& s = across_[x];
            uint64_t* first = &line_[4 * size_t{s.target}];
            for (size_t c = 0; c < 4; ++c) first[c] += s.first * value[c];
            if (s.second > 0) {
                for (size_t c = 0; c < 4; ++c) first[4 + c] += s.second * value[c];
            }
        }
        // Target row down.target is current_ while unfinished, the next one following_.
        std::vector<uint64_t>& a = down.target == done_ ? current_ : following_;
        for (size_t k = 0; k < line_.size(); ++k) a[k] += down.first * line_[k];
        if (down.second > 0) {
            for (size_t k = 0; k < line_.size(); ++k) following_[k] += down.second * line_[k];
        }
    }
    void emit() {
        // Every target pixel sums width x height units of weight.
        const uint64_t whole = uint64_t{width_} * height_;
        const auto rounded = [](uint64_t sum, uint64_t by) {
            return by == 0 ? uint8_t{0} : static_cast<uint8_t>(std::min<uint64_t>((sum + by / 2) / by, 255));
        };
        for (uint32_t x = 0; x < size_.width; ++x) {
            const uint64_t* sum = &current_[4 * size_t{x}];
            if (alpha_) {
                uint8_t* out = &row_[4 * size_t{x}];
                for (size_t c = 0; c < 3; ++c) out[c] = rounded(sum[c], sum[3]);
                out[3] = rounded(sum[3], whole);
            } else {
                uint8_t* out = &row_[3 * size_t{x}];
                for (size_t c = 0; c < 3; ++c) out[c] = rounded(sum[c], whole);
            }
        }
    }

    band_reader& source_;
    uint32_t width_;
    uint32_t height_;
    thumbnail_size size_;
    bool alpha_;
    std::vector<box_share> across_;
    std::vector<box_share> down_;
    std::vector<uint64_t> line_;       // the source row being added, summed across
    std::vector<uint64_t> current_;    // target row done_, being summed
    std::vector<uint64_t> following_;  // target row done_ + 1
    std::vector<uint8_t> row_;
    uint32_t source_row_ = 0;
    uint32_t done_ = 0;
};

// The output file as libpng sees it: its bytes gathered into large writes.
struct png_sink {
    output_file* out = nullptr;
    std::vector<uint8_t> pending;
    bool failed = false;
    std::string reason;

    void flush() {
        if (!failed && !pending.empty() && !write_output(*out, pending, {}, reason)) failed = true;
        pending.clear();
    }
};

#ifdef RASTELLE_WITH_PNG

// What one PNG holds and where its rows come from.
struct png_job {
    uint32_t width = 0;
    uint32_t height = 0;
    int colour_type = PNG_COLOR_TYPE_RGB;
    int bit_depth = 8;
    int level = png_default_level;
    std::vector<png_color> palette;
    std::vector<png_byte> transparency;  // tRNS: an alpha for each palette entry up to the transparent one
    png_metadata metadata;               // pHYs and tEXt
    std::vector<png_text> texts;         // libpng's view of the metadata's texts
    band_reader* rows = nullptr;
    box_scaler* thumbnail = nullptr;
    std::string problem;  // libpng's own message on an error
};

void write_bytes(png_structp png, png_bytep data, size_t length) {
    auto* sink = static_cast<png_sink*>(png_get_io_ptr(png));
    sink->pending.insert(sink->pending.end(), data, data + length);
    if (sink->pending.size() >= (size_t{1} << 20)) sink->flush();
    // A full disk stops the encoding at once, rather than after the whole picture.
    if (sink->failed) png_error(png, "write failed");
}
void flush_nothing(png_structp) {}

// libpng's errors come back to encode() through longjmp; only C frames and this one lie between.
[[noreturn]] void png_failed(png_structp png, png_const_charp message) {
    static_cast<png_job*>(png_get_error_ptr(png))->problem = message;
    png_longjmp(png, 1);
}
void png_warned(png_structp, png_const_charp) {}

// The chunks and rows; a libpng error jumps back to encode().
[[gnu::noinline]] bool encode_rows(png_structp png, png_infop info, png_job& job) {
    png_set_IHDR(png, info, job.width, job.height, job.bit_depth, job.colour_type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!job.palette.empty()) png_set_PLTE(png, info, job.palette.data(), static_cast<int>(job.palette.size()));
    if (!job.transparency.empty()) {
        png_set_tRNS(png, info, job.transparency.data(), static_cast<int>(job.transparency.size()), nullptr);
    }
    if (job.metadata.has_resolution) {
        const png_resolution& r = job.metadata.resolution;
        png_set_pHYs(png, info, r.x, r.y, r.metres ? PNG_RESOLUTION_METER : PNG_RESOLUTION_UNKNOWN);
    }
    if (!job.texts.empty()) png_set_text(png, info, job.texts.data(), static_cast<int>(job.texts.size()));
    png_set_compression_level(png, job.level);
    // Palette indexes do not predict from their neighbours: unfiltered rows pack best.
    // Colour rows choose between Sub and Up: on photographs and HAM pictures that packs as
    // well as libpng's whole choice with Paeth and Average, in less time, and far better
    // than either alone on flat areas. With no compression at all, filters are time lost.
    if (job.colour_type == PNG_COLOR_TYPE_PALETTE || job.level == 0) {
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    } else {
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB | PNG_FILTER_UP);
    }
    png_set_compression_buffer_size(png, 256 * 1024);
    png_write_info(png, info);
    // Indexes come a byte a pixel; libpng packs them into 1, 2 or 4 bits.
    if (job.bit_depth < 8) png_set_packing(png);
    for (uint32_t y = 0; y < job.height; ++y) {
        const uint8_t* row = job.thumbnail != nullptr ? job.thumbnail->next() : job.rows->next();
        if (row == nullptr) return false;
        png_write_row(png, row);
    }
    png_write_end(png, info);
    return true;
}

// 1: written; 0: the rows could not be decoded; -1: libpng failed (job.problem says why).
int encode(png_job& job, png_sink& sink) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &job, png_failed, png_warned);
    if (png == nullptr) {
        job.problem = "not enough memory";
        return -1;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        job.problem = "not enough memory";
        return -1;
    }
    png_set_write_fn(png, &sink, write_bytes, flush_nothing);
    int result = -1;
    if (setjmp(png_jmpbuf(png)) == 0) result = encode_rows(png, info, job) ? 1 : 0;
    png_destroy_write_struct(&png, &info);
    return result;
}

#endif

}  // namespace

bool png_available() {
#ifdef RASTELLE_WITH_PNG
    return true;
#else
    return false;
#endif
}

bool save_png(rastelle_picture* p, const rastelle_info& info, const std::string& name, const png_choice& choice,
              size_t shown) {
#ifndef RASTELLE_WITH_PNG
    (void)p, (void)info, (void)name, (void)choice, (void)shown;
    report_failure("this rastelle was built without PNG output");
    return false;
#else
    png_job job;
    // True colour is mostly photographs and renderings, which a harder search hardly shrinks.
    const bool true_colour = info.kind == RASTELLE_KIND_RGBN || info.kind == RASTELLE_KIND_RGB8 ||
                             info.kind == RASTELLE_KIND_DEEP || (info.kind != RASTELLE_KIND_PBM && info.planes > 8);
    job.level = choice.level >= 0                       ? choice.level
                : true_colour && choice.thumbnail == 0 ? png_true_colour_level
                                                        : png_default_level;
    std::array<uint8_t, 256 * 3> colours{};
    uint32_t count = 0;
    // A mask plane, or 32 and 64 planes, need an alpha for every pixel; a transparent
    // colour needs one for a palette entry.
    const bool own_alpha = choice.alpha && info.has_alpha != 0;
    const bool indexed = choice.thumbnail == 0 && rastelle_get_frame_palette(p, choice.frame, colours.data(), &count) == RASTELLE_OK &&
                         !(own_alpha && info.masking != 2);
    rastelle_format format = choice.alpha ? RASTELLE_RGBA8 : RASTELLE_RGB8;
    job.colour_type = choice.alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
    job.width = info.width;
    job.height = info.height;
    if (indexed) {
        format = RASTELLE_INDEX8;
        job.colour_type = PNG_COLOR_TYPE_PALETTE;
        const uint32_t planes = info.kind == RASTELLE_KIND_PBM ? 8 : info.planes;
        job.bit_depth = planes <= 1 ? 1 : planes == 2 ? 2 : planes <= 4 ? 4 : 8;
        // Every value the pixels can hold has an entry, so that no reader meets an index
        // past the palette.
        count = std::clamp(count, 1u, 1u << job.bit_depth);
        for (uint32_t i = 0; i < count; ++i) {
            job.palette.push_back({colours[3 * i], colours[3 * i + 1], colours[3 * i + 2]});
        }
        if (own_alpha && info.transparent < count) {
            job.transparency.assign(info.transparent + 1, 255);
            job.transparency.back() = 0;
        }
    }

    const bool empty = info.width == 0 || info.height == 0;
    band_reader rows(p, choice.frame, format, info.width, empty ? 0 : info.height);
    std::unique_ptr<box_scaler> thumbnail;
    const bool started = rows.start();
    shown = show_events(p, shown);
    if (!started) {
        if (stop_requested() == 0) report_failure(rastelle_message(p));
        return false;
    }
    if (empty) {
        report_failure("the picture has no pixels (" + std::to_string(info.width) + " x " +
                       std::to_string(info.height) + "); a PNG cannot hold it");
        return false;
    }
    if (choice.thumbnail > 0) {
        const thumbnail_size size = fit_thumbnail(info.width, info.height, info.x_aspect, info.y_aspect,
                                                  static_cast<uint32_t>(choice.thumbnail));
        thumbnail = std::make_unique<box_scaler>(rows, info.width, info.height, size, choice.alpha);
        job.width = size.width;
        job.height = size.height;
        job.thumbnail = thumbnail.get();
    }
    job.rows = &rows;
    job.metadata = png_metadata_of(p, info, choice.thumbnail > 0);
    for (png_text_chunk& t : job.metadata.texts) {
        png_text text{};
        text.compression = PNG_TEXT_COMPRESSION_NONE;
        text.key = t.keyword.data();
        text.text = t.text.data();
        text.text_length = t.text.size();
        job.texts.push_back(text);
    }

    // The file is made before its rows, and "Saving as" said after them, when the report
    // is whole. A file that cannot be made is said after the whole report, as always.
    output_file out;
    std::string not_made;
    bool announced = false;
    if (!create_output(name, out, not_made)) {
        rows.end_report();
        shown = show_events(p, shown);
        if (!open_save(name, out, choice.announce)) return false;
        announced = true;
    }
    png_sink sink{.out = &out, .pending = {}, .failed = false, .reason = {}};
    sink.pending.reserve(size_t{1} << 20);
    const int encoded = encode(job, sink);
    sink.flush();
    if (encoded == 0) {
        // The library failed in the middle of the picture: its reason, not the file's.
        discard_output(out);
        show_events(p, shown);
        if (stop_requested() == 0) report_failure(rastelle_message(p));
        return false;
    }
    rows.end_report();
    shown = show_events(p, shown);
    if (choice.announce && !announced) announce_save(name);
    const std::string reason = sink.failed ? sink.reason : encoded == -1 ? job.problem : std::string{};
    return finish_save(name, out, encoded == 1 && !sink.failed, reason);
#endif
}
