// The reader verdicts, on replies as a module builds them.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include <tagwell/reader.h>

#include "reader/verdict.h"
#include "sim/line/frames.h"
#include "tests/support/support.h"

using tagwell::Verdict;
using tagwell::reader::judge_reply;
using tagwell::reader::value_of;
using tagwell::reader::verified_span;
using tagwell::sim::reader_frame;
using tagwell::testing::Bytes;
using tagwell::testing::hex;

namespace {

// One changed bit shifts the byte sum, so a flip in the data or in the checksum itself must both
// show up as a bad checksum.
Bytes flipped(Bytes reply, std::size_t at) {
    reply[at] ^= 0x01;
    return reply;
}

// GetOutputPower's answer: 30 dBm.
const Bytes kPower = reader_frame(0x01, 0x77, {0x1E});
// 45 data bytes and five of framing make 50, the longest reply the rows below accept.
const Bytes kLargest = reader_frame(0x01, 0x81, Bytes(45, 0xC3));

// Here received is what the read returned and length is what the caller expects; the two differ in
// the rows for short, failed and overlong reads.
struct JudgeCase {
    std::string name;
    Bytes reply;
    int received;
    int length;
    Verdict verdict;
};

void PrintTo(const JudgeCase &row, std::ostream *out) { *out << row.name; }

class ReaderJudge : public ::testing::TestWithParam<JudgeCase> {};

TEST_P(ReaderJudge, TellsCompleteShortAndCorrupt) {
    const JudgeCase &c = GetParam();
    EXPECT_EQ(judge_reply(c.reply.data(), c.received, c.length), c.verdict);
}

// The counts are judged before the checksum, so a short or negative count, or a length outside 1
// to 50, gives incomplete. Bytes beyond the judged length are ignored, as with 8 received and 6
// judged. At length 5 the sum of A0 04 01 77 calls for E4, but the fifth byte is 1E.
INSTANTIATE_TEST_SUITE_P(
    Replies, ReaderJudge,
    ::testing::Values(
        JudgeCase{"Complete", kPower, 6, 6, Verdict::ok},
        JudgeCase{"OneByteShort", kPower, 5, 6, Verdict::incomplete},
        JudgeCase{"NothingCame", kPower, 0, 6, Verdict::incomplete},
        JudgeCase{"ReadErrorCount", kPower, -1, 6, Verdict::incomplete},
        JudgeCase{"BadChecksum", flipped(kPower, 5), 6, 6, Verdict::bad_checksum},
        JudgeCase{"DataByteAltered", flipped(kPower, 4), 6, 6, Verdict::bad_checksum},
        // The first five bytes of a six-byte reply do not verify as a five-byte one.
        JudgeCase{"JudgedAtTheWrongLength", kPower, 6, 5, Verdict::bad_checksum},
        JudgeCase{"LargestOf50Bytes", kLargest, 50, 50, Verdict::ok},
        JudgeCase{"LargestWithBadChecksum", flipped(kLargest, 49), 50, 50, Verdict::bad_checksum},
        JudgeCase{"MoreArrivedThanJudged", tagwell::sim::concat({kPower, hex("A0 04")}), 8, 6, Verdict::ok},
        JudgeCase{"LengthPastTheBuffer", Bytes(51, 0), 51, 51, Verdict::incomplete},
        JudgeCase{"LengthZero", kPower, 6, 0, Verdict::incomplete},
        JudgeCase{"NegativeLength", kPower, 6, -6, Verdict::incomplete}),
    [](const auto &row) { return row.param.name; });

TEST(ReaderJudge, NoReplyIsIncomplete) { EXPECT_EQ(judge_reply(nullptr, 6, 6), Verdict::incomplete); }

// A0 + 04 + 01 + 89 is 2E in the low byte, so D2 is the one value that brings the sum to zero. The
// length byte 04 would mean six bytes, yet five are judged: the caller's length decides, not that
// byte.
TEST(ReaderJudge, AgreesWithTheCodecOnEveryChecksumByte) {
    Bytes reply = hex("A0 04 01 89 00");
    for (int value = 0; value < 256; ++value) {
        reply[4] = static_cast<unsigned char>(value);
        EXPECT_EQ(judge_reply(reply.data(), 5, 5) == Verdict::ok, IsCheckSum(reply.data(), 4) == 1) << value;
    }
}

// 0xF0 must come back as 240 and not as a negative char. A result equal to RESULT_FAIL doesn't
// prove a bad reply, since the data byte 0x11 gives it too.
TEST(ReaderValue, IsTheUnsignedByteOfAVerifiedReply) {
    const Bytes high = reader_frame(0x01, 0x7B, {0xF0, 0x11});
    EXPECT_EQ(value_of(high.data(), 7, 7, 4), 0xF0);
    EXPECT_EQ(value_of(high.data(), 7, 7, 5), RESULT_FAIL) << "a reply byte may read as a status";
    EXPECT_EQ(value_of(kPower.data(), 6, 6, 4), 0x1E);
    EXPECT_EQ(value_of(kPower.data(), 5, 6, 4), RESULT_FAIL);
    EXPECT_EQ(value_of(flipped(kPower, 5).data(), 6, 6, 4), RESULT_FAIL);
    // Valid positions are 0 to 5, so 6 is the first one past the end.
    for (int at : {-1, 6, 1000}) EXPECT_EQ(value_of(kPower.data(), 6, 6, at), RESULT_FAIL) << at;
}

// The span points into the caller's reply and copies nothing, so the reply must outlive it.
TEST(ReaderSpan, HandsOverOnlyRangesInsideAVerifiedReply) {
    const auto span = verified_span(kLargest.data(), 50, 50, 4, 45);
    ASSERT_TRUE(span);
    EXPECT_EQ(span.bytes, kLargest.data() + 4);
    EXPECT_EQ(span.count, 45);
    // A span with no bytes still tests true: its truth says that the range was granted, not that
    // it holds data.
    EXPECT_TRUE(verified_span(kLargest.data(), 50, 50, 50, 0)) << "an empty range at the end";

    struct Range {
        int from, count;
    };
    // 4 + 47 ends at 51, one past the reply, and 51 is outside even with nothing asked for. The
    // last range would overflow an int if start and count were simply added.
    for (Range range : {Range{4, 47}, Range{-1, 2}, Range{4, -1}, Range{51, 0}, Range{0x7FFFFFFF, 0x7FFFFFFF}}) {
        EXPECT_FALSE(verified_span(kLargest.data(), 50, 50, range.from, range.count)) << range.from << "+" << range.count;
    }
    // Bytes 4 and 5 are present and unharmed in both of these calls, yet they are withheld because
    // the reply as a whole doesn't verify.
    EXPECT_FALSE(verified_span(kLargest.data(), 49, 50, 4, 2)) << "incomplete";
    EXPECT_FALSE(verified_span(flipped(kLargest, 10).data(), 50, 50, 4, 2)) << "bad checksum";
}

} // namespace
