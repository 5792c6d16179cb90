// Verdicts over Magic replies: pure functions of the bytes that arrived (no
// globals, no I/O, no JNI). A reply is the frame that answers the call:
// header BB, frame type 01, the request's command code at byte 2, a PL that
// makes PL + 7 bytes in all within the receive buffer (magic/codec.h), at
// PL + 5 the sum of bytes 1 to PL + 4 and the end mark 7E after it. The
// module's error frame (type 01, command FF) answers whatever call is in
// flight, and is a failure.
#pragma once

#include "common/verdict.h"
#include "magic/codec.h"

namespace tagwell::magic {

// The frame of received bytes judged alone: incomplete when nothing (or less
// than its PL announces) arrived; wrong_frame when it does not answer command
// (header, frame type, command code, length) or is longer than it says;
// bad_checksum (a bad sum or end mark); error_frame for the module's error answer; else ok.
Verdict judge_frame(const unsigned char *reply, int received, unsigned char command);

// judge_frame, and the form the method expects: exactly length bytes.
Verdict judge_reply(const unsigned char *reply, int received, int length, unsigned char command);

// Byte at of a reply that judges ok, as 0 to 255; RESULT_FAIL otherwise or
// when at lies outside the reply.
int value_of(const unsigned char *reply, int received, int length, unsigned char command, int at);

// Bytes from to from + count - 1 of a reply that judges ok; empty otherwise or
// when the range does not lie within the reply.
Span verified_span(const unsigned char *reply, int received, int length, unsigned char command, int from, int count);

// The transmit-power answer, BB 01 B7 00 02 powerH powerL cs 7E judged ok:
// bytes 5 and 6 as one number, 0 to 65535. RESULT_FAIL otherwise.
int transmission_power_of(const unsigned char *reply, int received);

} // namespace tagwell::magic
