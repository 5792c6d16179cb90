// The line capture of the Java classes' connection methods.
#include <gtest/gtest.h>

#include <tagwell/link.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "tests/capture/pcapng_reader.h"
#include "tests/support/jvm.h"
#include "tests/support/scripted_module.h"

using namespace tagwell::testing;
using tagwell::sim::Terminal;

namespace {

// JNI method signatures: kOpen takes a String and returns an int, kRead takes a byte array and two
// ints and returns an int. JNI finds a method by name and signature together, so these must match
// the Java declarations exactly.
const char kOpen[] = "(Ljava/lang/String;)I";
const char kRead[] = "([BII)I";
// The two payload bytes 07 D0 make 0x07D0 = 2000, the power the second test expects back. The 91
// before the closing 7E is the low byte of 01+B7+00+02+07+D0 = 0x191.
const Bytes kAnswer = hex("BB 01 B7 00 02 07 D0 91 7E");

struct ClassCase {
    const char *name;
    bool magic;
};

void PrintTo(const ClassCase &c, std::ostream *out) { *out << c.name; }

// Runs each test once per Java class. The process id in the path keeps test processes that run at
// the same time out of each other's files, and the variable is unset afterwards so that a later
// test does not capture by accident.
class JavaCapture : public TerminalTest, public ::testing::WithParamInterface<ClassCase> {
protected:
    void TearDown() override {
        TerminalTest::TearDown();
        unsetenv("TAGWELL_CAPTURE");
        unlink(path.c_str());
    }
    LocalFrame frame_;
    std::string path = ::testing::TempDir() + "tagwell-java-capture-" + std::to_string(getpid()) + ".pcapng";
};

} // namespace

// Each Java call's chunks are in the file when it returns: the call lock's
// release writes them out.
TEST_P(JavaCapture, HoldsEachCallsChunksWhenTheCallReturns) {
    Terminal &terminal = make_terminal();
    jobject object = GetParam().magic ? magic_object() : reader_object();
    setenv("TAGWELL_CAPTURE", path.c_str(), 1);
    ASSERT_EQ(call_int(object, "Open", kOpen, java_string("/dev/ttyMSM0")), 0);
    CaptureFile file = read_capture(path);
    ASSERT_EQ(file.error, "");
    ASSERT_EQ(file.interfaces.size(), 1u);
    EXPECT_EQ(file.interfaces[0].name, "/dev/ttyMSM0");
    EXPECT_EQ(file.interfaces[0].speed, 115200u);

    terminal.send(kAnswer);
    jbyteArray into = java_bytes(kAnswer.size());
    // The reader class collects the whole answer; the Magic class reads once.
    jint got = call_int(object, "Read", kRead, into, 0, static_cast<jint>(kAnswer.size()));
    // Must stop the test on failure: got is used below as an offset into kAnswer, and a negative
    // result would form an invalid range.
    ASSERT_GT(got, 0);
    file = read_capture(path);
    ASSERT_EQ(file.error, "");
    Bytes inbound;
    for (const CapturedPacket &packet : file.packets) {
        // Nothing is written in this test, so a chunk with any flag other than 1 (inbound) is a
        // failure.
        EXPECT_EQ(packet.flags, 1u);
        inbound.insert(inbound.end(), packet.data.begin(), packet.data.end());
    }
    // Compares only the first got bytes, since a single read may return less than the whole
    // answer.
    EXPECT_EQ(inbound, Bytes(kAnswer.begin(), kAnswer.begin() + got));

    EXPECT_EQ(call_int(object, "Close", "()I"), 0);
}

// A method that reads its reply: the request goes out, the answer comes in,
// as the reply wait read it.
TEST_P(JavaCapture, HoldsARepliesRequestAndAnswer) {
    Terminal &terminal = make_terminal();
    jobject object = GetParam().magic ? magic_object() : reader_object();
    setenv("TAGWELL_CAPTURE", path.c_str(), 1);
    ASSERT_EQ(call_int(object, "Open", kOpen, java_string("/dev/ttyMSM0")), 0);

    const Bytes answer = GetParam().magic ? kAnswer : hex("A0 04 01 77 1E C6");
    ScriptedModule module(GetParam().magic ? tagwell::sim::Family::magic : tagwell::sim::Family::reader, answer);
    terminal.attach(module);
    if (GetParam().magic) {
        EXPECT_EQ(call_int(object, "GetTransmissionPower", "()I"), 2000);
    } else {
        EXPECT_EQ(call_int(object, "GetOutputPower", "(I)I", 1), 0x1E);
    }
    CaptureFile file = read_capture(path);
    ASSERT_EQ(file.error, "");
    Bytes outbound, inbound;
    for (const CapturedPacket &packet : file.packets)
        (packet.flags == 2u ? outbound : inbound)
            .insert(packet.flags == 2u ? outbound.end() : inbound.end(), packet.data.begin(), packet.data.end());
    EXPECT_EQ(to_hex(outbound), GetParam().magic ? "BB 00 B7 00 00 B7 7E" : "A0 03 01 77 E5");
    EXPECT_EQ(to_hex(inbound), to_hex(answer));
    EXPECT_EQ(call_int(object, "Close", "()I"), 0);
    terminal.detach();
}

INSTANTIATE_TEST_SUITE_P(BothClasses, JavaCapture,
                         ::testing::Values(ClassCase{"reader", false}, ClassCase{"magic", true}),
                         [](const ::testing::TestParamInfo<ClassCase> &param) {
                             return std::string(param.param.name);
                         });
