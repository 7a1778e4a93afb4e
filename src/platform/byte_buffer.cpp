// Zero-filled buffers over each system's allocate_zeroed and release_zeroed.
#include "platform.h"

byte_buffer::~byte_buffer() { release_zeroed(nullptr, data, mapped); }

bool make_zeroed(byte_buffer& buffer, size_t bytes) {
    buffer.size = bytes;
    buffer.mapped = bytes;
    buffer.data = static_cast<uint8_t*>(allocate_zeroed(nullptr, bytes));
    return buffer.data != nullptr;
}
