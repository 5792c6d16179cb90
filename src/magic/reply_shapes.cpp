#include "magic/reply_shapes.h"

#include <tagwell/magic.h>

#include "magic/constants.h"
#include "magic/reply.h"
#include "magic/verdict.h"

namespace tagwell::magic {

jint status_reply(int sent, int expected_sent, int reply_length, PinnedBytes *copy_to, int from, int count) {
    const Span handed = verified_span(Magicbuf, wait_reply(reply_length), reply_length, from, count);
    if (!handed) return RESULT_FAIL;
    if (copy_to != nullptr && count > 0 && !copy_to->copy_in(0, handed.bytes, handed.count)) return RESULT_FAIL;
    return sent_whole(sent, expected_sent);
}

jint value_reply(int reply_length) { return value_of(Magicbuf, wait_reply(reply_length), reply_length, kReplyData); }

} // namespace tagwell::magic
