// PinnedBytes: the one way into a Java array, bounded, and what reaches Java.
#include <gtest/gtest.h>

#include "link/jni_support.h"
#include "tests/support/jvm.h"
#include "tests/support/rows.h"

using tagwell::testing::operator<<;

using namespace tagwell::testing;
using tagwell::PinnedBytes;

namespace {

using tagwell::testing::operator<<;

// Five distinct bytes, one more than the target array holds, so the OneTooMany row still has a
// full source. None equals the A5 filling, so each copied byte shows.
const unsigned char kSource[] = {0xD1, 0xD2, 0xD3, 0xD4, 0xD5};

struct CopyCase {
    const char *name;
    jsize at;
    jsize count;
    bool copied;
    const char *after; // the 4-byte array once released
};

class CopyIn : public ::testing::TestWithParam<CopyCase> {
protected:
    LocalFrame frame_;
};

TEST_P(CopyIn, WritesOnlyInsideTheArray) {
    const CopyCase &c = GetParam();
    jbyteArray array = java_bytes(4, 0xA5);
    {
        // The inner scope releases the array before it is examined: JNI may hand out a copy of the
        // elements, and writes to a copy reach the Java array on release.
        PinnedBytes pinned(jvm(), array);
        ASSERT_TRUE(pinned.ok());
        // A copy is all or nothing: five bytes at 0 are refused whole, not cut to the four that
        // fit.
        EXPECT_EQ(pinned.copy_in(c.at, kSource, c.count), c.copied);
    }
    EXPECT_EQ(to_hex(bytes_of(array)), c.after);
}

// The end itself is a valid start for zero bytes (4, 0), but one past it is not (5, 0). In
// HugeCount the 32-bit sum 2 + 2147483647 would come out as -2147483647, which a plain comparison
// with the length 4 would accept.
INSTANTIATE_TEST_SUITE_P(Ranges, CopyIn,
                         ::testing::Values(CopyCase{"Whole", 0, 4, true, "D1 D2 D3 D4"},
                                           CopyCase{"AtTheEnd", 2, 2, true, "A5 A5 D1 D2"},
                                           CopyCase{"NothingAtTheEnd", 4, 0, true, "A5 A5 A5 A5"},
                                           CopyCase{"OneTooMany", 0, 5, false, "A5 A5 A5 A5"},
                                           CopyCase{"PastTheEnd", 3, 2, false, "A5 A5 A5 A5"},
                                           CopyCase{"StartPastTheEnd", 5, 0, false, "A5 A5 A5 A5"},
                                           CopyCase{"NegativeStart", -1, 2, false, "A5 A5 A5 A5"},
                                           CopyCase{"NegativeCount", 0, -1, false, "A5 A5 A5 A5"},
                                           // at + count would wrap around in 32 bits.
                                           CopyCase{"HugeCount", 2, 0x7FFFFFFF, false, "A5 A5 A5 A5"}),
                         RowName());

TEST(PinnedBytes, NullArrayOrSourceRefusesTheCopy) {
    LocalFrame frame;
    PinnedBytes none(jvm(), nullptr);
    EXPECT_FALSE(none.ok());
    // Without an array even a copy of zero bytes is refused, whereas a null source is accepted
    // below when the count is zero.
    EXPECT_FALSE(none.copy_in(0, kSource, 0));
    EXPECT_EQ(none.span(0, 0), nullptr);

    jbyteArray array = java_bytes(4, 0xA5);
    {
        PinnedBytes pinned(jvm(), array);
        EXPECT_FALSE(pinned.copy_in(0, nullptr, 2));
        EXPECT_TRUE(pinned.copy_in(0, nullptr, 0));
    }
    EXPECT_EQ(to_hex(bytes_of(array)), "A5 A5 A5 A5");
}

TEST(PinnedBytes, SpanIsTheWritableRangeOrNothing) {
    LocalFrame frame;
    jbyteArray array = java_bytes(4, 0xA5);
    {
        PinnedBytes pinned(jvm(), array);
        unsigned char *tail = pinned.span(1, 3);
        // Asserted before the write, since a null span must not be dereferenced. tail[2] is index
        // 1 + 2 = 3, the array's last byte.
        ASSERT_EQ(tail, pinned.data() + 1);
        tail[2] = 0x42;
        // 1 + 4 = 5 runs one past the array's 4 bytes, so there is no span, not a shortened one.
        EXPECT_EQ(pinned.span(1, 4), nullptr);
        EXPECT_EQ(pinned.span(-1, 1), nullptr);
        EXPECT_EQ(pinned.span(0, -1), nullptr);
    }
    EXPECT_EQ(to_hex(bytes_of(array)), "A5 A5 A5 42");
}

} // namespace
