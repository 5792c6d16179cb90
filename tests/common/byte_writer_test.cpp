// ByteWriter over a fixed buffer: a frame that exactly fills it goes in
// whole; a byte more is refused, nothing lands past the end, and the writer
// stays failed.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/byte_writer.h"
#include "tests/support/rows.h"

using tagwell::ByteWriter;
using tagwell::testing::RowName;

namespace {

using tagwell::testing::operator<<;

// No row writes this value, so any byte that differs from it where nothing should be written shows
// a stray write.
constexpr unsigned char kGuard = 0xEE;
constexpr int kGuardBytes = 4;
// Nine bytes, one more than the largest capacity below, so the oversized copy still has a valid
// source.
const unsigned char kSource[] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99};

struct WriterCase {
    const char *name;
    int capacity;
    std::function<void(ByteWriter &)> write;
    bool ok;
    std::vector<unsigned char> written; // the buffer's first size() bytes afterwards
};

class Writer : public ::testing::TestWithParam<WriterCase> {};

// The buffer is larger than the capacity given to the writer, which lets a write past the end land
// in guard bytes and be seen. The guard check starts at size(), so unused room inside the capacity
// must be untouched too.
TEST_P(Writer, KeepsToItsBuffer) {
    const WriterCase &row = GetParam();
    std::vector<unsigned char> buffer(static_cast<std::size_t>(row.capacity + kGuardBytes), kGuard);
    ByteWriter writer(buffer.data(), row.capacity);
    row.write(writer);
    EXPECT_EQ(writer.ok(), row.ok);
    ASSERT_EQ(writer.size(), static_cast<int>(row.written.size()));
    EXPECT_EQ(std::vector<unsigned char>(buffer.begin(), buffer.begin() + writer.size()), row.written);
    for (int i = writer.size(); i < row.capacity + kGuardBytes; ++i)
        EXPECT_EQ(buffer[static_cast<std::size_t>(i)], kGuard) << "byte " << i << " written";
}

// Integer fields and copies fail differently. A be32 into 3 bytes stores A1 B2 C3 and then fails,
// while a copy of 9 into 8 stores nothing. ExactlyFills uses 1+2+3+2 = 8 bytes, and its 0x1A0 is
// cut to the low byte A0. A null source is accepted only with a count of zero.
INSTANTIATE_TEST_SUITE_P(
    Writes, Writer,
    ::testing::Values(
        WriterCase{"ExactlyFills",
                   8,
                   [](ByteWriter &w) { w.byte(0x1A0).be16(0x0C01).be24(0xFEDCBA).copy(kSource, 2); },
                   true,
                   {0xA0, 0x0C, 0x01, 0xFE, 0xDC, 0xBA, 0x11, 0x22}},
        WriterCase{"OneByteTooMany",
                   8,
                   [](ByteWriter &w) { w.be32(0x01020304).copy(kSource, 4).byte(0xFF); },
                   false,
                   {0x01, 0x02, 0x03, 0x04, 0x11, 0x22, 0x33, 0x44}},
        WriterCase{"CopyOneByteTooMany", 8, [](ByteWriter &w) { w.copy(kSource, 9); }, false, {}},
        WriterCase{"FieldAcrossTheEnd", 3, [](ByteWriter &w) { w.be32(0xA1B2C3D4); }, false, {0xA1, 0xB2, 0xC3}},
        WriterCase{"NegativeCount", 8, [](ByteWriter &w) { w.copy(kSource, -1); }, false, {}},
        WriterCase{"NullSource", 8, [](ByteWriter &w) { w.copy(nullptr, 1); }, false, {}},
        WriterCase{"NothingFromNull", 8, [](ByteWriter &w) { w.copy(nullptr, 0).byte(0x42); }, true, {0x42}},
        WriterCase{"StaysFailedWhereRoomIsLeft", 8, [](ByteWriter &w) { w.copy(kSource, -1).byte(0x42); }, false, {}}),
    RowName());

} // namespace
