#include "magic/verdict.h"

#include "magic/checksum.h"
#include "magic/constants.h"

namespace tagwell::magic {

Verdict judge_reply(const unsigned char *reply, int received, int length) {
    if (reply == nullptr || length < kShortestReply || length > kBufferSize || received < length)
        return Verdict::incomplete;
    return reply[length - 2] == sum_after_header(reply, length - 2) ? Verdict::ok : Verdict::bad_checksum;
}

int value_of(const unsigned char *reply, int received, int length, int at) {
    const Span value = verified_span(reply, received, length, at, 1);
    return value ? static_cast<int>(value.bytes[0]) : static_cast<int>(RESULT_FAIL);
}

Span verified_span(const unsigned char *reply, int received, int length, int from, int count) {
    if (judge_reply(reply, received, length) != Verdict::ok) return {};
    return span_within(reply, length, from, count);
}

int transmission_power_of(const unsigned char *reply, int received) {
    constexpr int kLength = 9;
    constexpr unsigned char kAnswerFrame = 0x01;
    constexpr unsigned char kGetTransmissionPower = 0xB7;
    if (judge_reply(reply, received, kLength) != Verdict::ok) return RESULT_FAIL;
    if (reply[0] != kHeader || reply[1] != kAnswerFrame || reply[2] != kGetTransmissionPower) return RESULT_FAIL;
    return reply[kReplyData] << 8 | reply[kReplyData + 1];
}

} // namespace tagwell::magic
