// Bytes that reached the tty before a Java call sent its request cannot be its
// answer: a late error frame or a late answer with the very command code the
// call sends is held for Read, and the call takes the module's own answer.
// Calls that send nothing, and the plain C senders, leave those bytes in the
// tty as they were.
#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <tagwell/link.h>
#include <tagwell/magic.h>
#include <tagwell/reader.h>
#include <tagwell/status.h>

#include "sim/line/frames.h"
#include "sim/modules/magic_module.h"
#include "sim/modules/reader_module.h"
#include "tests/capture/pcapng_reader.h"
#include "tests/support/jvm.h"
#include "tests/support/rows.h"
#include "tests/support/scripted_module.h"

using namespace tagwell::testing;
using tagwell::sim::concat;
using tagwell::sim::Family;
using tagwell::sim::magic_reply;
using tagwell::sim::reader_frame;
using tagwell::sim::Terminal;

namespace {

using tagwell::testing::operator<<;

// The Magic module's error frame: it names no command, so it answers
// whatever call is in flight when it comes.
const Bytes kMagicError = magic_reply(0xFF, {0x15});

// Sends bytes as the module would and waits until they are all in the
// library's tty, so that they are there before the next request.
void queue_in_tty(Terminal &terminal, const Bytes &bytes) {
    terminal.send(bytes);
    const auto deadline = tagwell::sim::Clock::now() + scaled(milliseconds(2000));
    int queued = 0;
    while (tagwell::sim::Clock::now() < deadline) {
        // Straight to the kernel: the testbed's own ioctl answers for its devices.
        if (syscall(SYS_ioctl, g_port, FIONREAD, &queued) == 0 && queued >= static_cast<int>(bytes.size())) return;
        usleep(1000);
    }
    FAIL() << "only " << queued << " of " << bytes.size() << " bytes reached the tty";
}

using JavaCall = std::function<jint(jobject)>;

struct LateCase {
    std::string name;
    Family family;
    Bytes queued; // in the tty before the call
    JavaCall call;
};

jint magic_power(jobject o) { return call_int(o, "GetTransmissionPower", "()I"); }
jint magic_channel(jobject o) { return call_int(o, "SetChannel", "(I)I", 1); }
jint reader_power(jobject o) { return call_int(o, "GetOutputPower", "(I)I", 1); }

const std::vector<LateCase> &late_cases() {
    static const std::vector<LateCase> rows = {
        {"MagicErrorBeforeAValueMethod", Family::magic, kMagicError, magic_power},
        {"MagicErrorBeforeAStatusMethod", Family::magic, kMagicError, magic_channel},
        {"MagicAnswerOfTheSameCommand", Family::magic, magic_reply(0xB7, {0x00, 0x05}), magic_power},
        // What a late answer may bring with it: a stray byte, a second frame.
        {"MagicErrorByteAndAnswer", Family::magic, concat({kMagicError, {0x00}, magic_reply(0xB7, {0x00, 0x05})}),
         magic_power},
        {"ReaderAnswerOfTheSameCommand", Family::reader, reader_frame(0x01, 0x77, {0x05}), reader_power},
        {"ReaderAnswerAndStrayBytes", Family::reader, concat({reader_frame(0x01, 0x77, {0x05}), {0x00, 0xA0}}),
         reader_power},
    };
    return rows;
}

class LateAnswer : public TerminalTest, public ::testing::WithParamInterface<LateCase> {
protected:
    // Opens the family's class on a module of that family.
    jobject open_family(Family family) {
        object = family == Family::magic ? magic_object() : reader_object();
        terminal().attach(family == Family::magic ? static_cast<tagwell::sim::Module &>(magic_module)
                                                  : static_cast<tagwell::sim::Module &>(reader_module));
        EXPECT_EQ(call_int(object, "Open", "(Ljava/lang/String;)I", java_string("/dev/ttyMSM0")), 0);
        return object;
    }
    Terminal &terminal() {
        if (terminal_ == nullptr) terminal_ = &make_terminal();
        return *terminal_;
    }
    Bytes java_read(std::size_t count) {
        jbyteArray into = java_bytes(count);
        const jint got = call_int(object, "Read", "([BII)I", into, 0, static_cast<jint>(count));
        const Bytes all = bytes_of(into);
        return Bytes(all.begin(), all.begin() + (got > 0 ? got : 0));
    }
    void TearDown() override {
        if (terminal_ != nullptr) terminal_->detach();
        TerminalTest::TearDown();
    }

