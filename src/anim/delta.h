// The delta methods of animations: each changes a planar frame into the next one.
#pragma once

#include <cstdint>
#include <span>

#include "iff/chunks.h"
#include "picture/picture.h"

namespace rastelle {

// A frame's planes as an ILBM BODY holds them (without a mask plane): each row is `planes`
// plane rows of needed(width) bytes, one after another.
struct plane_frame {
    std::span<uint8_t> bytes;  // height x planes x needed(width) bytes
    int64_t width = 0;
    int64_t height = 0;
    int64_t planes = 0;

    int64_t row_bytes() const { return needed(width); }
    int64_t stride() const { return planes * row_bytes(); }
    // Plane row `plane` of row `y`; both must be inside the frame.
    uint8_t* plane_row(int64_t plane, int64_t y) const {
        return bytes.data() + y * stride() + plane * row_bytes();
    }
};

// What a frame's ANHD says of its delta, with the delta's data: the DLTA chunk, or the
// BODY for method 1.
struct delta_frame {
    int64_t method = 0;
    uint32_t bits = 0;         // the ANHD's option bits
    int64_t mask = 0;          // method 1: bit n set = plane n has data
    int64_t x = 0;             // method 1: the changed rectangle
    int64_t y = 0;
    int64_t w = 0;
    int64_t h = 0;
    int64_t compression = 0;   // method 1: how its BODY is packed (the first frame's BMHD)
    std::span<const uint8_t> data;  // the chunk's bytes that the file holds
};

// Big-endian values read in order from a delta's data, through be_value. A value the data
// does not hold whole reads as zero and marks the reader failed, so that a decoder checks
// once where it is convenient.
class delta_reader {
public:
    explicit delta_reader(std::span<const uint8_t> data, int64_t pos = 0) : data_(data) { seek(pos); }

    // Moves to byte `pos`; false (and failed) when that is outside the data.
    bool seek(int64_t pos) {
        if (pos < 0 || pos > std::ssize(data_)) {
            failed_ = true;
            pos_ = std::ssize(data_);
            return false;
        }
        pos_ = pos;
        return true;
    }
    int64_t pos() const { return pos_; }
    // The data from the reading position on, for decoders that walk it themselves.
    const uint8_t* here() const { return data_.data() + pos_; }
    int64_t left() const { return std::ssize(data_) - pos_; }
    // False once any read or seek went outside the data.
    bool ok() const { return !failed_; }

    uint32_t u8() { return static_cast<uint32_t>(take(1)); }
    uint32_t u16() { return static_cast<uint32_t>(take(2)); }
    uint32_t u32() { return static_cast<uint32_t>(take(4)); }
    int32_t s16() { return static_cast<int16_t>(take(2)); }
    int32_t s32() { return static_cast<int32_t>(take(4)); }
    // An unsigned value of `size` bytes (1, 2 or 4).
    uint32_t value(int64_t size) { return static_cast<uint32_t>(take(size)); }

private:
    uint32_t take(int64_t size) {
        if (left() < size) {
            failed_ = true;
            pos_ = std::ssize(data_);
            return 0;
        }
        // The value's own bytes, which the check above found whole.
        const uint32_t v = be_value(data_.subspan(static_cast<size_t>(pos_), static_cast<size_t>(size)), 0, size);
        pos_ += size;
        return v;
    }

    std::span<const uint8_t> data_;
    int64_t pos_ = 0;
    bool failed_ = false;
};

// Runs that repeat one value from anywhere in a plane are how a few bytes of a delta can
// write many. A delta may repeat no more than a few frames' worth of bytes in all, so that a
// hostile one costs no more time than a few frames do; past that it is damaged.
class repeat_budget {
public:
    explicit repeat_budget(const plane_frame& frame) : left_(4 * std::ssize(frame.bytes) + 65536) {}
    // False once `bytes` more repeated bytes pass the budget.
    bool take(int64_t bytes) {
        left_ -= bytes;
        return left_ >= 0;
    }

private:
    int64_t left_;
};

// The methods with a pointer table give one pointer a plane in each of their lists; a
// list has its method's usual length (8 or 16), or one entry a plane for pictures of more
// planes than that (24-plane animations), lists following one another.
inline int64_t pointer_count(int64_t usual, int64_t planes) { return planes > usual ? planes : usual; }

// Whether a method has a decoder here (0, whole pictures, are unpacked as a BODY).
bool known_delta(int64_t method);
// Applies a delta of a known method other than 0 to `frame`, which holds the frame it
// changes. False when the data was damaged (a pointer outside it, runs past the bottom,
// the end of the column, or the end of the data): the change stops there, and nothing
// outside the frame or the data is read or written.
bool apply_delta(const delta_frame& delta, const plane_frame& frame);

// The decoders, one a method (or a pair of methods sharing a layout); same contract.
bool apply_xor_ilbm(const delta_frame& delta, const plane_frame& frame);        // 1
bool apply_horizontal(const delta_frame& delta, const plane_frame& frame);      // 2 long, 3 short
bool apply_general(const delta_frame& delta, const plane_frame& frame);         // 4
bool apply_byte_vertical(const delta_frame& delta, const plane_frame& frame);   // 5
bool apply_vertical(const delta_frame& delta, const plane_frame& frame);        // 7 and 8
bool apply_walls_and_piles(const delta_frame& delta, const plane_frame& frame); // 74 ('J')
bool apply_offset_lists(const delta_frame& delta, const plane_frame& frame);    // 100 ('d'), 101 ('e')
bool apply_word_lists(const delta_frame& delta, const plane_frame& frame);      // 108 ('l')

}  // namespace rastelle
