#include "magic/verdict.h"

#include "magic/codec.h"

namespace tagwell::magic {

Verdict judge_frame(const unsigned char *reply, int received, unsigned char command) {
    if (reply == nullptr || received <= 0) return Verdict::incomplete;
    if (reply[0] != kHeader) return Verdict::wrong_frame;
    if (received < kHead) return Verdict::incomplete;
    const int announced = announced_length(reply);
    if (announced > kReplyCapacity) return Verdict::wrong_frame;
    if (received < announced) return Verdict::incomplete;
    if (received > announced || reply[kTypeAt] != kAnswerFrame) return Verdict::wrong_frame;
    if (reply[kCommandAt] != command && reply[kCommandAt] != kErrorCommand) return Verdict::wrong_frame;
    if (!verifies(reply, announced)) return Verdict::bad_checksum;
    return reply[kCommandAt] == kErrorCommand ? Verdict::error_frame : Verdict::ok;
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
