#include "reader/reply_shapes.h"

#include <tagwell/outcome.h>
#include <tagwell/reader.h>

#include "link/frame_wait.h"
#include "link/outcome.h"
#include "reader/verdict.h"

namespace tagwell::reader {

namespace {
constexpr int kStatusAnswer = 6;
constexpr int kPairAnswer = 7;
// A silent module is given up after this long, however the time is spent.
constexpr long kReplyBoundMs = 400;
} // namespace

int answer_length(const Request &request) {
    const int length = tagwell::wait_answer(kFrames, request, buf, kReplyCapacity, kReplyBoundMs);
    if (length == 0) return 0;
    const int code = error_code(buf, length, request);
    if (code >= 0)
        outcome::set_error_frame(code);
    else if (!request.takes(length))
        outcome::set(TAGWELL_OUTCOME_WRONG_FORM);
    return length;
}

jint value_byte(unsigned char command, int length, int at) {
    return value_of(buf, answer_length({command, answer_of(length)}), length, command, at);
}

jint status_byte(unsigned char command, int /*sent*/) { return value_byte(command, kStatusAnswer, kFirstData); }

bool copied(unsigned char command, int length, int from, int count, PinnedBytes &destination) {
    const Span handed = verified_span(buf, answer_length({command, answer_of(length)}), length, command, from, count);
    return handed && destination.copy_in(0, handed.bytes, handed.count);
}

jint copy_status(unsigned char command, int length, int from, int count, PinnedBytes &destination,
                 bool sent_whole_frame) {
    return copied(command, length, from, count, destination) && sent_whole_frame ? RESULT_OK : RESULT_FAIL;
}

jint pair_status(unsigned char command, PinnedBytes &destination, bool sent_whole_frame) {
    return copy_status(command, kPairAnswer, kFirstData, 2, destination, sent_whole_frame);
}

} // namespace tagwell::reader
