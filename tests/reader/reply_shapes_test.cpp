// The reader reply shapes over a simulated module, crossed with the faults a
// module's answer may have.
#include <gtest/gtest.h>

#include <tagwell/link.h>
#include <tagwell/reader.h>

#include "reader/reply_shapes.h"
#include "tests/support/fixed_reply_line.h"
#include "tests/support/shared_reply_shapes.h"

using namespace tagwell::testing;
namespace shapes = tagwell::reader;

namespace {

const ReplySide &reader_side() {
    static const ReplySide side = {
        Family::reader,
        // GetOutputPower: its answer's byte 4 is the value.
        hex("A0 03 01 77 E5"),
        [](std::uint8_t value) { return reader_frame(0x01, 0x77, {value}); },
        [] { return shapes::status_byte(0x77, GetOutputPower(0x01)); },
        hex("7E"),
        // SetOutputPower's answer, after that call gave up.
        reader_frame(0x01, 0x76, {0x10}),
        // A tag of a real-time inventory: antenna, PC, EPC, RSSI.
        reader_frame(0x01, 0x89, hex("01 30 00 E2 00 00 17 00 00 00 00 00 00 00 01 4A")),
        hex("A0 04"),
        // A0 31: 51 bytes.
        reader_frame(0x01, 0x77, Bytes(46, 0x1E)),
        milliseconds(2000),
        // GetReaderIdentifier: twelve bytes from byte 4.
        reader_frame(0x01, 0x68, Bytes(12, 0x3C)),
        4,
        12,
        [](int from, int count, PinnedBytes &destination) {
            GetReaderIdentifier(0x01);
            return shapes::copy_status(0x68, 17, from, count, destination);
        },
    };
    return side;
}

INSTANTIATE_TEST_SUITE_P(Reader, OneValueReply, ::testing::ValuesIn(one_value_faults(reader_side())), RowName());
INSTANTIATE_TEST_SUITE_P(Reader, BoundedCopy, ::testing::ValuesIn(copy_cases(reader_side())), RowName());

class ReaderShapes : public ReaderReplyLine {};

TEST_F(ReaderShapes, ValueReplyTakesTheByteAskedFor) {
    answer_with(reader_frame(0x01, 0x92, {0x00, 0x2A}));
    GetInventoryBufferTagCount12(0x01);
    EXPECT_EQ(shapes::value_byte(0x92, 7, 5), 0x2A);
}

TEST_F(ReaderShapes, PairReplyCopiesBytesFourAndFive) {
    answer_with(reader_frame(0x01, 0x72, {0x08, 0x81}));
    jbyteArray destination = java_bytes(3, 0xA5);
    {
        PinnedBytes pinned(jvm(), destination);
        EXPECT_EQ(shapes::pair_status(0x72, pinned, shapes::sent_whole(GetFirmwareVersion(0x01), 5) == RESULT_OK),
                  RESULT_OK);
    }
    EXPECT_EQ(to_hex(bytes_of(destination)), "08 81 A5");
}

TEST_F(ReaderShapes, PairReplyCopiesButFailsWhenTheCommandWasNotSentWhole) {
    answer_with(reader_frame(0x01, 0x60, {0x01, 0x00}));
    jbyteArray destination = java_bytes(2, 0xA5);
    {
        PinnedBytes pinned(jvm(), destination);
        ReadGpioValue12(0x01);
        EXPECT_EQ(shapes::pair_status(0x60, pinned, false), RESULT_FAIL);
    }
    EXPECT_EQ(to_hex(bytes_of(destination)), "01 00");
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
