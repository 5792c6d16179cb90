// Verdicts over reader replies: pure functions of the bytes that arrived
// (no globals, no I/O, no JNI). A reply of length bytes carries its checksum
// in its last byte, over every byte before it.
#pragma once

#include "common/verdict.h"

namespace tagwell::reader {

// incomplete when fewer than length bytes arrived (or no reply can be length
// bytes long: below 1 or over 50), bad_checksum when the byte at length - 1
// is not the checksum of bytes 0 to length - 2, else ok.
Verdict judge_reply(const unsigned char *reply, int received, int length);

// Byte at of a reply that judges ok, as 0 to 255; RESULT_FAIL otherwise or
// when at lies outside the reply.
int value_of(const unsigned char *reply, int received, int length, int at);

// Bytes from to from + count - 1 of a reply that judges ok; empty otherwise or
// when the range does not lie within the reply.
Span verified_span(const unsigned char *reply, int received, int length, int from, int count);

} // namespace tagwell::reader
