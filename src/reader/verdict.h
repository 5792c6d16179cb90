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

// ---- Tag operations ----

// Inventory: a 6-byte head, then 8 bytes more when its length byte says 12
// (the module's 14-byte tag-count reply); any other head is the 6-byte
// error reply.
inline constexpr int kInventoryHead = 6;
// Bytes still to read after received bytes of the head: 8 for the 14-byte
// reply, else 0.
int inventory_rest(const unsigned char *reply, int received);
// ok when the whole reply of the form its head announces arrived with a
// good checksum.
Verdict judge_inventory(const unsigned char *reply, int received);

// ISO 18000-6B lock and query: a 2-byte head, then 5 bytes more when the
// length byte says 5 (antenna and status at bytes 4 and 5), else 4 more (the
// 6-byte error reply, its code at byte 4). The module's answer carries a
// checksum that callers of these two have never tested; it is not tested here.
inline constexpr int kIsoHead = 2;
int iso_rest(const unsigned char *reply, int received);
enum class IsoAnswer { failed, pair, value };
IsoAnswer judge_iso(const unsigned char *reply, int received);

// Access EPC match: a 2-byte head whose length byte L announces L more bytes.
// An L outside 2..48 would not fit the 50-byte receive buffer (or leaves no
// room for a checksum): nothing more is read, and the reply fails.
inline constexpr int kAccessMatchHead = 2;
inline constexpr int kAccessMatchLengthMin = 2;
inline constexpr int kAccessMatchLengthMax = 48;
int access_match_rest(const unsigned char *reply, int received);
Verdict judge_access_match(const unsigned char *reply, int received);
// For an ok reply: the bytes to hand over from byte 4 (the data and the
// checksum, L - 2), at most room.
int access_match_count(const unsigned char *reply, int room);

} // namespace tagwell::reader

// ---- Settings and status replies ----

namespace tagwell::reader {

// The frequency region reply comes in two forms, told apart by its length
// byte: A0 06 addr 79 region start end cs (8 bytes) for a standard region,
// A0 09 addr 79 04 spacing count freq(3) cs (11 bytes) for a user-defined
// plan. A method reads the first 8 bytes, then region_rest() more.
constexpr int kRegionFirstRead = 8;

// The bytes still to read after the first received ones: 3 when the first 8
// came and announce the 11-byte form, else 0.
int region_rest(const unsigned char *reply, int received);

// What a frequency region reply hands over, and the count the method returns.
struct RegionReply {
    Span handed;            // the bytes for the destination; empty on failure
    int result = RESULT_FAIL; // 6 for the standard form, 3 for a user-defined plan
};

// reply is the receive buffer of capacity bytes, holding received bytes of
// the reply from offset 0. The user-defined form (length byte 9) needs all 11
// bytes and hands over bytes 4 to 9 (region code, spacing, channel count,
// start frequency) with the result 3; any other form needs the first 8,
// verifies over them and hands over the 6 bytes of the buffer from byte 4
// with the result 6. Fewer bytes, or a checksum that fails, hand over nothing.
RegionReply judge_region_reply(const unsigned char *reply, int capacity, int received);

} // namespace tagwell::reader
