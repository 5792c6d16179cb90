#include "reader/verdict.h"

#include <tagwell/reader.h>

#include "reader/checksum.h"

namespace tagwell::reader {

Verdict judge_reply(const unsigned char *reply, int received, int length) {
    if (reply == nullptr || length < 1 || length > READER_FRAME_MAX || received < length) return Verdict::incomplete;
    return reply[length - 1] == checksum_of(reply, length - 1) ? Verdict::ok : Verdict::bad_checksum;
}

int value_of(const unsigned char *reply, int received, int length, int at) {
    const Span value = verified_span(reply, received, length, at, 1);
    return value ? static_cast<int>(value.bytes[0]) : static_cast<int>(RESULT_FAIL);
}

Span verified_span(const unsigned char *reply, int received, int length, int from, int count) {
    if (judge_reply(reply, received, length) != Verdict::ok) return {};
    return span_within(reply, length, from, count);
}

// ---- Tag operations ----

namespace {
constexpr unsigned char kInventoryLength = 12; // the length byte of the 14-byte reply
constexpr int kInventoryReply = 14;
constexpr int kInventoryError = 6;
constexpr unsigned char kIsoPairLength = 5;
constexpr int kIsoPairRest = 5;
constexpr int kIsoValueRest = 4;
} // namespace

int inventory_rest(const unsigned char *reply, int received) {
    if (reply == nullptr || received != kInventoryHead || reply[1] != kInventoryLength) return 0;
    return kInventoryReply - kInventoryHead;
}

Verdict judge_inventory(const unsigned char *reply, int received) {
    if (reply == nullptr || received < kInventoryHead) return Verdict::incomplete;
    const int length = reply[1] == kInventoryLength ? kInventoryReply : kInventoryError;
    return judge_reply(reply, received, length);
}

int iso_rest(const unsigned char *reply, int received) {
    if (reply == nullptr || received < kIsoHead) return 0;
    return reply[1] == kIsoPairLength ? kIsoPairRest : kIsoValueRest;
}

IsoAnswer judge_iso(const unsigned char *reply, int received) {
    if (reply == nullptr || received < kIsoHead || received < kIsoHead + iso_rest(reply, received))
        return IsoAnswer::failed;
    return reply[1] == kIsoPairLength ? IsoAnswer::pair : IsoAnswer::value;
}

int access_match_rest(const unsigned char *reply, int received) {
    if (reply == nullptr || received < kAccessMatchHead) return 0;
    const int length = reply[1];
    if (length < kAccessMatchLengthMin || length > kAccessMatchLengthMax) return 0;
    return length;
}

Verdict judge_access_match(const unsigned char *reply, int received) {
    const int rest = access_match_rest(reply, received);
    if (rest == 0) return Verdict::incomplete;
    return judge_reply(reply, received, kAccessMatchHead + rest);
}

int access_match_count(const unsigned char *reply, int room) {
    const int data = access_match_rest(reply, kAccessMatchHead) - 2;
    if (data <= 0 || room <= 0) return 0;
    return data < room ? data : room;
}

} // namespace tagwell::reader

// ---- Settings and status replies ----

namespace tagwell::reader {

namespace {
constexpr int kUserPlanLengthByte = 9;
constexpr int kUserPlanReply = 11;
constexpr int kRegionHanded = 6;
constexpr int kRegionFrom = 4;
constexpr int kUserPlanResult = 3;

bool user_plan(const unsigned char *reply, int received) {
    return reply != nullptr && received >= kRegionFirstRead && reply[1] == kUserPlanLengthByte;
}
} // namespace

int region_rest(const unsigned char *reply, int received) {
    return user_plan(reply, received) ? kUserPlanReply - kRegionFirstRead : 0;
}

RegionReply judge_region_reply(const unsigned char *reply, int capacity, int received) {
    if (reply == nullptr || capacity < kUserPlanReply || received < kRegionFirstRead) return {};
    const bool plan = user_plan(reply, received);
    const int length = plan ? kUserPlanReply : kRegionFirstRead;
    if (judge_reply(reply, received, length) != Verdict::ok) return {};
    // The standard form hands over 6 bytes from byte 4 although it ends at
    // byte 7: callers take its region, start and end from the first three.
    return {span_within(reply, capacity, kRegionFrom, kRegionHanded), plan ? kUserPlanResult : kRegionHanded};
}

} // namespace tagwell::reader
