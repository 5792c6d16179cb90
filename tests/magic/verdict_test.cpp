// The Magic verdicts, on replies as a module builds them.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include <tagwell/magic.h>

#include "magic/verdict.h"
#include "sim/line/frames.h"
#include "tests/support/support.h"

using tagwell::Verdict;
using tagwell::magic::judge_reply;
using tagwell::magic::transmission_power_of;
using tagwell::magic::value_of;
using tagwell::magic::verified_span;
using tagwell::sim::magic_reply;
using tagwell::testing::Bytes;
using tagwell::testing::hex;

namespace {

// Takes the reply by value, so the shared constants stay intact. The offset must lie inside the
// reply.
Bytes flipped(Bytes reply, std::size_t at) {
    // Changes the lowest bit, which always alters the byte: checksum 91 becomes 90.
    reply[at] ^= 0x01;
    return reply;
}

const Bytes kPower = hex("BB 01 B7 00 02 07 D0 91 7E");
// 43 parameter bytes and seven of framing make 50, the longest reply accepted; its checksum is at
// offset 48.
const Bytes kLargest = magic_reply(0x39, Bytes(43, 0xC3));

struct JudgeCase {
    std::string name;
    Bytes reply;
    // How many bytes came, given apart from the vector's size so that a full reply can pose as a
    // short one.
    int received;
    // How many bytes the reply should have; it fixes where the checksum is looked for.
    int length;
    Verdict verdict;
};

// Found by GoogleTest through the row's namespace; failures then show the name instead of raw
// bytes.
void PrintTo(const JudgeCase &row, std::ostream *out) { *out << row.name; }

class MagicJudge : public ::testing::TestWithParam<JudgeCase> {};

TEST_P(MagicJudge, TellsCompleteShortAndCorrupt) {
    const JudgeCase &c = GetParam();
    EXPECT_EQ(judge_reply(c.reply.data(), c.received, c.length), c.verdict);
}

// Length is settled before the checksum: 8 of 9 bytes are incomplete whatever they hold. Altering
// the data byte D0 to D1 raises the sum to 92 against the 91 sent. With a stale byte in front, the
// first nine of ten are judged and D0 is taken for the checksum. A length of 51 or 2 counts as
// incomplete even though that many bytes came.
INSTANTIATE_TEST_SUITE_P(
    Replies, MagicJudge,
    ::testing::Values(
        JudgeCase{"Complete", kPower, 9, 9, Verdict::ok},
        JudgeCase{"OneByteShort", kPower, 8, 9, Verdict::incomplete},
        JudgeCase{"NothingCame", kPower, 0, 9, Verdict::incomplete},
        JudgeCase{"BadChecksum", flipped(kPower, 7), 9, 9, Verdict::bad_checksum},
        JudgeCase{"DataByteAltered", flipped(kPower, 6), 9, 9, Verdict::bad_checksum},
        // Outside the checksum: left to the methods that care.
        JudgeCase{"WrongHeaderPasses", flipped(kPower, 0), 9, 9, Verdict::ok},
        JudgeCase{"WrongEndMarkPasses", flipped(kPower, 8), 9, 9, Verdict::ok},
        JudgeCase{"StaleByteInFront", tagwell::sim::concat({hex("7E"), kPower}), 10, 9, Verdict::bad_checksum},
        JudgeCase{"MoreArrivedThanJudged", tagwell::sim::concat({kPower, hex("BB 01")}), 11, 9, Verdict::ok},
        JudgeCase{"ShortestOf3Bytes", hex("BB 00 7E"), 3, 3, Verdict::ok},
        JudgeCase{"LargestOf50Bytes", kLargest, 50, 50, Verdict::ok},
        JudgeCase{"LargestWithBadChecksum", flipped(kLargest, 48), 50, 50, Verdict::bad_checksum},
        JudgeCase{"LengthPastTheBuffer", magic_reply(0x39, Bytes(44, 0)), 51, 51, Verdict::incomplete},
        JudgeCase{"LengthBelowThree", hex("BB 00 7E"), 3, 2, Verdict::incomplete}),
    [](const auto &row) { return row.param.name; });

// The counts claim a full reply, so the pointer has to be tested before any byte is read.
TEST(MagicJudge, NoReplyIsIncomplete) { EXPECT_EQ(judge_reply(nullptr, 9, 9), Verdict::incomplete); }

TEST(MagicJudge, AgreesWithTheCodecOnEveryChecksumByte) {
    Bytes reply = hex("BB 01 AA 00 01 05 00 7E");
    for (int value = 0; value < 256; ++value) {
        // Offset 6 is the checksum's place. The covered bytes 01 AA 00 01 05 sum to B1, the one
        // value that matches.
        reply[6] = static_cast<unsigned char>(value);
        EXPECT_EQ(judge_reply(reply.data(), 8, 8) == Verdict::ok, MagicIsCheckSum(reply.data(), 6) == 1) << value;
    }
}

TEST(MagicValue, IsTheUnsignedByteOfAVerifiedReply) {
    const Bytes channel = magic_reply(0xAA, {0xF0});
    // 240, not -16: the byte must not be sign-extended, or it could be mistaken for a failure
    // code.
    EXPECT_EQ(value_of(channel.data(), 8, 8, 5), 0xF0);
    EXPECT_EQ(value_of(kPower.data(), 9, 9, 6), 0xD0);
    EXPECT_EQ(value_of(channel.data(), 7, 8, 5), RESULT_FAIL);
    EXPECT_EQ(value_of(flipped(channel, 6).data(), 8, 8, 5), RESULT_FAIL);
    // 8 is the first offset past the eight-byte reply.
    for (int at : {-1, 8, 1000}) EXPECT_EQ(value_of(channel.data(), 8, 8, at), RESULT_FAIL) << at;
}

TEST(MagicSpan, HandsOverOnlyRangesInsideAVerifiedReply) {
    const Bytes scan = magic_reply(0xF2, Bytes(22, 0x3C));
    // The 22 parameter bytes take offsets 5 to 26, just before the checksum at 27.
    const auto span = verified_span(scan.data(), 29, 29, 5, 22);
    ASSERT_TRUE(span);
    // The span points into the reply instead of holding a copy, so it is usable only as long as
    // the reply lives.
    EXPECT_EQ(span.bytes, scan.data() + 5);
    EXPECT_EQ(span.count, 22);

    struct Range {
        int from, count;
    };
    // 5+25 ends one past the 29 bytes, and an empty range is still refused when it starts at 30.
    // The last pair would overflow an int if start and count were simply added.
    for (Range range : {Range{5, 25}, Range{-1, 2}, Range{5, -1}, Range{30, 0}, Range{0x7FFFFFFF, 0x7FFFFFFF}}) {
        EXPECT_FALSE(verified_span(scan.data(), 29, 29, range.from, range.count)) << range.from << "+" << range.count;
    }
    EXPECT_FALSE(verified_span(scan.data(), 28, 29, 5, 22)) << "incomplete";
}

// The transmit-power answer: verified, and BB 01 B7 in front.
struct PowerCase {
    std::string name;
    Bytes reply;
    int received;
    // The expected power, or RESULT_FAIL when the reply must not be taken for an answer.
    int power;
};

void PrintTo(const PowerCase &row, std::ostream *out) { *out << row.name; }

class MagicPower : public ::testing::TestWithParam<PowerCase> {};

TEST_P(MagicPower, IsReadFromTheTransmitPowerAnswerOnly) {
    const PowerCase &c = GetParam();
    EXPECT_EQ(transmission_power_of(c.reply.data(), c.received), c.power);
}

// The power is unsigned and high byte first: 07 D0 is 7*256+208 = 2000. The rows with another
// frame type or command have good checksums, so the comparison of the leading bytes alone can
// reject them. The end mark is not examined.
INSTANTIATE_TEST_SUITE_P(
    Replies, MagicPower,
    ::testing::Values(PowerCase{"TwentyDbm", kPower, 9, 2000},
                      PowerCase{"Highest", magic_reply(0xB7, {0xFF, 0xFF}), 9, 65535},
                      PowerCase{"HighByteAbove127", magic_reply(0xB7, {0x80, 0x01}), 9, 0x8001},
                      PowerCase{"OneByteShort", kPower, 8, RESULT_FAIL},
                      PowerCase{"BadChecksum", flipped(kPower, 7), 9, RESULT_FAIL},
                      PowerCase{"OtherHeader", flipped(kPower, 0), 9, RESULT_FAIL},
                      PowerCase{"CommandFrameType", tagwell::sim::magic_frame(0x00, 0xB7, hex("00 02 07 D0")), 9,
                                RESULT_FAIL},
                      PowerCase{"NotificationFrameType", tagwell::sim::magic_frame(0x02, 0xB7, hex("00 02 07 D0")),
                                9, RESULT_FAIL},
                      PowerCase{"OtherCommand", magic_reply(0xB6, {0x07, 0xD0}), 9, RESULT_FAIL},
                      PowerCase{"AnyEndMark", flipped(kPower, 8), 9, 2000}),
    [](const auto &row) { return row.param.name; });

TEST(MagicPower, NoReplyIsNoPower) { EXPECT_EQ(transmission_power_of(nullptr, 9), RESULT_FAIL); }

} // namespace
