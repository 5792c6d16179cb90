#include "magic/reply_shapes.h"

#include <tagwell/magic.h>
#include <tagwell/outcome.h>

#include "link/frame_wait.h"
#include "link/outcome.h"
#include "magic/verdict.h"

namespace tagwell::magic {

namespace {
// A silent module is given up after this long, however the time is spent.
constexpr long kReplyBoundMs = 2000;
} // namespace

int answer_length(const Request &request) {
    const int length = tagwell::wait_answer(kFrames, request, Magicbuf, kReplyCapacity, kReplyBoundMs);
    if (length == 0) return 0;
    const int code = error_code(Magicbuf, length, request);
    if (code >= 0)
        outcome::set_error_frame(code);
    else if (!request.takes(length))
        outcome::set(TAGWELL_OUTCOME_WRONG_FORM);
    return length;
}

jint result_status(unsigned char command, int sent, int expected_sent, int reply_length, PinnedBytes *copy_to, int from,
                   int count) {
    const int received = answer_length({command, answer_of(reply_length)});
    const Span handed = verified_span(Magicbuf, received, reply_length, command, from, count);
    if (!handed) return RESULT_FAIL;
    if (copy_to != nullptr && count > 0 && !copy_to->copy_in(0, handed.bytes, handed.count)) return RESULT_FAIL;
    return sent_whole(sent, expected_sent);
}

jint data_byte(unsigned char command, int reply_length) {
    return value_of(Magicbuf, answer_length({command, answer_of(reply_length)}), reply_length, command, kReplyData);
}

} // namespace tagwell::magic
