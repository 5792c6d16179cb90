// The reader frame family: A0, a length byte L counting the bytes after it,
// the reader address, the command code, the payload, and a checksum that
// makes the whole frame sum to 0. Its limits are named here once; the codec,
// the senders, the wait, the verdicts and the reply shapes read them.
#pragma once

#include <tagwell/reader.h>

#include "common/frame_traits.h"
#include "reader/checksum.h"

namespace tagwell::reader {

inline constexpr unsigned char kHeader = 0xA0;
inline constexpr int kLengthAt = 1;
inline constexpr int kHead = 2;
inline constexpr int kCommandAt = 3;
// The bytes in front of what the length byte counts: the header and itself.
inline constexpr int kUncounted = 2;
// Header, length, address, command, checksum: a frame without payload.
inline constexpr int kOverhead = 5;
// Tag notifications may be longer than any reply: a length byte of FF.
inline constexpr int kLongest = 0xFF + kUncounted;
inline constexpr int kReplyCapacity = READER_FRAME_MAX;
inline constexpr int kFirstData = 4;
// The module's error answer: A0 04 address command code checksum.
inline constexpr int kErrorAnswer = 6;
inline constexpr int kErrorCodeAt = 4;

static_assert(kReplyCapacity == READER_PAYLOAD_MAX + kOverhead, "the payload fills the rest of a frame");

inline int frame_length(const unsigned char *head) {
    if (head == nullptr || head[0] != kHeader) return 0;
    const int length = head[kLengthAt] + kUncounted;
    return length < kOverhead ? 0 : length;
}

inline bool verifies(const unsigned char *frame, int length) {
    return frame != nullptr && length >= kOverhead && frame[length - 1] == checksum_of(frame, length - 1);
}

inline bool answers(const unsigned char *frame, int length, unsigned char command) {
    return frame != nullptr && length >= kOverhead && length <= kReplyCapacity && frame_length(frame) == length &&
           frame[kCommandAt] == command;
}

// A six-byte answer of the request's command where the method takes a
// longer one: the module reports why it failed, at byte 4.
inline int error_code(const unsigned char *frame, int length, const Request &request) {
    if (length != kErrorAnswer || request.takes(kErrorAnswer) || !answers(frame, length, request.command)) return -1;
    return frame[kErrorCodeAt];
}

inline constexpr FrameTraits kFrames{kHeader,   kHead,        kLongest, kReplyCapacity, kCommandAt,
                                     kOverhead, frame_length, verifies, answers,        error_code};

} // namespace tagwell::reader
