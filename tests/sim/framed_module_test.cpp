// The simulated modules' base: faults applied to answers, frames split out of
// the byte stream, and which answer a fault meets.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "sim/line/fault.h"
#include "sim/line/frames.h"
#include "sim/modules/framed_module.h"
#include "sim/modules/magic_module.h"
#include "tests/support/rows.h"
#include "tests/support/support.h"

using tagwell::testing::operator<<;

using tagwell::testing::RowName;

using namespace tagwell::sim;
using tagwell::testing::hex;
using tagwell::testing::to_hex;

namespace {

using tagwell::testing::operator<<;

// Each chunk as "delay:bytes", joined by " | ".
std::string shown(const std::vector<Chunk> &chunks) {
    // No chunks give an empty string, which is how the tests below spell "nothing was written".
    std::string text;
    for (const Chunk &chunk : chunks) {
        if (!text.empty()) text += " | ";
        text += std::to_string(chunk.delay.count()) + ":" + to_hex(chunk.bytes);
    }
    return text;
}

// The family matters to the corrupting faults, because the checksum sits in a different place in
// each kind of frame.
struct FaultCase {
    std::string name;
    Fault fault;
    Family family;
    std::vector<Bytes> frames;
    std::string chunks;
};

class ApplyFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(ApplyFault, GivesTheChunksToWrite) {
    const FaultCase &c = GetParam();
    EXPECT_EQ(shown(apply_fault(c.fault, c.frames, c.family)), c.chunks);
}

const Bytes kReader = hex("A0 04 01 77 1E C6");
// The checksum B1 is the sum of the bytes between the BB and itself: 01 + AA + 00 + 01 + 05. The
// reader frame above instead ends in the byte that brings its whole sum to zero.
const Bytes kMagic = hex("BB 01 AA 00 01 05 B1 7E");

// Corruption inverts the checksum, C6 to 39 or B1 to 4E. Shortening counts back from the end of
// all frames together: 3 off removes A0 00 and then C6, leaving no empty chunk behind, and 100 off
// leaves nothing. Cutting in pieces joins the frames first, so a piece can span two of them.
INSTANTIATE_TEST_SUITE_P(
    Faults, ApplyFault,
    ::testing::Values(
        FaultCase{"NoneFrameByFrame",
                  Fault::none(),
                  Family::reader,
                  {kReader, hex("A0 03 01 70 EC")},
                  "0:A0 04 01 77 1E C6 | 0:A0 03 01 70 EC"},
        FaultCase{"Silence", Fault::silence(), Family::reader, {kReader}, ""},
        FaultCase{"ShortByOne", Fault::short_by(1), Family::reader, {kReader}, "0:A0 04 01 77 1E"},
        FaultCase{"ShortAcrossFrames", Fault::short_by(3), Family::reader, {kReader, hex("A0 00")}, "0:A0 04 01 77 1E"},
        FaultCase{"ShortByEverything", Fault::short_by(100), Family::reader, {kReader}, ""},
        FaultCase{
            "ReaderChecksumIsTheLastByte", Fault::bad_checksum(), Family::reader, {kReader}, "0:A0 04 01 77 1E 39"},
        FaultCase{"MagicChecksumIsBeforeTheEndMark",
                  Fault::bad_checksum(),
                  Family::magic,
                  {kMagic},
                  "0:BB 01 AA 00 01 05 4E 7E"},
        FaultCase{"OnlyTheLastFrameIsCorrupted",
                  Fault::bad_checksum(),
                  Family::magic,
                  {kMagic, kMagic},
                  "0:BB 01 AA 00 01 05 B1 7E | 0:BB 01 AA 00 01 05 4E 7E"},
        FaultCase{"InPiecesAcrossFrames",
                  Fault::in_pieces(milliseconds(30), 4),
                  Family::reader,
                  {kReader, hex("A0 00")},
                  "0:A0 04 01 77 | 30:1E C6 A0 00"},
        FaultCase{"StaleInFront",
                  Fault::stale_in_front(hex("7E 7E")),
                  Family::magic,
                  {kMagic},
                  "0:7E 7E | 0:BB 01 AA 00 01 05 B1 7E"},
        FaultCase{
            "ExtraAfter", Fault::extra_after(hex("BB")), Family::magic, {kMagic}, "0:BB 01 AA 00 01 05 B1 7E | 0:BB"}),
    RowName());

// The expected bytes fix the order. The checksum is inverted while the frame is whole, then the
// end mark is dropped, then EE goes in front, and the eight bytes left are cut into 3, 3 and 2.
// Shortening first would put 05 where the checksum is looked for. Each later piece carries the
// same 10 ms, not a running total.
TEST(Fault, CombinedFieldsApplyInOrder) {
    Fault fault = Fault::in_pieces(milliseconds(10), 3);
    fault.before = hex("EE");
    fault.corrupt = true;
    fault.missing = 1;
    EXPECT_EQ(shown(apply_fault(fault, {kMagic}, Family::magic)), "0:EE BB 01 | 10:AA 00 01 | 10:05 4E");
}

// Answers every frame with its command code echoed in a reader frame.
class Echo : public FramedModule {
public:
    // The answer is a reader frame for either family; the magic test below looks at the frames
    // split out and not at the answers.
    explicit Echo(Family family) : FramedModule(family) {}
    std::vector<Bytes> answer(const Bytes &frame) override {
        // An empty list means no answer at all, which the one-shot fault test relies on.
        if (frame.size() > 3 && frame[3] == 0x70) return {}; // a reset is not answered
        return {reader_frame(0x01, frame.size() > 3 ? frame[3] : 0, {})};
    }
};

// The 00 is skipped as noise, while A0 03 01 is kept until 72 EA completes it: the length byte 03
// calls for three bytes after itself. The A0 at the end starts another frame, so it counts neither
// as a frame nor as skipped.
TEST(FramedModule, SplitsReaderFramesOutOfPiecesAndSkipsNoise) {
    Echo module(Family::reader);
    EXPECT_TRUE(module.on_receive_timed(hex("00 A0 03 01")).empty());
    EXPECT_EQ(module.frames().size(), 0u);
    const auto chunks = module.on_receive_timed(hex("72 EA A0 03 01 77 E5 A0"));
    EXPECT_EQ(shown(chunks), "0:A0 03 01 72 EA | 0:A0 03 01 77 E5");
    ASSERT_EQ(module.frames().size(), 2u);
    EXPECT_EQ(to_hex(module.frames()[0]), "A0 03 01 72 EA");
    EXPECT_EQ(to_hex(module.frames()[1]), "A0 03 01 77 E5");
    EXPECT_EQ(module.skipped(), 1u);
    // Two frames are already there, so a zero wait succeeds; a third doesn't come and the wait
    // runs out.
    EXPECT_TRUE(module.wait_for_frames(2, milliseconds(0)));
    EXPECT_FALSE(module.wait_for_frames(3, milliseconds(1)));
}

// Bytes 3 and 4 give the parameter length, and a frame is seven bytes longer than that. With 00 02
// it takes nine bytes, so the first eight have to wait for their 7E.
TEST(FramedModule, SplitsMagicFramesByTheirParameterLength) {
    Echo module(Family::magic);
    module.on_receive_timed(hex("BB 00 B6 00 02 07 D0 8F"));
    EXPECT_EQ(module.frames().size(), 0u) << "the end mark is still missing";
    module.on_receive_timed(hex("7E BB 00 22 00 00 22 7E"));
    ASSERT_EQ(module.frames().size(), 2u);
    EXPECT_EQ(to_hex(module.frames()[0]), "BB 00 B6 00 02 07 D0 8F 7E");
    EXPECT_EQ(to_hex(module.frames()[1]), "BB 00 22 00 00 22 7E");
    // A PL no frame can have is taken for noise, not waited for.
    module.on_receive_timed(hex("BB 00 22 7F FF BB 00 28 00 00 28 7E"));
    // Waiting for 7F FF parameters would have swallowed the good frame that follows in the same
    // bytes.
    ASSERT_EQ(module.frames().size(), 3u);
    EXPECT_EQ(to_hex(module.frames()[2]), "BB 00 28 00 00 28 7E");
}

// The one-shot fault goes ahead of the standing one and is used up by an answer, not by a request.
// The reset 0x70 gets none, so the silence is still there for the first 0x72. The second 0x72
// meets the standing fault and loses its EA.
TEST(FramedModule, OneShotFaultMeetsTheNextAnswerAndAlwaysFaultEveryOther) {
    Echo module(Family::reader);
    module.set_fault_always(Fault::short_by(1));
    module.set_fault(Fault::silence());
    EXPECT_EQ(shown(module.on_receive_timed(hex("A0 03 01 70 EC"))), "") << "no answer, the fault stays";
    EXPECT_EQ(shown(module.on_receive_timed(hex("A0 03 01 72 EA"))), "") << "silence";
    EXPECT_EQ(shown(module.on_receive_timed(hex("A0 03 01 72 EA"))), "0:A0 03 01 72");
    module.set_fault_always(Fault::none());
    EXPECT_EQ(shown(module.on_receive_timed(hex("A0 03 01 72 EA"))), "0:A0 03 01 72 EA");
}

// A silent module says nothing of its own accord either: a continuous
// inventory runs on, unheard, while the fault lasts.
TEST(FramedModule, SilenceHidesAContinuousInventory) {
    MagicModule module;
    // With no time between rounds, a round is due at each tick and the test needs no sleep.
    module.edit([](MagicState &s) { s.round_interval = milliseconds(0); });
    module.set_fault_always(Fault::silence());
    EXPECT_EQ(shown(module.on_receive_timed(magic_frame(0x00, 0x27, hex("00 03 22 00 05")))), "");
    EXPECT_EQ(shown(module.on_tick()), "");
    // The request ends in 00 05, five rounds. Two have passed with the request and one tick, so
    // three are left although nothing was heard.
    EXPECT_EQ(module.state().rounds_left, 3) << "the rounds go on";
    module.set_fault_always(Fault::none());
    // Two chunks are one round's notifications for two tags; the rounds that passed in silence are
    // not sent afterwards.
    EXPECT_EQ(module.on_tick().size(), 2u) << "one notification per tag";
}

} // namespace
