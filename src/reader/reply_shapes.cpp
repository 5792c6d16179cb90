#include "reader/reply_shapes.h"

#include <tagwell/link.h>
#include <tagwell/reader.h>

#include "reader/verdict.h"

namespace tagwell::reader {

namespace {
constexpr int kStatusReply = 6;
constexpr int kPairReply = 7;
constexpr int kFirstDataByte = 4;

// Waits for length bytes into buf from offset 0; nothing for a length that no
// reply in buf can have.
int wait_reply(int length) {
    if (length < 1 || length > READER_FRAME_MAX) return 0;
    return readbuf(buf, length);
}
} // namespace

bool verified_reply(int length) { return judge_reply(buf, wait_reply(length), length) == Verdict::ok; }

jint value_reply(int length, int at) { return value_of(buf, wait_reply(length), length, at); }

jint status_reply() { return value_reply(kStatusReply, kFirstDataByte); }

bool copy_verified(int length, int from, int count, PinnedBytes &destination) {
    const Span handed = verified_span(buf, wait_reply(length), length, from, count);
    return handed && destination.copy_in(0, handed.bytes, handed.count);
}

jint copy_reply(int length, int from, int count, PinnedBytes &destination, bool sent_whole_frame) {
    return copy_verified(length, from, count, destination) && sent_whole_frame ? RESULT_OK : RESULT_FAIL;
}

jint pair_reply(PinnedBytes &destination, bool sent_whole_frame) {
    return copy_reply(kPairReply, kFirstDataByte, 2, destination, sent_whole_frame);
}

} // namespace tagwell::reader
