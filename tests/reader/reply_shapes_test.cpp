// The reader reply shapes over a simulated module, crossed with the faults a
// module's answer may have.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include <tagwell/link.h>
#include <tagwell/reader.h>

#include "link/held_frames.h"
#include "reader/reply_shapes.h"
#include "sim/line/frames.h"
#include "sim/modules/framed_module.h"
#include "tests/support/jvm.h"

using namespace tagwell::testing;
using tagwell::PinnedBytes;
using tagwell::sim::Fault;
using tagwell::sim::Family;
using tagwell::sim::reader_frame;
namespace shapes = tagwell::reader;

namespace {

// Answers every frame with the same reply.
class Answering : public tagwell::sim::FramedModule {
public:
    // The reply is kept whole and repeated for each request, whatever its code, so a test has to
    // pair the code inside the reply with the command it sends.
    explicit Answering(Bytes reply) : FramedModule(Family::reader), reply_(std::move(reply)) {}
    std::vector<Bytes> answer(const Bytes &) override { return {reply_}; }

private:
    Bytes reply_;
};

class ReaderShapes : public ReaderLine {
protected:
    // Puts a module on the line that answers with reply under fault.
    void answer_with(const Bytes &reply, const Fault &fault = Fault::none()) {
        // The fault is set before the module goes on the line, so the first exchange already runs
        // under it. Tests call this once; the copy test changes the fault on the same module
        // through set_fault instead.
        module_ = std::make_unique<Answering>(reply);
        module_->set_fault(fault);
        attach(*module_);
    }
    std::unique_ptr<Answering> module_;
    LocalFrame frame_;
};

// One exchange and where its bytes end up. A byte that is not part of the accepted reply can stay
// in the tty or be set aside by the wait, so both places have an expected value.
struct FaultCase {
    std::string name;
    Fault fault;
    jint status;      // what status_reply returns
    const char *left; // what stays queued in the tty afterwards
    const char *held; // what the wait set aside for Read
};

// What the waits held, handed over as Read would.
std::string held_bytes() {
    // The count that take returns sets the length of the text, so an empty hold gives "".
    unsigned char bytes[tagwell::held::kCapacity];
    return to_hex(Bytes(bytes, bytes + tagwell::held::take(bytes, sizeof bytes)));
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FaultCase. Without it a row would print as raw bytes.
void PrintTo(const FaultCase &row, std::ostream *out) { *out << row.name; }

class ReaderStatusReply : public ReaderShapes, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(ReaderStatusReply, ReturnsTheStatusByteOfAWholeVerifiedReplyOnly) {
    const FaultCase &c = GetParam();
    // Byte 4 above 0x7F: it must come back unsigned.
    answer_with(reader_frame(0x01, 0x77, {0xF0}), c.fault);
    // The clock starts before the command goes out, because GetOutputPower runs as an argument of
    // status_reply and so sends before the wait begins. Only successes must beat 350 ms; a failure
    // may use up its wait and has the 2000 ms limit.
    const auto start = tagwell::sim::Clock::now();
    EXPECT_EQ(shapes::status_reply(GetOutputPower(0x01)), c.status);
    if (c.status != RESULT_FAIL) {
        EXPECT_LT(elapsed_ms(start), scaled_ms(350)) << "a whole reply ends the wait at once";
    }
    EXPECT_LT(elapsed_ms(start), scaled_ms(2000));
    EXPECT_EQ(to_hex(pending_input()), c.left);
    EXPECT_EQ(held_bytes(), c.held);
    EXPECT_EQ(to_hex(module_->frames().at(0)), "A0 03 01 77 E5");
}

// The whole reply is A0 04 01 77 F0 F4. One byte short loses F4 and the other five are held, while
// a bad checksum leaves nothing in either place. The late answer is a valid frame, but its code
// 0x76 is not the 0x77 asked for, so it is set aside and the wait goes on. Bytes after the reply
// are not read and stay in the tty.
INSTANTIATE_TEST_SUITE_P(
    Faults, ReaderStatusReply,
    ::testing::Values(FaultCase{"WholeReply", Fault::none(), 0xF0, "", ""},
                      FaultCase{"Silence", Fault::silence(), RESULT_FAIL, "", ""},
                      // What came of the answer waits for Read.
                      FaultCase{"OneByteShort", Fault::short_by(1), RESULT_FAIL, "", "A0 04 01 77 F0"},
                      FaultCase{"BadChecksum", Fault::bad_checksum(), RESULT_FAIL, "", ""},
                      FaultCase{"InPieces", Fault::in_pieces(milliseconds(100), 2), 0xF0, "", ""},
                      FaultCase{"StaleByteInFront", Fault::stale_in_front(hex("7E")), 0xF0, "", "7E"},
                      FaultCase{"LateAnswerInFront", Fault::stale_in_front(reader_frame(0x01, 0x76, {0x10})), 0xF0, "",
                                "A0 04 01 76 10 D5"},
                      FaultCase{"ExtraAfter", Fault::extra_after(hex("A0 04")), 0xF0, "A0 04", ""}),
    [](const auto &row) { return row.param.name; });

// The arguments are the reply length, then the offset. In A0 05 01 92 00 2A and its checksum, 7
// bytes, offset 5 holds 2A and offset 4 holds 00, so a slip by one shows.
TEST_F(ReaderShapes, ValueReplyTakesTheByteAskedFor) {
    answer_with(reader_frame(0x01, 0x92, {0x00, 0x2A}));
    GetInventoryBufferTagCount12(0x01);
    EXPECT_EQ(shapes::value_reply(7, 5), 0x2A);
}

TEST_F(ReaderShapes, PairReplyCopiesBytesFourAndFive) {
    answer_with(reader_frame(0x01, 0x72, {0x08, 0x81}));
    // The third byte is there to show that no more than two are written: it must still be A5 at
    // the end.
    jbyteArray destination = java_bytes(3, 0xA5);
    {
        // The inner scope ends the pin before the array is read back, since JNI may hand out a
        // copy that reaches the array only on release.
        PinnedBytes pinned(jvm(), destination);
        EXPECT_EQ(shapes::pair_reply(pinned, shapes::sent_whole(GetFirmwareVersion(0x01), 5) == RESULT_OK), RESULT_OK);
    }
    EXPECT_EQ(to_hex(bytes_of(destination)), "08 81 A5");
}

TEST_F(ReaderShapes, PairReplyCopiesButFailsWhenTheCommandWasNotSentWhole) {
    answer_with(reader_frame(0x01, 0x60, {0x01, 0x00}));
    jbyteArray destination = java_bytes(2, 0xA5);
    {
        PinnedBytes pinned(jvm(), destination);
        ReadGpioValue12(0x01);
        // The false stands for a send that fell short, although the command did go out here. The
        // two bytes still reach the destination, so a caller has to go by the result and not by
        // changed contents.
        EXPECT_EQ(shapes::pair_reply(pinned, false), RESULT_FAIL);
    }
    EXPECT_EQ(to_hex(bytes_of(destination)), "01 00");
}

TEST_F(ReaderShapes, CopyLeavesTheDestinationAloneUnlessItAllFits) {
    struct Row {
        const char *name;
        Fault fault;
        jsize destination_length;
        int from, count;
    };
    // The reply is 17 bytes: four of header, 12 of payload at offsets 4 to 15, then the checksum.
    // The third row has room for 11 of 12 bytes. The last asks for offsets 4 to 17, one past the
    // end, with a destination of 20 so that only the range can be the cause.
    const Row rows[] = {
        {"BadChecksum", Fault::bad_checksum(), 12, 4, 12},
        {"OneByteShort", Fault::short_by(1), 12, 4, 12},
        {"DestinationTooShort", Fault::none(), 11, 4, 12},
        {"RangePastTheReply", Fault::none(), 20, 4, 14},
    };
    answer_with(reader_frame(0x01, 0x68, Bytes(12, 0x3C)));
    for (const Row &row : rows) {
        module_->set_fault(row.fault);
        jbyteArray destination = java_bytes(static_cast<std::size_t>(row.destination_length), 0xA5);
        {
            PinnedBytes pinned(jvm(), destination);
            GetReaderIdentifier(0x01);
            EXPECT_FALSE(shapes::copy_verified(17, row.from, row.count, pinned)) << row.name;
        }
        EXPECT_EQ(bytes_of(destination), Bytes(static_cast<std::size_t>(row.destination_length), 0xA5)) << row.name;
        // The rows share one line, and a short answer leaves bytes behind, as the OneByteShort
        // status row shows.
        Cleantemp();
    }
    // The same length, offset and count succeed without a fault, so the refusals above come from
    // what each row changed.
    jbyteArray destination = java_bytes(12);
    {
        PinnedBytes pinned(jvm(), destination);
        GetReaderIdentifier(0x01);
        EXPECT_EQ(shapes::copy_reply(17, 4, 12, pinned), RESULT_OK);
    }
    EXPECT_EQ(bytes_of(destination), Bytes(12, 0x3C));
}

TEST_F(ReaderShapes, AFrameLongerThanTheBufferIsHeldNotTaken) {
    // A0 31: 51 bytes, the command's code and a good checksum.
    const Bytes queued = reader_frame(0x01, 0x77, Bytes(46, 0x1E));
    // 46 payload bytes and 5 around them make 51, one more than the longest frame the senders
    // build. Code and checksum are right, which leaves the length as the reason to refuse.
    ASSERT_EQ(queued.size(), 51u);
    answer_with(queued);
    EXPECT_EQ(shapes::status_reply(GetOutputPower(0x01)), RESULT_FAIL);
    EXPECT_EQ(held_bytes(), to_hex(queued));
}

// Senders return 0 when they send nothing, so comparing the two lengths is not enough: 0 against 0
// must fail too.
TEST(ReaderSentWhole, IsOkOnlyForTheWholeFrame) {
    EXPECT_EQ(shapes::sent_whole(12, 12), RESULT_OK);
    EXPECT_EQ(shapes::sent_whole(0, 12), RESULT_FAIL);
    EXPECT_EQ(shapes::sent_whole(11, 12), RESULT_FAIL);
    EXPECT_EQ(shapes::sent_whole(0, 0), RESULT_FAIL) << "nothing sent is no success";
}

} // namespace
