// The reader family's checksum: the two's complement of the 8-bit sum of the
// bytes it covers, so that a whole frame sums to 0 modulo 256.
#pragma once

namespace tagwell::reader {

inline unsigned char checksum_of(const unsigned char *frame, int count) {
    unsigned int sum = 0;
    for (int i = 0; i < count; ++i) sum += frame[i];
    return static_cast<unsigned char>(0x100u - (sum & 0xFFu));
}

} // namespace tagwell::reader
