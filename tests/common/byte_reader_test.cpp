// ByteReader: fields in order, and a reader that fails once and stays failed.
#include <gtest/gtest.h>

#include "tests/support/rows.h"

#include "common/byte_reader.h"

using tagwell::testing::operator<<;

using tagwell::testing::RowName;

using tagwell::ByteReader;

namespace {

using tagwell::testing::operator<<;

const unsigned char kFrame[] = {0xA0, 0x0C, 0x01, 0x80, 0xFE, 0xDC, 0xBA, 0x98};

TEST(ByteReader, ReadsFieldsInOrderHighByteFirst) {
    ByteReader reader(kFrame, sizeof kFrame);
    EXPECT_EQ(reader.u8(), 0xA0u);
    EXPECT_EQ(reader.be16(), 0x0C01u);
    reader.skip(1);
    EXPECT_EQ(reader.be24(), 0xFEDCBAul);
    EXPECT_EQ(reader.remaining(), 1);
    const unsigned char *last = reader.bytes(1);
    ASSERT_EQ(last, kFrame + 7);
    EXPECT_EQ(reader.remaining(), 0);
    EXPECT_TRUE(reader.ok());
}

struct Overrun {
    const char *name;
    void (*read)(ByteReader &);
};

class ByteReaderOverrun : public ::testing::TestWithParam<Overrun> {};

// Each row first leaves fewer bytes than it then asks for (or asks for a
// negative count); the reader must fail and give nothing from then on, even
// for reads that would fit.
TEST_P(ByteReaderOverrun, FailsOnceAndGivesNothingAfterwards) {
    ByteReader reader(kFrame, sizeof kFrame);
    reader.skip(6);
    GetParam().read(reader);
    EXPECT_FALSE(reader.ok());
    EXPECT_EQ(reader.remaining(), 0);
    EXPECT_EQ(reader.u8(), 0u);
    EXPECT_EQ(reader.bytes(0), nullptr);
    EXPECT_FALSE(reader.ok());
}

INSTANTIATE_TEST_SUITE_P(
    Reads, ByteReaderOverrun,
    ::testing::Values(Overrun{"Be24OverTwo", [](ByteReader &r) { r.be24(); }},
                      Overrun{"ThreeBytesOverTwo", [](ByteReader &r) { EXPECT_EQ(r.bytes(3), nullptr); }},
                      Overrun{"SkipPastTheEnd", [](ByteReader &r) { r.skip(3); }},
                      Overrun{"NegativeCount", [](ByteReader &r) { EXPECT_EQ(r.bytes(-1), nullptr); }},
                      Overrun{"Be16AfterTheLastByte", [](ByteReader &r) { r.be16(), r.be16(); }}),
    RowName());

TEST(ByteReader, NothingToReadFailsTheFirstRead) {
    for (ByteReader reader : {ByteReader(nullptr, 4), ByteReader(kFrame, -1), ByteReader(kFrame, 0)}) {
        EXPECT_EQ(reader.remaining(), 0);
        EXPECT_EQ(reader.u8(), 0u);
        EXPECT_FALSE(reader.ok());
    }
}

} // namespace
