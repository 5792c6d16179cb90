// The simulated reader module, where a slip of its own would hide one of the
// library's: the frames it answers with, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/line/frames.h"
#include "sim/modules/reader_module.h"
#include "tests/support/support.h"

using tagwell::sim::ReaderModule;
using tagwell::sim::reader_frame;
using tagwell::testing::Bytes;
using tagwell::testing::hex;
using tagwell::testing::to_hex;

namespace {

// Wraps the payload in a frame for address 01 and returns each frame the module answers as spaced
// hex, in order. The module comes by reference, so what one call sets is still there for the next.
// Comparing with a list of one also shows that no second frame was sent.
std::vector<std::string> answers(ReaderModule &module, std::uint8_t command, const std::string &payload = "") {
    std::vector<std::string> frames;
    for (const Bytes &frame : module.answer(reader_frame(0x01, command, hex(payload)))) frames.push_back(to_hex(frame));
    return frames;
}

using Strings = std::vector<std::string>;

TEST(ReaderModuleAnswers, AreTheFormsTheLibraryReads) {
    // One module serves all the rows, so their order counts: 86 answers 01 until 85 has set a
    // match and then gives back 00 02 30 08, and the data of B4 ends in 00 before B3 and in 01
    // after it.
    ReaderModule module;
    // Inventory: ant 0, 2 tags, 120 reads a second, 2 reads in all.
    EXPECT_EQ(answers(module, 0x80, "01"), Strings{"A0 0C 01 80 00 00 02 00 78 00 00 00 02 57"});
    EXPECT_EQ(answers(module, 0x92), Strings{"A0 05 01 92 00 02 C6"});
    EXPECT_EQ(answers(module, 0x86), Strings{"A0 04 01 86 01 D4"});
    EXPECT_EQ(answers(module, 0x85, "00 02 30 08"), Strings{"A0 04 01 85 10 C6"});
    EXPECT_EQ(answers(module, 0x86), Strings{"A0 07 01 86 00 02 30 08 98"});
    EXPECT_EQ(answers(module, 0x85, "01"), Strings{"A0 04 01 85 10 C6"}) << "the match mode alone cancels";
    EXPECT_EQ(answers(module, 0xB4, "E0 04 01 00 12 34 56 78 05"), Strings{"A0 05 01 B4 00 00 A6"});
    EXPECT_EQ(answers(module, 0xB3, "E0 04 01 00 12 34 56 78 05"), Strings{"A0 05 01 B3 00 00 A7"});
    EXPECT_EQ(answers(module, 0xB4, "E0 04 01 00 12 34 56 78 05"), Strings{"A0 05 01 B4 00 01 A5"});
    EXPECT_EQ(answers(module, 0xB4, "01 02 03 04 05 06 07 08 05"), Strings{"A0 04 01 B4 36 71"}) << "unknown UID";
}

TEST(ReaderModuleAnswers, RefuseAFrameWithABadChecksum) {
    ReaderModule module;
    Bytes frame = reader_frame(0x01, 0x92, {});
    // Flipping one bit is enough to spoil the checksum. The module must still send one frame, an
    // error code under the same command, rather than stay silent.
    frame.back() ^= 0x01;
    std::vector<Bytes> frames = module.answer(frame);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(to_hex(frames[0]), to_hex(reader_frame(0x01, 0x92, {ReaderModule::bad_checksum})));
}

} // namespace
