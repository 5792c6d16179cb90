// The Magic family's checksum: a plain 8-bit sum of frame[1] to frame[n - 1],
// the header left out and nothing negated.
#pragma once

namespace tagwell::magic {

inline unsigned char sum_after_header(const unsigned char *frame, int n) {
    unsigned int sum = 0;
    for (int i = 1; i < n; ++i) sum += frame[i];
    return static_cast<unsigned char>(sum & 0xFFu);
}

} // namespace tagwell::magic
