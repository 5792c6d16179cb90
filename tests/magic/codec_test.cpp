/*
 * Checks the Magic codec's C functions byte by byte. The checksum pair works on a buffer the
 * caller hands over, while the two builders write their frame into the global Magicmessagebuf and
 * return its length, or 0 when they refuse. That global is shared state: the load test has to see
 * it before a builder writes to it, and the builder fixture refills it before each test so that a
 * stray write shows.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <tagwell/magic.h>

#include "sim/line/frames.h"
#include "tests/support/rows.h"
#include "tests/support/support.h"

using tagwell::testing::operator<<;

using namespace tagwell::testing;

namespace {

using tagwell::testing::operator<<;

constexpr unsigned char kUntouched = 0xA5;

Bytes buffer_bytes(const unsigned char *buffer, std::size_t count) { return Bytes(buffer, buffer + count); }

} // namespace

// Declared first: one process per test, so nothing has touched the buffers yet.
TEST(MagicBuffers, AreFiftyZeroBytesAtLoad) {
    // The sizes are asserted first because the comparisons below read 50 bytes from each array.
    ASSERT_EQ(sizeof Magicmessagebuf, 50u);
    ASSERT_EQ(sizeof Magicbuf, 50u);
    EXPECT_EQ(buffer_bytes(Magicmessagebuf, 50), Bytes(50, 0));
    EXPECT_EQ(buffer_bytes(Magicbuf, 50), Bytes(50, 0));
}

// The sum covers bytes 1 to n - 1 and is stored at index n. In the first row 00+B6+00+02+07+D0 is
// 0x18F, kept as 8F.
struct ChecksumCase {
    std::string name;
    std::string frame;
    int n;
    unsigned char sum;
};

// Rows print as their names in test listings.
class MagicChecksum : public ::testing::TestWithParam<ChecksumCase> {};

TEST_P(MagicChecksum, StoresTheSumAtNAndRecognisesIt) {
    const ChecksumCase &c = GetParam();
    Bytes frame = hex(c.frame);
    // Eight bytes give index n room in every row, the largest n being 7, and the filler shows a
    // write past it.
    frame.resize(8, kUntouched);
    Bytes expected = frame;
    expected[static_cast<std::size_t>(c.n)] = c.sum;

    MagicCheckSum(frame.data(), c.n);
    EXPECT_EQ(to_hex(frame), to_hex(expected));
    EXPECT_EQ(MagicIsCheckSum(frame.data(), c.n), 1);
    // The cast wraps FF + 1 to 00, so the stored byte is wrong in that row too.
    frame[static_cast<std::size_t>(c.n)] = static_cast<std::uint8_t>(c.sum + 1);
    EXPECT_EQ(MagicIsCheckSum(frame.data(), c.n), 0);
}

// With n of 1 no byte is summed and 00 replaces the 55. With n of 0 the 00 lands on the header
// itself. In StopsBeforeN the first 40 sits at n, so it is overwritten, not added.
INSTANTIATE_TEST_SUITE_P(KnownAnswers, MagicChecksum,
                         ::testing::Values(ChecksumCase{"WrapsModulo256", "BB 00 B6 00 02 07 D0", 7, 0x8F},
                                           ChecksumCase{"CoversAReplyFrameType", "BB 01 B7 00 02 07 D0", 7, 0x91},
                                           ChecksumCase{"LeavesTheHeaderOut", "FF 00 22", 3, 0x22},
                                           ChecksumCase{"IsNotNegated", "BB 01 02", 3, 0x03},
                                           ChecksumCase{"StopsBeforeN", "BB 01 02 40 40", 3, 0x03},
                                           ChecksumCase{"IsAnUnsignedByte", "BB 7F 80", 3, 0xFF},
                                           ChecksumCase{"OfLengthOneIsZero", "BB 55", 1, 0x00},
                                           ChecksumCase{"OfLengthZeroIsZero", "BB", 0, 0x00}),
                         RowName());

// Nothing lies between the header and index 1, so the sum is 0 and the 255 other values of that
// byte must fail.
TEST(MagicChecksumEdges, LengthOneHoldsExactlyWhenByteOneIsZero) {
    unsigned char frame[2] = {0xBB, 0x00};
    EXPECT_EQ(MagicIsCheckSum(frame, 1), 1);
    for (int value = 1; value < 256; ++value) {
        frame[1] = static_cast<unsigned char>(value);
        EXPECT_EQ(MagicIsCheckSum(frame, 1), 0) << value;
    }
}

TEST(MagicChecksumEdges, NegativeLengthOrNullFrameTouchesNothing) {
    // The frame starts at guarded + 1, so a write at index -1 would land on guarded[0], inside the
    // array, where the test can see it.
    unsigned char guarded[4] = {kUntouched, 0xBB, 0x01, 0x02};
    MagicCheckSum(guarded + 1, -1);
    EXPECT_EQ(guarded[0], kUntouched);
    EXPECT_EQ(MagicIsCheckSum(guarded + 1, -1), 0);
    MagicCheckSum(nullptr, 3);
    EXPECT_EQ(MagicIsCheckSum(nullptr, 3), 0);
}

class MagicBuilders : public ::testing::Test {
protected:
    void SetUp() override { std::memset(Magicmessagebuf, kUntouched, sizeof Magicmessagebuf); }
    // The offset must not exceed 50: the subtraction is unsigned and would wrap to a huge count.
    static Bytes untouched_from(std::size_t offset) { return Bytes(50 - offset, kUntouched); }
};

// The form without PL is header, type 00, command, checksum and end mark. The checksum equals the
// command because the type adds nothing.
TEST_F(MagicBuilders, MakeMessageBuildsFiveBytesWithoutPL) {
    EXPECT_EQ(MagicMakeMessage(0x22), 5);
    EXPECT_EQ(to_hex(buffer_bytes(Magicmessagebuf, 5)), "BB 00 22 22 7E");
    EXPECT_EQ(buffer_bytes(Magicmessagebuf + 5, 45), untouched_from(5));
}

// The payload carries the two PL bytes itself; the builder adds only the five bytes around it.
struct BuildCase {
    std::string name;
    unsigned char command;
    Bytes payload;
    Bytes frame;
};

// WithParamInterface adds just the parameter: TestWithParam would bring in a second
// ::testing::Test beside the one in MagicBuilders.
class MagicDataFrames : public MagicBuilders, public ::testing::WithParamInterface<BuildCase> {};

TEST_P(MagicDataFrames, BuildsTheFrameAndNothingAfterIt) {
    const BuildCase &c = GetParam();
    EXPECT_EQ(MagicMakeMessageData(c.command, c.payload.data(), static_cast<int>(c.payload.size())),
              static_cast<int>(c.frame.size()));
    EXPECT_EQ(to_hex(buffer_bytes(Magicmessagebuf, c.frame.size())), to_hex(c.frame));
    EXPECT_EQ(buffer_bytes(Magicmessagebuf + c.frame.size(), 50 - c.frame.size()), untouched_from(c.frame.size()));
}

// PLIsCopiedUnexamined announces five bytes and brings one, and the frame still goes out as given.
// NoPayloadAtAll may pass a null pointer, since an empty vector's data() can be null, and length 0
// makes that acceptable. The largest payload is 45 bytes, as 45 + 5 fills the 50.
INSTANTIATE_TEST_SUITE_P(
    Frames, MagicDataFrames,
    ::testing::Values(BuildCase{"SingleInventory", 0x22, hex("00 00"), hex("BB 00 22 00 00 22 7E")},
                      BuildCase{"EmptyPLChecksumIsTheCommandCode", 0x39, hex("00 00"), hex("BB 00 39 00 00 39 7E")},
                      BuildCase{"ContinuousCarrierOn", 0xB0, hex("00 01 FF"), hex("BB 00 B0 00 01 FF B0 7E")},
                      BuildCase{"TransmitPowerWraps", 0xB6, hex("00 02 07 D0"), hex("BB 00 B6 00 02 07 D0 8F 7E")},
                      BuildCase{"PLIsCopiedUnexamined", 0x12, hex("00 05 05"), hex("BB 00 12 00 05 05 1C 7E")},
                      BuildCase{"NoPayloadAtAll", 0x22, {}, hex("BB 00 22 22 7E")},
                      BuildCase{"LargestPayloadFillsTheBuffer", 0x49, Bytes(45, 0x11),
                                tagwell::sim::magic_frame(0x00, 0x49, Bytes(45, 0x11))}),
    RowName());

// 46 + 5 is 51, one byte more than the buffer holds. Each refusal must come before the first
// write, which the last line shows by finding all 50 filler bytes in place.
TEST_F(MagicBuilders, MakeMessageDataRefusesWhatDoesNotFit) {
    const Bytes payload(46, 0x11);
    EXPECT_EQ(MagicMakeMessageData(0x49, payload.data(), 46), 0);
    EXPECT_EQ(MagicMakeMessageData(0x49, payload.data(), -1), 0);
    EXPECT_EQ(MagicMakeMessageData(0x49, nullptr, 2), 0);
    EXPECT_EQ(buffer_bytes(Magicmessagebuf, 50), untouched_from(0));
}
