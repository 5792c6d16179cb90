// The verdicts of the tag operations' answers that come in more than one
// form: the inventory's tag count or error answer, the ISO 18000-6B lock and
// query's pair or error answer, the access match's length.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "reader/verdict.h"
#include "sim/line/frames.h"
#include "tests/support/support.h"

using tagwell::Verdict;
using tagwell::sim::concat;
using tagwell::sim::reader_frame;
using tagwell::testing::Bytes;
using tagwell::testing::hex;
namespace reader = tagwell::reader;

namespace {

// Taking the reply by value leaves the shared constants as they were for the other rows. The index
// is not checked, so it must lie inside the reply.
Bytes flipped(Bytes reply, std::size_t at) {
    reply[at] ^= 0x01;
    return reply;
}

// The verdict functions count bytes in int, hence the cast from the vector's size.
int size_of(const Bytes &reply) { return static_cast<int>(reply.size()); }

// ---- Inventory ----

const Bytes kTagCount = reader_frame(0x01, 0x80, hex("00 00 02 00 78 00 00 00 02"));
// One data byte makes a six-byte frame: four bytes in front, the data at 4 and the checksum at 5.
// The nine data bytes of kTagCount give 14, with the checksum at 13.
const Bytes kInventoryError = reader_frame(0x01, 0x80, {0x36});

// The received count is kept apart from the reply's size, so a row can hold a whole frame and
// still claim that less of it arrived.
struct InventoryCase {
    std::string name;
    Bytes reply;
    int received;
    Verdict verdict;
};

void PrintTo(const InventoryCase &row, std::ostream *out) { *out << row.name; }

class InventoryVerdict : public ::testing::TestWithParam<InventoryCase> {};

// No expected length is passed, so the form has to be told from the reply and its count.
TEST_P(InventoryVerdict, TakesTheTagCountOrTheErrorAnswer) {
    const InventoryCase &c = GetParam();
    EXPECT_EQ(reader::judge_inventory(c.reply.data(), c.received, 0x80), c.verdict);
}

// A short count gives incomplete, even at 0 with a whole frame in memory. The frames for 0x89 and
// with seven bytes carry good checksums, so their wrong_frame comes from the command and from a
// length that fits neither 14 nor 6.
INSTANTIATE_TEST_SUITE_P(
    Replies, InventoryVerdict,
    ::testing::Values(InventoryCase{"TagCountWhole", kTagCount, 14, Verdict::ok},
                      InventoryCase{"TagCountOneShort", kTagCount, 13, Verdict::incomplete},
                      InventoryCase{"TagCountBadChecksum", flipped(kTagCount, 13), 14, Verdict::bad_checksum},
                      InventoryCase{"ErrorAnswer", kInventoryError, 6, Verdict::ok},
                      InventoryCase{"ErrorAnswerBadChecksum", flipped(kInventoryError, 5), 6, Verdict::bad_checksum},
                      InventoryCase{"OtherCommandsAnswer", reader_frame(0x01, 0x89, {0x36}), 6, Verdict::wrong_frame},
                      InventoryCase{"SevenByteForm", reader_frame(0x01, 0x80, {0x36, 0x00}), 7, Verdict::wrong_frame},
                      InventoryCase{"NothingCame", kInventoryError, 0, Verdict::incomplete}),
    [](const ::testing::TestParamInfo<InventoryCase> &case_info) { return case_info.param.name; });

// ---- ISO 18000-6B lock and query ----

struct IsoCase {
    std::string name;
    Bytes reply;
    reader::IsoAnswer answer;
};

void PrintTo(const IsoCase &row, std::ostream *out) { *out << row.name; }

class IsoVerdict : public ::testing::TestWithParam<IsoCase> {};

// IsoAnswer has a single failed value, so these rows can't tell a bad checksum from a wrong
// command or length.
TEST_P(IsoVerdict, JudgesThePairAndTheErrorAnswerLikeEveryReply) {
    const IsoCase &c = GetParam();
    EXPECT_EQ(reader::judge_iso(c.reply.data(), size_of(c.reply), 0xB4), c.answer);
}

const Bytes kIsoPair = reader_frame(0x01, 0xB4, hex("02 01"));
const Bytes kIsoError = reader_frame(0x01, 0xB4, {0x36});

// LockAnswer and EightByteForm are well-formed frames and fail on command and on length.
// OtherHeader swaps A0 for A1 without a new checksum, so its sum is off as well. Random has the
// pair's seven bytes, which shows that size alone is not enough.
INSTANTIATE_TEST_SUITE_P(
    Replies, IsoVerdict,
    ::testing::Values(IsoCase{"Pair", kIsoPair, reader::IsoAnswer::pair},
                      IsoCase{"PairBadChecksum", flipped(kIsoPair, 6), reader::IsoAnswer::failed},
                      IsoCase{"ErrorAnswer", kIsoError, reader::IsoAnswer::value},
                      IsoCase{"ErrorAnswerBadChecksum", flipped(kIsoError, 5), reader::IsoAnswer::failed},
                      IsoCase{"LockAnswer", reader_frame(0x01, 0xB3, hex("02 01")), reader::IsoAnswer::failed},
                      IsoCase{"OtherHeader", concat({{0xA1}, Bytes(kIsoPair.begin() + 1, kIsoPair.end())}),
                              reader::IsoAnswer::failed},
                      IsoCase{"EightByteForm", reader_frame(0x01, 0xB4, hex("02 01 00")), reader::IsoAnswer::failed},
                      IsoCase{"Random", hex("5C 11 E0 07 9A 31 02"), reader::IsoAnswer::failed}),
    [](const ::testing::TestParamInfo<IsoCase> &case_info) { return case_info.param.name; });

// The buffer holds a valid pair here; the zero count alone makes it fail.
TEST(IsoVerdict, NothingIsAFailure) {
    EXPECT_EQ(reader::judge_iso(kIsoPair.data(), 0, 0xB4), reader::IsoAnswer::failed);
}

// ---- Access EPC match ----

Bytes match_reply(std::size_t epc_length) {
    // The frame is epc_length + 7 bytes long: five of framing, the 00, the length byte and the
    // EPC. A length of 5 gives 12 bytes with the checksum at 11, and 43 gives 50.
    return reader_frame(0x01, 0x86, concat({{0x00, static_cast<std::uint8_t>(epc_length)}, Bytes(epc_length, 0x30)}));
}

struct MatchCase {
    std::string name;
    Bytes reply;
    Verdict verdict;
    int room;   // the destination's length
    int copied; // what access_match_count gives for an ok reply
};

void PrintTo(const MatchCase &row, std::ostream *out) { *out << row.name; }

class AccessMatchVerdict : public ::testing::TestWithParam<MatchCase> {};

TEST_P(AccessMatchVerdict, HandsOverTheDataAndChecksumWithinTheRoom) {
    const MatchCase &c = GetParam();
    EXPECT_EQ(reader::judge_frame(c.reply.data(), size_of(c.reply), 0x86), c.verdict);
    if (c.verdict == Verdict::ok) {
        EXPECT_EQ(reader::access_match_count(c.reply.data(), size_of(c.reply), c.room), c.copied);
    }
}

// The count is the smaller of the room and the reply's size less its first four bytes, so the
// checksum is included. For match_reply(5) that is 12 - 4 = 8 in a room of 20, cut to 2 in a room
// of 2. At 43 the frame is 50 bytes and gives 46; at 44 it is 51 and is refused as wrong_frame.
INSTANTIATE_TEST_SUITE_P(
    Replies, AccessMatchVerdict,
    ::testing::Values(MatchCase{"NoMatchSet", reader_frame(0x01, 0x86, {0x01}), Verdict::ok, 20, 2},
                      MatchCase{"LengthTenIntoTwo", match_reply(5), Verdict::ok, 2, 2},
                      MatchCase{"LengthTenIntoTwenty", match_reply(5), Verdict::ok, 20, 8},
                      MatchCase{"BadChecksum", flipped(match_reply(5), 11), Verdict::bad_checksum, 20, 0},
                      MatchCase{"LargestFillsTheBuffer", match_reply(43), Verdict::ok, 50, 46},
                      MatchCase{"PastTheBuffer", match_reply(44), Verdict::wrong_frame, 50, 0},
                      MatchCase{"OtherCommand", reader_frame(0x01, 0x85, {0x01}), Verdict::wrong_frame, 20, 0}),
    [](const ::testing::TestParamInfo<MatchCase> &case_info) { return case_info.param.name; });

} // namespace
