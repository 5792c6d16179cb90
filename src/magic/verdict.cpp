/*
 * Decides whether received bytes answer a given command, and reads values out of them. judge_frame
 * holds the rules; the functions that take a length apply it through shared templates. kFrames
 * gives the frame wait a matching notion of an answer, but leaves the checksum to judge_frame.
 */
#include "magic/verdict.h"

#include "magic/checksum.h"
#include "magic/constants.h"

namespace tagwell::magic {

namespace {

constexpr int kHead = 5;
constexpr int kFrameOverhead = 7;
constexpr unsigned char kAnswerFrame = 0x01;
constexpr unsigned char kLastFrameType = 0x02; // a notification
constexpr unsigned char kErrorCode = 0xFF;
// Tag data and notifications may be longer than any reply.
constexpr int kLongest = 512;

// Needs all five head bytes: BB 01 B7 00 02 announces 2 + 7 = 9.
int announced_length(const unsigned char *head) { return (head[3] << 8 | head[4]) + kFrameOverhead; }

// Returns 0 when the head cannot start a frame. Types 0 to 2 pass, so frames other than answers
// can be measured too.
int frame_length(const unsigned char *head) {
    if (head == nullptr || head[0] != kHeader || head[1] > kLastFrameType) return 0;
    return announced_length(head);
}

bool answers(const unsigned char *frame, int length, unsigned char command) {
    return frame != nullptr && length >= kFrameOverhead && length <= kBufferSize && frame[0] == kHeader &&
           frame[1] == kAnswerFrame && announced_length(frame) == length &&
           (frame[2] == command || frame[2] == kErrorCode);
}

} // namespace

const FrameTraits kFrames{kHeader, kHead, kLongest, frame_length, answers};

Verdict judge_frame(const unsigned char *reply, int received, unsigned char command) {
    if (reply == nullptr || received <= 0) return Verdict::incomplete;
    if (reply[0] != kHeader) return Verdict::wrong_frame;
    if (received < kHead) return Verdict::incomplete;
    const int announced = announced_length(reply);
    // Tested before completeness: a PL above 43 can never fit the 50-byte buffer, so waiting for
    // more bytes would not help.
    if (announced > kBufferSize) return Verdict::wrong_frame;
    if (received < announced) return Verdict::incomplete;
    if (received > announced || reply[1] != kAnswerFrame) return Verdict::wrong_frame;
    if (reply[2] != command && reply[2] != kErrorCode) return Verdict::wrong_frame;
    if (reply[announced - 2] != sum_after_header(reply, announced - 2)) return Verdict::bad_checksum;
    // The checksum comes first, so a damaged error frame reads as bad_checksum.
    return reply[2] == kErrorCode ? Verdict::error_frame : Verdict::ok;
}

Verdict judge_reply(const unsigned char *reply, int received, int length, unsigned char command) {
    return judge_reply_of<judge_frame>(reply, received, length, command);
}

int value_of(const unsigned char *reply, int received, int length, unsigned char command, int at) {
    return value_of_reply<judge_frame>(reply, received, length, command, at);
}

Span verified_span(const unsigned char *reply, int received, int length, unsigned char command, int from, int count) {
    return verified_span_of<judge_frame>(reply, received, length, command, from, count);
}

int transmission_power_of(const unsigned char *reply, int received) {
    constexpr int kLength = 9;
    constexpr unsigned char kGetTransmissionPower = 0xB7;
    if (judge_reply(reply, received, kLength, kGetTransmissionPower) != Verdict::ok) return RESULT_FAIL;
    // High byte first: 07 D0 gives 7 * 256 + 208 = 2000.
    return reply[kReplyData] << 8 | reply[kReplyData + 1];
}

} // namespace tagwell::magic
