// Verdicts over reader replies: pure functions of the bytes that arrived
// (no globals, no I/O, no JNI). A reply is the frame that answers the call:
// header A0, a length byte L that makes L + 2 bytes in all within the
// receive buffer (reader/codec.h), the request's command code at byte 3 and
// a checksum in its last byte over every byte before it.
#pragma once

#include "common/verdict.h"
#include "reader/codec.h"

namespace tagwell::reader {

// The frame of received bytes judged alone: incomplete when nothing (or less
// than its length byte announces) arrived; wrong_frame when it does not
// answer command (header, length, command code) or is longer than it says;
// bad_checksum; else ok.
Verdict judge_frame(const unsigned char *reply, int received, unsigned char command);

// judge_frame, and the form the method expects: exactly length bytes
// (wrong_frame otherwise, as for a 6-byte error answer in place of a longer one).
Verdict judge_reply(const unsigned char *reply, int received, int length, unsigned char command);

// Byte at of a reply that judges ok, as 0 to 255; RESULT_FAIL otherwise or
// when at lies outside the reply.
int value_of(const unsigned char *reply, int received, int length, unsigned char command, int at);

// Bytes from to from + count - 1 of a reply that judges ok; empty otherwise or
// when the range does not lie within the reply.
Span verified_span(const unsigned char *reply, int received, int length, unsigned char command, int from, int count);

// ---- Tag operations ----

// Inventory: the module's 14-byte tag-count answer, or its 6-byte error answer.
Verdict judge_inventory(const unsigned char *reply, int received, unsigned char command);

// ISO 18000-6B lock and query: the 7-byte answer (antenna and status at bytes
// 4 and 5) or the 6-byte error answer (its code at byte 4).
enum class IsoAnswer { failed, pair, value };
IsoAnswer judge_iso(const unsigned char *reply, int received, unsigned char command);

// Access EPC match: any answer of the family's lengths (judge_frame); for an
// ok reply the bytes to hand over from byte 4 (the data and the checksum,
// L - 2), at most room.
int access_match_count(const unsigned char *reply, int received, int room);

} // namespace tagwell::reader

// ---- Settings and status replies ----

namespace tagwell::reader {

// The frequency region answer comes in two forms, told apart by its length:
// A0 06 addr 79 region start end cs (8 bytes) for a standard region,
// A0 09 addr 79 04 spacing count freq(3) cs (11 bytes) for a user-defined plan.
struct RegionReply {
    Span handed;              // the bytes for the destination; empty on failure
    int result = RESULT_FAIL; // 6 for the standard form, 3 for a user-defined plan
};

// reply is the receive buffer of capacity bytes (at least 11), holding the
// answer of received bytes from offset 0 and zeros after it. Either form
// hands over the 6 bytes of the buffer from byte 4 (for the standard form its
// region, start, end, checksum and two zeros), with the result 6 for the
// standard form and 3 for a user-defined plan. Any other answer, or one that
// does not judge ok, hands over nothing.
RegionReply judge_region_reply(const unsigned char *reply, int capacity, int received, unsigned char command);

} // namespace tagwell::reader
