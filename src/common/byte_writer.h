// Bounds by construction: every frame and payload of the library is laid out
// through a ByteWriter over a fixed buffer. A write that would pass the end
// (or a negative count, or a null source) is refused, and from then on the
// writer refuses everything and ok() is false, so a caller checks once at
// the end instead of before every field.
#pragma once

#include <cstdint>

namespace tagwell {

class ByteWriter {
public:
    ByteWriter(unsigned char *buffer, int capacity) : buffer_(buffer), capacity_(capacity) {}

    ByteWriter &byte(unsigned long value) {
        if (room(1)) buffer_[size_++] = static_cast<unsigned char>(value & 0xFFu);
        return *this;
    }
    // Multi-byte values go high byte first; bits above the width are dropped.
    ByteWriter &be16(unsigned long value) { return byte(value >> 8).byte(value); }
    ByteWriter &be24(unsigned long value) { return byte(value >> 16).be16(value); }
    ByteWriter &be32(unsigned long value) { return byte(value >> 24).be24(value); }

    ByteWriter &copy(const unsigned char *source, long count) {
        if (count < 0 || (count > 0 && source == nullptr)) {
            failed_ = true;
            return *this;
        }
        if (room(count)) {
            for (long i = 0; i < count; ++i) buffer_[size_++] = source[i];
        }
        return *this;
    }

    bool ok() const { return !failed_; }
    int size() const { return size_; }

private:
    bool room(long count) {
        if (failed_ || count > capacity_ - size_) {
            failed_ = true;
            return false;
        }
        return true;
    }

    unsigned char *buffer_;
    int capacity_;
    int size_ = 0;
    bool failed_ = false;
};

} // namespace tagwell
