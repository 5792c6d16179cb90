// Every call gets its own answer, through the Java class against a simulated
// reader module: a late answer to an earlier call in front of the reply is
// held for Read; a getter beside a real-time inventory returns its value and
// the inventory loses nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <tagwell/link.h>

#include "sim/modules/reader_module.h"
#include "tests/support/jvm.h"

using namespace tagwell::testing;
using tagwell::sim::ReaderModule;

namespace {

class ReaderAnswers : public ReaderJavaTest {
protected:
    void SetUp() override {
        ReaderJavaTest::SetUp();
        attach(module);
    }

    jint get_output_power() { return call_int(object, "GetOutputPower", "(I)I", 1); }

    ReaderModule module;
};

TEST_F(ReaderAnswers, ALateAnswerInFrontOfTheReplyIsHeldForRead) {
    // SetOutputPower's answer (command 76, checksum good) came after that call gave up.
    const Bytes late = reader_frame(0x01, 0x76, {0x10});
    module.set_fault(Fault::stale_in_front(late));
    EXPECT_EQ(get_output_power(), 30);
    jbyteArray destination = java_bytes(6);
    EXPECT_EQ(call_int(object, "Read", "([BII)I", destination, 0, 6), 6);
    EXPECT_EQ(to_hex(bytes_of(destination)), to_hex(late));
    EXPECT_EQ(get_output_power(), 30) << "and the next call gets its own answer too";
    EXPECT_GE(g_port, 0);
}

TEST_F(ReaderAnswers, ReadTagDropsWhatWasHeldAsItDropsWhatIsQueued) {
    module.set_fault(Fault::stale_in_front(reader_frame(0x01, 0x76, {0x10})));
    ASSERT_EQ(get_output_power(), 30);
    ASSERT_EQ(call_int(object, "ReadTag", "(IIBB[B)I", 1, 3, static_cast<jbyte>(0), static_cast<jbyte>(2),
                       java_bytes(4, 0)),
              RESULT_OK);
    // Only the tags' data follows, one answer per tag: nothing from before the call.
    std::vector<Bytes> frames;
    ASSERT_TRUE(split_frames(Family::reader, drain_through_java(), frames));
    ASSERT_EQ(frames.size(), 2u);
    for (const Bytes &frame : frames) EXPECT_EQ(frame[3], 0x81);
}

TEST_F(ReaderAnswers, GettersBesideARealTimeInventoryAnswerRightAndTheInventoryLosesNothing) {
    ASSERT_EQ(call_int(object, "InventoryReal", "(II)I", 1, 1), RESULT_OK);
    EXPECT_EQ(get_output_power(), 30);
    EXPECT_EQ(call_int(object, "SetOutputPower", "(II)I", 1, 27), ReaderModule::success);
    EXPECT_EQ(get_output_power(), 27);

    // A frame per tag and the round's summary, whole and in order.
    std::vector<Bytes> frames;
    ASSERT_TRUE(split_frames(Family::reader, drain_through_java(), frames));
    const std::size_t tags = module.snapshot().epc_tags.size();
    ASSERT_EQ(frames.size(), tags + 1);
    for (const Bytes &frame : frames) EXPECT_EQ(frame[3], 0x89) << to_hex(frame);
    EXPECT_EQ(frames.back().size(), 12u) << "the summary comes last";
}

} // namespace
