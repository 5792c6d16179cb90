#include "reader/verdict.h"

#include <tagwell/reader.h>

#include "reader/codec.h"

namespace tagwell::reader {

Verdict judge_frame(const unsigned char *reply, int received, unsigned char command) {
    if (reply == nullptr || received <= 0) return Verdict::incomplete;
    if (reply[0] != kHeader) return Verdict::wrong_frame;
    if (received < kHead) return Verdict::incomplete;
    const int announced = frame_length(reply);
    if (announced == 0 || announced > kReplyCapacity) return Verdict::wrong_frame;
    if (received < announced) return Verdict::incomplete;
    if (received > announced || reply[kCommandAt] != command) return Verdict::wrong_frame;
    return verifies(reply, announced) ? Verdict::ok : Verdict::bad_checksum;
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

// ---- Tag operations ----

namespace {
constexpr int kInventoryReply = 14;
constexpr int kIsoPairReply = 7;
} // namespace

Verdict judge_inventory(const unsigned char *reply, int received, unsigned char command) {
    const Verdict verdict = judge_frame(reply, received, command);
    if (verdict == Verdict::ok && received != kInventoryReply && received != kErrorAnswer) return Verdict::wrong_frame;
    return verdict;
}

IsoAnswer judge_iso(const unsigned char *reply, int received, unsigned char command) {
    if (judge_frame(reply, received, command) != Verdict::ok) return IsoAnswer::failed;
    if (received == kIsoPairReply) return IsoAnswer::pair;
    return received == kErrorAnswer ? IsoAnswer::value : IsoAnswer::failed;
}

int access_match_count(const unsigned char *reply, int received, int room) {
    if (reply == nullptr || received < kOverhead || room <= 0) return 0;
    const int data = received - kFirstData;
    return data < room ? data : room;
}

// ---- Settings and status replies ----

namespace {
constexpr int kRegionReply = 8;
constexpr int kUserPlanReply = 11;
constexpr int kRegionHanded = 6;
constexpr int kUserPlanResult = 3;
} // namespace

RegionReply judge_region_reply(const unsigned char *reply, int capacity, int received, unsigned char command) {
    // Rejecting received above capacity keeps judge_frame inside the buffer. Six bytes from byte 4
    // end at byte 9, past an 8-byte answer, so the span is bounded by capacity, which must be at
    // least 11.
    if (reply == nullptr || capacity < kUserPlanReply || received > capacity) return {};
    if (judge_frame(reply, received, command) != Verdict::ok) return {};
    if (received != kRegionReply && received != kUserPlanReply) return {};
    // Callers of the standard form take its region, start and end from the
    // first three bytes handed over; what follows its end is 0.
    return {span_within(reply, capacity, kFirstData, kRegionHanded),
            received == kUserPlanReply ? kUserPlanResult : kRegionHanded};
}

} // namespace tagwell::reader
