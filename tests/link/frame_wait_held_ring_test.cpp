// The ring the waits hold frames in: it gives up its oldest entries only
// when a new one does not fit, logs the first of each overflow, and keeps
// an unsplit rest behind its entries in arrival order.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <unistd.h>
#include <vector>

#include "link/held_frames.h"
#include "tests/support/held_bytes.h"
#include "tests/support/support.h"

using namespace tagwell::testing;
namespace held = tagwell::held;

namespace {

constexpr int kLengthBytes = 2;

class HeldRing : public ::testing::Test {
protected:
    void SetUp() override { held::clear(); }
    void TearDown() override { held::clear(); }
    static Bytes entry(int n, int size) { return Bytes(static_cast<std::size_t>(size), static_cast<std::uint8_t>(n)); }
    static void hold(const Bytes &bytes) { held::hold(bytes.data(), static_cast<int>(bytes.size())); }
    static long overflow_lines(OutputCapture &log) {
        const std::vector<std::string> lines = scanner_log(log.text());
        return std::count_if(lines.begin(), lines.end(), [](const std::string &line) {
            return line.find("held frames full") != std::string::npos;
        });
    }
};

TEST_F(HeldRing, AnEntryThatExactlyFitsDropsNothing) {
    // Sixteen entries, each with its length, fill the ring to the byte.
    constexpr int kSize = held::kCapacity / 16 - kLengthBytes;
    const long dropped = held::dropped();
    Bytes all;
    for (int n = 0; n < 16; ++n) {
        hold(entry(n, kSize));
        tagwell::sim::append(all, entry(n, kSize));
    }
    EXPECT_EQ(held::dropped(), dropped);
    EXPECT_EQ(held::entries(), 16);
    EXPECT_EQ(held_bytes(), to_hex(all));
    // One byte more than fits: the oldest goes, and only it.
    for (int n = 0; n < 16; ++n) hold(entry(n, kSize));
    hold(entry(16, 1));
    EXPECT_EQ(held::dropped(), dropped + 1);
    EXPECT_EQ(held::entries(), 16);
}

TEST_F(HeldRing, EachOverflowIsLoggedOnceAndTheLogIsReArmedOnceTheRingIsEmptied) {
    constexpr int kSize = held::kCapacity / 16 - kLengthBytes;
    OutputCapture log(STDERR_FILENO);
    for (int n = 0; n < 20; ++n) hold(entry(n, kSize));
    EXPECT_EQ(held_bytes().empty(), false) << "Read empties the ring";
    for (int n = 0; n < 20; ++n) hold(entry(n, kSize));
    held::clear();
    for (int n = 0; n < 20; ++n) hold(entry(n, kSize));
    EXPECT_EQ(overflow_lines(log), 3) << "one line an overflow, after a Read, after a Clean";
}

TEST_F(HeldRing, TheUnsplitRestComesAfterTheEntriesAndBeforeAnythingNewer) {
    hold(hex("A0 04 01 77 1E C6"));
    held::keep_unsplit(hex("A0 05 01").data(), 3);
    EXPECT_EQ(held::entries(), 1);
    EXPECT_EQ(held::size(), 9);
    // Taken back whole by the next reader of frames.
    unsigned char rest[8];
    EXPECT_EQ(held::take_unsplit(rest, 2), 0) << "only whole";
    ASSERT_EQ(held::take_unsplit(rest, sizeof rest), 3);
    EXPECT_EQ(to_hex(Bytes(rest, rest + 3)), "A0 05 01");
    // Held after it, something newer makes it an entry of its own first.
    held::keep_unsplit(hex("A0 05 01").data(), 3);
    hold(hex("72 01 08 DF"));
    EXPECT_EQ(held::entries(), 3);
    EXPECT_EQ(held_bytes(), "A0 04 01 77 1E C6 A0 05 01 72 01 08 DF");
    // Read hands it over last, in pieces if it must.
    hold(hex("55"));
    held::keep_unsplit(hex("BB 01 B7").data(), 3);
    unsigned char piece[2];
    EXPECT_EQ(held::take(piece, 2), 1) << "whole entries while they fit";
    EXPECT_EQ(held::take(piece, 2), 2);
    EXPECT_EQ(held::take(piece, 2), 1);
    EXPECT_TRUE(held::empty());
}

} // namespace
