/*
 * Judges a reply by its length and checksum first and hands out bytes only from one that passes,
 * so value_of and verified_span give nothing from a damaged frame.
 */
#include "reader/verdict.h"

#include <tagwell/reader.h>

#include "reader/checksum.h"

namespace tagwell::reader {

Verdict judge_reply(const unsigned char *reply, int received, int length) {
    // The length test also guards the index below; bytes received beyond length are ignored.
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

} // namespace tagwell::reader
