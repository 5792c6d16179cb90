/*
 * Waits for the answer to the command just sent and turns it into a Java status or value. The
 * command code is read back from Magicmessagebuf, so the sender must have built its frame first.
 */
#include "magic/reply_shapes.h"

#include <tagwell/magic.h>

#include "link/frame_wait.h"
#include "magic/constants.h"
#include "magic/verdict.h"

namespace tagwell::magic {

namespace {
constexpr int kCommandAt = 2;
// A silent module is given up after this long, however the time is spent.
constexpr long kReplyBoundMs = 2000;
} // namespace

unsigned char request_code() { return Magicmessagebuf[kCommandAt]; }

int wait_answer() { return tagwell::wait_answer(kFrames, request_code(), Magicbuf, kBufferSize, kReplyBoundMs); }

jint status_reply(int sent, int expected_sent, int reply_length, PinnedBytes *copy_to, int from, int count) {
    const Span handed = verified_span(Magicbuf, wait_answer(), reply_length, request_code(), from, count);
    if (!handed) return RESULT_FAIL;
    // The copy comes before the sent check, so a verified answer is handed over even after a short
    // send.
    if (copy_to != nullptr && count > 0 && !copy_to->copy_in(0, handed.bytes, handed.count)) return RESULT_FAIL;
    return sent_whole(sent, expected_sent);
}

jint value_reply(int reply_length) {
    return value_of(Magicbuf, wait_answer(), reply_length, request_code(), kReplyData);
}

} // namespace tagwell::magic
