/*
 * Judges the answer to the command last built in messagebuf and turns it into a Java method's
 * value or status. Each reply function waits once, then checks buf against the command code in
 * messagebuf, so the sender must run first and no other frame may be built in between.
 */
#include "reader/reply_shapes.h"

#include <tagwell/reader.h>

#include "link/frame_wait.h"
#include "reader/verdict.h"

namespace tagwell::reader {

namespace {
constexpr int kStatusReply = 6;
constexpr int kPairReply = 7;
constexpr int kFirstDataByte = 4;
constexpr int kCommandAt = 3;
// A silent module is given up after this long, however the time is spent.
constexpr long kReplyBoundMs = 400;
} // namespace

unsigned char request_code() { return messagebuf[kCommandAt]; }

int wait_answer() { return tagwell::wait_answer(kFrames, request_code(), buf, READER_FRAME_MAX, kReplyBoundMs); }

jint value_reply(int length, int at) { return value_of(buf, wait_answer(), length, request_code(), at); }

jint status_reply() { return value_reply(kStatusReply, kFirstDataByte); }

bool copy_verified(int length, int from, int count, PinnedBytes &destination) {
    const Span handed = verified_span(buf, wait_answer(), length, request_code(), from, count);
    return handed && destination.copy_in(0, handed.bytes, handed.count);
}

// The copy is tested first, so a verified answer reaches destination even when the command went
// out short; only the status then fails.
jint copy_reply(int length, int from, int count, PinnedBytes &destination, bool sent_whole_frame) {
    return copy_verified(length, from, count, destination) && sent_whole_frame ? RESULT_OK : RESULT_FAIL;
}

jint pair_reply(PinnedBytes &destination, bool sent_whole_frame) {
    return copy_reply(kPairReply, kFirstDataByte, 2, destination, sent_whole_frame);
}

} // namespace tagwell::reader
