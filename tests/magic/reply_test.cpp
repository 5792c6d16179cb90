/*
 * Drives collect_reply over a simulated serial line and checks both its verdict and what it leaves
 * in the global Magicbuf. The fixture fills that buffer with a marker before each test, so an
 * unwritten byte can be told from a written one. Replies are either queued through the terminal
 * before the call or come in timed pieces from a module that waits for a complete command; in that
 * case the test must send the command before it collects. Further tests cover missing and surplus
 * bytes, a closed port, failing reads and lengths outside the accepted 3 to 50.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <tagwell/link.h>
#include <tagwell/magic.h>

#include "magic/reply.h"
#include "sim/line/frames.h"
#include "tests/support/support.h"
#include "tests/support/rows.h"

using tagwell::testing::operator<<;

using namespace tagwell::testing;
using tagwell::magic::collect_reply;

namespace {

using tagwell::testing::operator<<;

// None of the replies used here contains 0xA5, so finding it means that the byte kept its fill.
constexpr unsigned char kUntouched = 0xA5;
// The checksum 91 is the low byte of 01+B7+00+02+07+D0 = 0x191; the leading BB and the trailing 7E
// stay outside the sum.
const std::string kPowerReply = "BB 01 B7 00 02 07 D0 91 7E";

Bytes receive_buffer(std::size_t count = sizeof Magicbuf) { return Bytes(Magicbuf, Magicbuf + count); }

// Answers the first command it hears with a reply in pieces, gap apart.
class PieceByPieceModule : public tagwell::sim::Module {
public:
    PieceByPieceModule(std::size_t command_length, std::vector<Bytes> pieces, milliseconds gap)
        : command_length_(command_length), pieces_(std::move(pieces)), gap_(gap) {}

    std::vector<Bytes> on_receive(const Bytes &received) override {
        // A command may arrive in chunks, so its bytes are added up over calls: with a length of
        // 7, chunks of 3 and 4 trigger the reply on the second.
        heard_ += received.size();
        if (answered_ || heard_ < command_length_) return {};
        // Not cleared again, so later commands get no answer and the reply is handed out once.
        answered_ = true;
        return pieces_;
    }
    milliseconds chunk_gap() const override { return gap_; }

private:
    std::size_t command_length_;
    std::vector<Bytes> pieces_;
    milliseconds gap_;
    std::size_t heard_ = 0;
    bool answered_ = false;
};

class MagicReplyCollection : public MagicLine {
protected:
    void SetUp() override {
        MagicLine::SetUp();
        // Filled after the base set-up, so that the marker is in place when the test body starts.
        std::memset(Magicbuf, kUntouched, sizeof Magicbuf);
    }

    // Puts a module on the line that answers the first command with these pieces.
    void answer_in_pieces(std::size_t command_length, std::vector<Bytes> pieces, milliseconds gap) {
        module = std::make_unique<PieceByPieceModule>(command_length, std::move(pieces), gap);
        attach(*module);
    }

    std::unique_ptr<PieceByPieceModule> module;
};

struct QueuedReplyCase {
    std::string name;
    Bytes queued;
    int reply_length;
    bool verified;
};

// Rows print as their names in test listings.
class MagicQueuedReply : public MagicReplyCollection, public ::testing::WithParamInterface<QueuedReplyCase> {};

TEST_P(MagicQueuedReply, IsJudgedByItsChecksumAlone) {
    const QueuedReplyCase &c = GetParam();
    terminal.send(c.queued);
    EXPECT_EQ(collect_reply(c.reply_length), c.verified);
    const auto length = static_cast<std::size_t>(c.reply_length);
    // Holds for failing rows too: bytes are stored as they come and stay after a bad verdict. In
    // the ten-byte row the first nine land here, the stale 7E included.
    EXPECT_EQ(to_hex(receive_buffer(length)), to_hex(Bytes(c.queued.begin(), c.queued.begin() + c.reply_length)));
    EXPECT_EQ(Bytes(Magicbuf + length, Magicbuf + sizeof Magicbuf), Bytes(sizeof Magicbuf - length, kUntouched));
}

// The checksum sits at reply_length - 2 and covers the bytes from offset 1 up to it. Frame type 02
// makes the sum 92 against the 91 sent. A stale byte in front moves D0 into the checksum's place,
// while the shifted bytes sum to 7C. A three-byte reply leaves nothing to sum, so 00 verifies.
INSTANTIATE_TEST_SUITE_P(
    Replies, MagicQueuedReply,
    ::testing::Values(
        QueuedReplyCase{"WellFormed", hex(kPowerReply), 9, true},
        QueuedReplyCase{"WrongHeaderPasses", hex("AA 01 B7 00 02 07 D0 91 7E"), 9, true},
        QueuedReplyCase{"WrongEndMarkPasses", hex("BB 01 B7 00 02 07 D0 91 00"), 9, true},
        QueuedReplyCase{"WrongChecksumFails", hex("BB 01 B7 00 02 07 D0 92 7E"), 9, false},
        QueuedReplyCase{"WrongFrameTypeFailsTheChecksum", hex("BB 02 B7 00 02 07 D0 91 7E"), 9, false},
        QueuedReplyCase{"StaleByteInFrontShiftsTheFrame", hex("7E BB 01 B7 00 02 07 D0 91 7E"), 9, false},
        QueuedReplyCase{"ScanOf29Bytes", tagwell::sim::magic_reply(0xF2, Bytes(22, 0x3C)), 29, true},
        QueuedReplyCase{"LargestOf50Bytes", tagwell::sim::magic_reply(0x39, Bytes(43, 0xC3)), 50, true},
        QueuedReplyCase{"ShortestOf3Bytes", hex("BB 00 7E"), 3, true}),
    RowName());

TEST_F(MagicReplyCollection, ReplyInSeveralPiecesIsAssembledAtTheRightOffsets) {
    // Pieces further apart than one read's time-out, so empty reads come between them.
    answer_in_pieces(7, {hex("BB 01"), hex("B7 00 02 07"), hex("D0"), hex("91 7E")}, milliseconds(150));
    ASSERT_EQ(MagicGetTransmissionPower(), 7);
    EXPECT_TRUE(collect_reply(9));
    EXPECT_EQ(to_hex(receive_buffer(9)), kPowerReply);
}

TEST_F(MagicReplyCollection, LastByteArrivingWithinTwentyReadsCompletes) {
    // Far beyond the link's 400 ms of silence, still inside twenty reads.
    answer_in_pieces(7, {hex("BB 01 B7 00 02 07 D0 91"), hex("7E")}, milliseconds(1200));
    ASSERT_EQ(MagicGetTransmissionPower(), 7);
    EXPECT_TRUE(collect_reply(9));
    EXPECT_EQ(to_hex(receive_buffer(9)), kPowerReply);
}

TEST_F(MagicReplyCollection, ReplyOneByteShortFailsAfterTwentyReadsDespiteAGoodChecksum) {
    // The eight bytes that came carry a checksum that would verify at offset 7.
    terminal.send(hex("BB 01 B7 00 02 07 D0 91"));
    const auto start = tagwell::sim::Clock::now();
    EXPECT_FALSE(collect_reply(9));
    const double took = elapsed_ms(start);
    EXPECT_GE(took, 1700.0);
    EXPECT_LE(took, static_cast<double>(scaled(milliseconds(4000)).count()));
    // The ninth byte still holds the marker, and the eight that came are left in place despite the
    // failure.
    EXPECT_EQ(to_hex(receive_buffer(9)), "BB 01 B7 00 02 07 D0 91 A5");
}

TEST_F(MagicReplyCollection, BytesAfterTheReplyStayForTheNextRead) {
    // The second piece carries the start of the next frame: the read after the
    // first piece must ask for the five missing bytes only.
    answer_in_pieces(7, {hex("BB 01 B7 00"), hex("02 07 D0 91 7E BB 01 28")}, milliseconds(150));
    ASSERT_EQ(MagicGetTransmissionPower(), 7);
    EXPECT_TRUE(collect_reply(9));
    EXPECT_EQ(to_hex(receive_buffer(10)), kPowerReply + " A5");

    // The second piece has eight bytes, five of them for this reply, so three must still be
    // queued.
    unsigned char rest[16] = {};
    ASSERT_EQ(readportserial(rest, sizeof rest), 3);
    EXPECT_EQ(to_hex(Bytes(rest, rest + 3)), "BB 01 28");
}

TEST_F(MagicReplyCollection, ClosedPortFailsAtOnce) {
    closeport();
    const auto start = tagwell::sim::Clock::now();
    EXPECT_FALSE(collect_reply(9));
    // Far below the 1700 ms that twenty waiting reads take at least, so a closed port must not be
    // waited on.
    EXPECT_LE(elapsed_ms(start), static_cast<double>(scaled(milliseconds(50)).count()));
    EXPECT_EQ(receive_buffer(), Bytes(sizeof Magicbuf, kUntouched));
}

TEST_F(MagicReplyCollection, ReadsThatFailCountAsEmptyAndEndInFailure) {
    FailingLine line(FailingLine::reads_fail);
    const auto start = tagwell::sim::Clock::now();
    EXPECT_FALSE(collect_reply(9));
    EXPECT_LE(elapsed_ms(start), scaled_ms(50));
    EXPECT_EQ(receive_buffer(), Bytes(sizeof Magicbuf, kUntouched));
}

TEST_F(MagicReplyCollection, LengthsOutsideTheBufferAreRefusedWithoutReading) {
    // With 51 bytes queued, refusing length 51 cannot be put down to missing data.
    const Bytes queued = tagwell::sim::magic_reply(0x39, Bytes(44, 0xC3));
    ASSERT_EQ(queued.size(), 51u);
    terminal.send(queued);
    // 51 is one above the longest accepted length, 2 is one below the shortest.
    for (int reply_length : {51, 1000, 2, 0, -1}) {
        EXPECT_FALSE(collect_reply(reply_length)) << reply_length;
    }
    EXPECT_EQ(receive_buffer(), Bytes(sizeof Magicbuf, kUntouched));

    unsigned char everything[64] = {};
    // Had any of the five refused calls read from the line, fewer than 51 bytes would be left.
    ASSERT_EQ(readbuf(everything, sizeof everything), 51);
    EXPECT_EQ(to_hex(Bytes(everything, everything + 51)), to_hex(queued));
}

} // namespace
