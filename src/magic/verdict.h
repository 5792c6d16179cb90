// Verdicts over Magic replies: pure functions of the bytes that arrived (no
// globals, no I/O, no JNI). A reply of length bytes carries its checksum at
// length - 2, the sum of bytes 1 to length - 3; header, frame type, command
// code and end mark are not judged here.
#pragma once

#include "common/verdict.h"

namespace tagwell::magic {

// incomplete when fewer than length bytes arrived (or no reply can be length
// bytes long: below 3 or over 50), bad_checksum when the byte at length - 2
// is not the sum of bytes 1 to length - 3, else ok.
Verdict judge_reply(const unsigned char *reply, int received, int length);

// Byte at of a reply that judges ok, as 0 to 255; RESULT_FAIL otherwise or
// when at lies outside the reply.
int value_of(const unsigned char *reply, int received, int length, int at);

// Bytes from to from + count - 1 of a reply that judges ok; empty otherwise or
// when the range does not lie within the reply.
Span verified_span(const unsigned char *reply, int received, int length, int from, int count);

// The transmit-power answer, a 9-byte reply that judges ok and starts BB 01
// B7: bytes 5 and 6 as one number, 0 to 65535. RESULT_FAIL otherwise.
int transmission_power_of(const unsigned char *reply, int received);

} // namespace tagwell::magic
