// The simulator's own frame constants against the library's: each side keeps
// its own, so that a slip on one is not copied to the other, and this test
// keeps them equal.
#include <gtest/gtest.h>

#include <tagwell/reader.h>

#include "magic/constants.h"
#include "magic/verdict.h"
#include "reader/verdict.h"
#include "sim/protocol.h"

namespace {

namespace protocol = tagwell::protocol;

TEST(Protocol, SimulatorKeepsTheLibrarysFrameBounds) {
    EXPECT_EQ(protocol::kReaderHeader, tagwell::reader::kFrames.header);
    EXPECT_EQ(protocol::kReaderHead, static_cast<std::size_t>(tagwell::reader::kFrames.head));
    EXPECT_EQ(protocol::kReaderLongestFrame, static_cast<std::size_t>(tagwell::reader::kFrames.longest));
    EXPECT_EQ(protocol::kMagicHeader, tagwell::magic::kFrames.header);
    EXPECT_EQ(protocol::kMagicHead, static_cast<std::size_t>(tagwell::magic::kFrames.head));
    EXPECT_EQ(protocol::kMagicLongestFrame, static_cast<std::size_t>(tagwell::magic::kFrames.longest));
    EXPECT_EQ(protocol::kMagicEndMark, tagwell::magic::kEndMark);
    EXPECT_EQ(protocol::kBufferCapacity, static_cast<std::size_t>(READER_FRAME_MAX));
    EXPECT_EQ(protocol::kBufferCapacity, static_cast<std::size_t>(tagwell::magic::kBufferSize));
}

} // namespace
