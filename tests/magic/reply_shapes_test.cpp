// The Magic reply shapes over a simulated module, crossed with the faults a
// module's answer may have.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include <tagwell/link.h>
#include <tagwell/magic.h>

#include "magic/reply_shapes.h"
#include "tests/support/fixed_reply_line.h"
#include "tests/support/shared_reply_shapes.h"

using namespace tagwell::testing;
namespace shapes = tagwell::magic;

namespace {

const ReplySide &magic_side() {
    static const ReplySide side = {
        Family::magic,
        // GetChannel: its answer's byte 5 is the value.
        hex("BB 00 AA 00 00 AA 7E"),
        [](std::uint8_t value) { return magic_reply(0xAA, {value}); },
        [] {
            MagicGetChannel();
            return shapes::data_byte(0xAA, 8);
        },
        hex("7E"),
        // SetChannel's answer, after that call gave up.
        magic_reply(0xAB, {0x00}),
        magic_frame(0x02, 0x22, hex("00 01 C8")),
        hex("BB 02"),
        // BB 01 AA 00 2C: 51 bytes.
        magic_reply(0xAA, Bytes(44, 0x1E)),
        milliseconds(4000),
        // GetParameter: four bytes from byte 5.
        magic_reply(0xF1, {0x81, 0x82, 0x83, 0x84}),
        5,
        4,
        [](int from, int count, PinnedBytes &destination) {
            return shapes::result_status(0xF1, MagicGetParameter(), 7, 11, &destination, from, count);
        },
    };
    return side;
}

INSTANTIATE_TEST_SUITE_P(Magic, OneValueReply, ::testing::ValuesIn(one_value_faults(magic_side())), RowName());
INSTANTIATE_TEST_SUITE_P(Magic, BoundedCopy, ::testing::ValuesIn(copy_cases(magic_side())), RowName());

class MagicShapes : public MagicReplyLine {};

// One row of the fault table: how the reply is disturbed, the status expected, and what the
// caller's array must then hold.
struct FaultCase {
    std::string name;
    Fault fault;
    jint status;
    const char *copied; // the 5-byte result array afterwards
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name on failure instead
// of the raw bytes of the struct.
void PrintTo(const FaultCase &row, std::ostream *out) { *out << row.name; }

class MagicStatusReply : public MagicShapes, public ::testing::WithParamInterface<FaultCase> {};

// GetParameter's shape: a 7-byte command, an 11-byte reply, bytes 5 to 8 copied.
TEST_P(MagicStatusReply, CopiesAndSucceedsOnAWholeVerifiedReplyOnly) {
    const FaultCase &c = GetParam();
    answer_with(magic_reply(0xF1, {0x81, 0x82, 0x83, 0x84}), c.fault);
    jbyteArray result = java_bytes(5, 0xA5);
    const auto start = tagwell::sim::Clock::now();
    {
        PinnedBytes pinned(jvm(), result);
        EXPECT_EQ(shapes::result_status(0xF1, MagicGetParameter(), 7, 11, &pinned, 5, 4), c.status);
    }
    if (c.status == RESULT_OK) {
        // The pieces' own gaps, and no read time-out on top of them.
        const auto &f = c.fault;
        const int pieces = f.piece_size > 0 ? (11 + f.piece_size - 1) / f.piece_size : 1;
        const double gaps_ms = static_cast<double>((pieces - 1) * f.gap.count());
        EXPECT_LT(elapsed_ms(start), gaps_ms + scaled_ms(350)) << "a whole reply ends the wait at once";
    }
    EXPECT_LT(elapsed_ms(start), scaled_ms(4000));
    EXPECT_EQ(to_hex(bytes_of(result)), c.copied);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, MagicStatusReply,
    ::testing::Values(FaultCase{"WholeReply", Fault::none(), RESULT_OK, "81 82 83 84 A5"},
                      FaultCase{"OneByteShort", Fault::short_by(1), RESULT_FAIL, "A5 A5 A5 A5 A5"},
                      FaultCase{"BadChecksum", Fault::bad_checksum(), RESULT_FAIL, "A5 A5 A5 A5 A5"},
                      FaultCase{"InPieces", Fault::in_pieces(milliseconds(150), 3), RESULT_OK, "81 82 83 84 A5"},
                      // What answers no call is skipped and held for Read.
                      FaultCase{"StaleByteInFront", Fault::stale_in_front(hex("7E")), RESULT_OK, "81 82 83 84 A5"},
                      FaultCase{"LateAnswerInFront", Fault::stale_in_front(magic_reply(0xAA, {0x03})), RESULT_OK,
                                "81 82 83 84 A5"},
                      FaultCase{"NotificationInFront", Fault::stale_in_front(magic_frame(0x02, 0x22, hex("00 01 C8"))),
                                RESULT_OK, "81 82 83 84 A5"},
                      FaultCase{"ExtraAfter", Fault::extra_after(hex("BB 02")), RESULT_OK, "81 82 83 84 A5"}),
    [](const auto &row) { return row.param.name; });

TEST_F(MagicShapes, StatusReplyCopiesButFailsWhenTheFrameDidNotLeaveWhole) {
    answer_with(magic_reply(0x1A, {0x01, 0x02, 0x03}));
    jbyteArray result = java_bytes(3, 0xA5);
    {
        PinnedBytes pinned(jvm(), result);
        EXPECT_EQ(shapes::result_status(0x1A, MagicSetIOParameter(1, 2, 3), 11, 10, &pinned, 5, 3), RESULT_FAIL);
    }
    EXPECT_EQ(to_hex(bytes_of(result)), "01 02 03");
}

TEST_F(MagicShapes, StatusReplyWithoutACopy) {
    answer_with(magic_reply(0x28, {0x00}));
    EXPECT_EQ(shapes::result_status(0x28, MagicStopMultiInventory(), 7, 8), RESULT_OK);
    EXPECT_EQ(shapes::result_status(0x28, MagicStopMultiInventory(), 8, 8), RESULT_FAIL);
}

TEST_F(MagicShapes, TheErrorFrameFailsEveryShapeAndIsNoValue) {
    // BB 01 FF 00 01 17 cs 7E: the module's answer to the call in flight.
    answer_with(hex("BB 01 FF 00 01 17 18 7E"));
    MagicGetChannel();
    EXPECT_EQ(shapes::data_byte(0xAA, 8), RESULT_FAIL) << "never the error code 0x17";
    EXPECT_EQ(shapes::result_status(0x28, MagicStopMultiInventory(), 7, 8), RESULT_FAIL);
}

} // namespace