    LocalFrame locals;
    tagwell::sim::MagicModule magic_module;
    tagwell::sim::ReaderModule reader_module;
    jobject object = nullptr;

private:
    Terminal *terminal_ = nullptr;
};

TEST_P(LateAnswer, IsHeldForReadAndTheCallTakesItsOwnAnswer) {
    const LateCase &c = GetParam();
    open_family(c.family);
    const jint own = c.call(object);
    ASSERT_NE(own, RESULT_FAIL) << "the module answers the call on a quiet line";

    queue_in_tty(terminal(), c.queued);
    EXPECT_EQ(c.call(object), own);
    EXPECT_EQ(to_hex(java_read(c.queued.size())), to_hex(c.queued)) << "Read hands over the late bytes first";
    EXPECT_EQ(to_hex(pending_input()), "") << "the call's own answer was taken whole";
}

INSTANTIATE_TEST_SUITE_P(Queued, LateAnswer, ::testing::ValuesIn(late_cases()), RowName());

// Calls that never send: a refused call, and Read, which hands the queued
// bytes over as they are.
TEST_F(LateAnswer, ARefusedCallLeavesTheQueuedBytesInTheTty) {
    struct Row {
        const char *name;
        Family family;
        JavaCall call;
    };
    const Row rows[] = {
        {"Magic Select without its mask", Family::magic,
         [](jobject o) { return call_int(o, "Select", "(IIBB[B)I", 1, 0x20, 16, 0, nullptr); }},
        {"reader GetFrequencyRegion without its array", Family::reader,
         [](jobject o) { return call_int(o, "GetFrequencyRegion", "(I[B)I", 1, nullptr); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        open_family(row.family);
        queue_in_tty(terminal(), kMagicError);
        EXPECT_EQ(row.call(object), RESULT_FAIL);
        EXPECT_EQ(to_hex(pending_input()), to_hex(kMagicError));
        EXPECT_EQ(call_int(object, "Close", "()I"), 0);
        terminal().detach();
    }
}

// A native caller sends and reads the line itself: it sees what was queued,
// then the module's answer, as the line brought them.
TEST_F(LateAnswer, ACSenderLeavesTheQueuedBytesInTheTty) {
    struct Row {
        const char *name;
        Family family;
        std::function<int()> send;
        Bytes answer;
    };
    const Row rows[] = {
        {"MagicGetTransmissionPower", Family::magic, [] { return MagicGetTransmissionPower(); },
         magic_reply(0xB7, {0x07, 0xD0})},
        {"GetOutputPower", Family::reader, [] { return GetOutputPower(0x01); }, reader_frame(0x01, 0x77, {0x1E})},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedModule module(row.family, row.answer);
        terminal().attach(module);
        ASSERT_EQ(openportserial("/dev/ttyMSM0", TAGWELL_RATE_115200), 0);
        queue_in_tty(terminal(), kMagicError);
        EXPECT_GT(row.send(), 0);
        ASSERT_TRUE(module.wait_for_frames(1, scaled(milliseconds(2000))));
        EXPECT_EQ(to_hex(pending_input()), to_hex(concat({kMagicError, row.answer})));
        closeport();
        terminal().detach();
    }
}

// The bytes set aside are in the line's capture once, as inbound, before the
// request that followed them.
TEST_F(LateAnswer, TheCaptureRecordsTheSetAsideBytesOnce) {
    const std::string path = ::testing::TempDir() + "tagwell-late-answer-" + std::to_string(getpid()) + ".pcapng";
    setenv("TAGWELL_CAPTURE", path.c_str(), 1);
    open_family(Family::magic);
    queue_in_tty(terminal(), kMagicError);
    EXPECT_EQ(magic_power(object), 2000);
    EXPECT_EQ(to_hex(java_read(kMagicError.size())), to_hex(kMagicError));
    EXPECT_EQ(call_int(object, "Close", "()I"), 0);
    unsetenv("TAGWELL_CAPTURE");

    const CaptureFile file = read_capture(path);
    unlink(path.c_str());
    ASSERT_EQ(file.error, "");
    // The reads' chunks joined while the direction stays the same.
    std::vector<std::string> chunks;
    std::vector<Bytes> runs;
    for (const CapturedPacket &packet : file.packets) {
        const std::string direction = packet.flags == 2u ? "out " : "in ";
        if (chunks.empty() || chunks.back() != direction) {
            chunks.push_back(direction);
            runs.emplace_back();
        }
        runs.back().insert(runs.back().end(), packet.data.begin(), packet.data.end());
    }
    for (std::size_t i = 0; i < chunks.size(); ++i) chunks[i] += to_hex(runs[i]);
    EXPECT_EQ(chunks, (std::vector<std::string>{"in " + to_hex(kMagicError), "out BB 00 B7 00 00 B7 7E",
                                                "in " + to_hex(magic_reply(0xB7, {0x07, 0xD0}))}));
}

} // namespace
