// The reading side of ByteWriter: fields are taken out of a received frame
// one after the other. A read past the end (or a negative count) fails the
// reader once; from then on every read gives 0 or nullptr and ok() is false,
// so a caller takes all its fields and checks once at the end.
#pragma once

namespace tagwell {

class ByteReader {
public:
    ByteReader(const unsigned char *bytes, int size) : bytes_(bytes), size_(bytes != nullptr && size > 0 ? size : 0) {}

    unsigned int u8() {
        const unsigned char *at = take(1);
        return at != nullptr ? at[0] : 0u;
    }
    // Multi-byte values come high byte first.
    unsigned int be16() {
        const unsigned char *at = take(2);
        return at != nullptr ? (static_cast<unsigned int>(at[0]) << 8) | at[1] : 0u;
    }
    unsigned long be24() {
        const unsigned char *at = take(3);
        if (at == nullptr) return 0ul;
        return (static_cast<unsigned long>(at[0]) << 16) | (static_cast<unsigned long>(at[1]) << 8) | at[2];
    }
    // The next n bytes, or nullptr when they are not all there. Zero bytes
    // give a pointer to the current position (never dereferenced by a caller).
    const unsigned char *bytes(int n) { return take(n); }
    ByteReader &skip(int n) {
        take(n);
        return *this;
    }

    int remaining() const { return failed_ ? 0 : size_ - position_; }
    bool ok() const { return !failed_; }

private:
    const unsigned char *take(int n) {
        if (failed_ || n < 0 || n > size_ - position_ || (n > 0 && bytes_ == nullptr)) {
            failed_ = true;
            return nullptr;
        }
        const unsigned char *at = bytes_ + position_;
        position_ += n;
        return at;
    }

    const unsigned char *bytes_;
    int size_;
    int position_ = 0;
    bool failed_ = false;
};

} // namespace tagwell
