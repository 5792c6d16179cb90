// What both families' reply verdicts share. A verdict is a pure function of
// the bytes that arrived: it touches no global, does no I/O and knows nothing
// of Java, so that tests and the fuzzer call it on any bytes at all.
#pragma once

#include <tagwell/status.h>

namespace tagwell {

// ok: the whole answer to the call, checksum good, in a form the method
// expects. incomplete: no answer came. bad_checksum: the answer came damaged.
// wrong_frame: the frame does not answer the call (header, command code or
// length), or answers it in a form the method does not expect. error_frame:
// the module's error answer to the call (Magic: type 01, command FF).
enum class Verdict { ok, incomplete, bad_checksum, wrong_frame, error_frame };

// The bytes of a verified reply that a method hands over; empty (bytes
// nullptr) when the reply did not verify or the range lies outside it.
struct Span {
    const unsigned char *bytes = nullptr;
    int count = 0;

    explicit operator bool() const { return bytes != nullptr; }
};

// The range [from, from + count) when it lies within a reply of length bytes.
inline Span span_within(const unsigned char *reply, int length, int from, int count) {
    if (reply == nullptr || from < 0 || count < 0 || length < 0 || from > length || count > length - from) return {};
    return Span{reply + from, count};
}

// The verdicts each family builds on its own judge_frame (the frame answers
// the call, checksum good): the reply is also in the form the method expects,
// exactly length bytes; a value is its byte at; a span its bytes from.
using FrameJudge = Verdict (*)(const unsigned char *reply, int received, unsigned char command);

template <FrameJudge judge_frame>
Verdict judge_reply_of(const unsigned char *reply, int received, int length, unsigned char command) {
    const Verdict verdict = judge_frame(reply, received, command);
    if (verdict == Verdict::ok && received != length) return Verdict::wrong_frame;
    return verdict;
}

template <FrameJudge judge_frame>
Span verified_span_of(const unsigned char *reply, int received, int length, unsigned char command, int from,
                      int count) {
    if (judge_reply_of<judge_frame>(reply, received, length, command) != Verdict::ok) return {};
    return span_within(reply, length, from, count);
}

template <FrameJudge judge_frame>
int value_of_reply(const unsigned char *reply, int received, int length, unsigned char command, int at) {
    const Span value = verified_span_of<judge_frame>(reply, received, length, command, at, 1);
    return value ? static_cast<int>(value.bytes[0]) : static_cast<int>(RESULT_FAIL);
}

// A send-only method's status: the whole frame went out, or not.
inline int sent_whole(int sent, int expected) { return sent == expected && expected > 0 ? RESULT_OK : RESULT_FAIL; }

} // namespace tagwell
