// The Magic frame family: BB, the frame type (00 command, 01 answer, 02
// notification), the command code, a two-byte parameter length PL (high
// byte first), PL parameter bytes, the 8-bit sum of the bytes between header
// and checksum, and the end mark 7E. Its limits are named here once; the
// codec, the senders, the wait, the verdicts and the reply shapes read them.
#pragma once

#include "common/frame_traits.h"
#include "magic/checksum.h"
#include "magic/constants.h"

namespace tagwell::magic {

inline constexpr int kHead = 5;
inline constexpr int kCommandAt = 2;
inline constexpr int kTypeAt = 1;
inline constexpr unsigned char kAnswerFrame = 0x01;
inline constexpr unsigned char kLastFrameType = 0x02; // a notification
// The module's error answer, BB 01 FF 00 01 code cs 7E, answers whatever
// call is in flight.
inline constexpr unsigned char kErrorCommand = 0xFF;
inline constexpr int kErrorCodeAt = kReplyData;
// Header, type, code, PL(2), checksum, end mark: a frame without parameters.
inline constexpr int kOverhead = kBareFrame + kPlBytes;
// Tag data and notifications may be longer than any reply.
inline constexpr int kLongestParameters = 505;
inline constexpr int kLongest = kOverhead + kLongestParameters;
inline constexpr int kReplyCapacity = kBufferSize;

inline int announced_length(const unsigned char *head) { return (head[3] << 8 | head[4]) + kOverhead; }

inline int frame_length(const unsigned char *head) {
    if (head == nullptr || head[0] != kHeader || head[kTypeAt] > kLastFrameType) return 0;
    return announced_length(head);
}

inline bool verifies(const unsigned char *frame, int length) {
    return frame != nullptr && length >= kOverhead && frame[length - 1] == kEndMark &&
           frame[length - 2] == sum_after_header(frame, length - 2);
}

inline bool answers(const unsigned char *frame, int length, unsigned char command) {
    return frame != nullptr && length >= kOverhead && length <= kReplyCapacity && frame[0] == kHeader &&
           frame[kTypeAt] == kAnswerFrame && announced_length(frame) == length &&
           (frame[kCommandAt] == command || frame[kCommandAt] == kErrorCommand);
}

inline int error_code(const unsigned char *frame, int length, const Request &request) {
    if (!answers(frame, length, request.command) || frame[kCommandAt] != kErrorCommand) return -1;
    return length > kErrorCodeAt + 2 ? frame[kErrorCodeAt] : 0;
}

inline constexpr FrameTraits kFrames{kHeader,   kHead,        kLongest, kReplyCapacity, kCommandAt,
                                     kOverhead, frame_length, verifies, answers,        error_code};

} // namespace tagwell::magic
