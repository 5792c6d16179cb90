/*
 * Decides whether received bytes are the frame that answers a command, and which of them a caller
 * may use. The wait recognises frames through kFrames; afterwards judge_frame checks header,
 * length, command code and checksum, and the other judges build on it, adding the lengths their
 * command allows. Nothing is kept between calls.
 */
#include "reader/verdict.h"

#include <tagwell/reader.h>

#include "reader/checksum.h"

namespace tagwell::reader {

namespace {

constexpr unsigned char kHeader = 0xA0;
// Two bytes, header and length, are enough for frame_length to tell a frame's size.
constexpr int kHead = 2;
// A0 L address command checksum: L counts the bytes after it, at least 3.
constexpr int kShortest = 5;
constexpr int kFrameOverhead = 2;
// Tag notifications may be longer than any reply: a length byte of 255.
constexpr int kLongest = 255 + kFrameOverhead;
constexpr int kCommandAt = 3;

// Returns 0 for bytes that cannot start a frame. A length byte of 4 gives 6 bytes in all; one of 2
// would give 4, below the shortest frame, and so gives 0.
int frame_length(const unsigned char *head) {
    if (head == nullptr || head[0] != kHeader) return 0;
    const int length = head[1] + kFrameOverhead;
    return length < kShortest ? 0 : length;
}

// The checksum is left out here: a damaged answer still counts as the answer, and judge_frame then
// reports bad_checksum.
bool answers(const unsigned char *frame, int length, unsigned char command) {
    return frame != nullptr && length >= kShortest && length <= READER_FRAME_MAX && frame_length(frame) == length &&
           frame[kCommandAt] == command;
}

} // namespace

const FrameTraits kFrames{kHeader, kHead, kLongest, frame_length, answers};

Verdict judge_frame(const unsigned char *reply, int received, unsigned char command) {
    if (reply == nullptr || received <= 0) return Verdict::incomplete;
    // Tested before the two-byte check, so a single byte other than A0 is already wrong_frame,
    // while a lone A0 is incomplete.
    if (reply[0] != kHeader) return Verdict::wrong_frame;
    if (received < kHead) return Verdict::incomplete;
    const int announced = reply[1] + kFrameOverhead;
    if (announced < kShortest || announced > READER_FRAME_MAX) return Verdict::wrong_frame;
    if (received < announced) return Verdict::incomplete;
    // Past the first test received equals announced, which is at least 5, so reading the command
    // and checksum bytes stays within the reply.
    if (received > announced || reply[kCommandAt] != command) return Verdict::wrong_frame;
    return reply[announced - 1] == checksum_of(reply, announced - 1) ? Verdict::ok : Verdict::bad_checksum;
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
constexpr int kErrorReply = 6;
constexpr int kIsoPairReply = 7;
constexpr int kFirstData = 4;
} // namespace

Verdict judge_inventory(const unsigned char *reply, int received, unsigned char command) {
    const Verdict verdict = judge_frame(reply, received, command);
    // Only an ok verdict is narrowed by length; an incomplete or damaged reply keeps its own
    // verdict.
    if (verdict == Verdict::ok && received != kInventoryReply && received != kErrorReply) return Verdict::wrong_frame;
    return verdict;
}

IsoAnswer judge_iso(const unsigned char *reply, int received, unsigned char command) {
    if (judge_frame(reply, received, command) != Verdict::ok) return IsoAnswer::failed;
    if (received == kIsoPairReply) return IsoAnswer::pair;
    return received == kErrorReply ? IsoAnswer::value : IsoAnswer::failed;
}

Verdict judge_access_match(const unsigned char *reply, int received, unsigned char command) {
    return judge_frame(reply, received, command);
}

// An 8-byte reply has 8 - 4 = 4 bytes to hand over, checksum included; with room for 3, the count
// is 3.
int access_match_count(const unsigned char *reply, int received, int room) {
    if (reply == nullptr || received < kShortest || room <= 0) return 0;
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
