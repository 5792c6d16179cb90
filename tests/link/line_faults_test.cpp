// Faults of the line itself while a method waits for its reply: the module's
// end hung up mid-reply, reads that fail with EIO, a tty that disappears
// between Open and a method, a module that floods the line with garbage, and
// a line that holds its output. Each ends the method in failure in bounded
// time; where the line can recover, the next exchange succeeds.
#include <gtest/gtest.h>

#include <tagwell/link.h>
#include <tagwell/magic.h>
#include <tagwell/outcome.h>
#include <tagwell/reader.h>
#include <tagwell/status.h>

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <ostream>
#include <thread>

#include "magic/reply_shapes.h"
#include "reader/reply_shapes.h"
#include "sim/line/frames.h"
#include "tests/support/rows.h"
#include "tests/support/scripted_module.h"
#include "tests/support/support.h"

using tagwell::testing::operator<<;

using namespace tagwell::testing;
using tagwell::sim::Clock;
using tagwell::sim::Fault;
using tagwell::sim::Family;

namespace {

using tagwell::testing::operator<<;

// "At once": well under the 400 ms of silence a reader reply is given on a
// live line (2 s for a Magic reply), with room for a busy machine.
constexpr long kAtOnceMs = 250;

// One request and reply of each family, through the methods' reply shapes.
struct Exchange {
    const char *name;
    Family family;
    jint (*call)();
    Bytes reply;   // the module's well-formed answer
    jint answered; // what the call returns on it
};

const Exchange kExchanges[] = {
    {"ReaderGetOutputPower", Family::reader, [] { return tagwell::reader::status_byte(0x77, GetOutputPower(1)); },
     tagwell::sim::reader_frame(1, 0x77, {0x21}), 0x21},
    {"MagicGetChannel", Family::magic,
     [] {
         MagicGetChannel();
         return tagwell::magic::data_byte(0xAA, 8);
     },
     tagwell::sim::magic_reply(0xAA, {0x05}), 0x05},
};

class LineFault : public OpenLine, public ::testing::WithParamInterface<Exchange> {
protected:
    LineFault() : OpenLine(GetParam().family), module_(GetParam().family, GetParam().reply) {}

    // The call, timed: the milliseconds it took.
    double timed_call(jint expected) {
        const auto start = Clock::now();
        EXPECT_EQ(GetParam().call(), expected);
        return elapsed_ms(start);
    }

    ScriptedModule module_;
};

// A pty master whose slave end is closed: reads on it fail with EIO at once,
// writes are taken.
class EioLine {
public:
    EioLine() : saved_port_(g_port) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) std::abort();
        int slave = open(ptsname(master_), O_RDWR | O_NOCTTY);
        if (slave < 0) std::abort();
        // Without echo, what the library writes does not come back to be read.
        termios raw{};
        tcgetattr(slave, &raw);
        cfmakeraw(&raw);
        tcsetattr(slave, TCSANOW, &raw);
        close(slave);
        g_port = master_;
    }
    ~EioLine() {
        g_port = saved_port_;
        close(master_);
    }
    EioLine(const EioLine &) = delete;
    EioLine &operator=(const EioLine &) = delete;

private:
    int master_ = -1;
    int saved_port_;
};

} // namespace

// The module sends the first bytes of its reply, then its end of the line
// closes. The method does not wait out the silence of a live line (400 ms,
// or 2 s for a Magic reply): a hung-up tty reads nothing at once.
TEST_P(LineFault, HangUpMidReplyEndsTheMethodAtOnceInFailure) {
    module_.set_fault(Fault::short_by(2));
    attach(module_);
    Clock::time_point hung_up{};
    std::thread hang_up([&] {
        module_.wait_for_frames(1, scaled(milliseconds(1000)));
        std::this_thread::sleep_for(milliseconds(30));
        hung_up = Clock::now();
        terminal.hang_up();
    });
    EXPECT_EQ(GetParam().call(), RESULT_FAIL);
    const auto returned = Clock::now();
    hang_up.join();
    EXPECT_LT(ms_between(hung_up, returned), scaled_ms(kAtOnceMs)) << "the method waited on a hung-up line";

    // Everything after it fails at once; Close still closes.
    const auto start = Clock::now();
    EXPECT_EQ(GetParam().call(), RESULT_FAIL);
    const unsigned char frame[] = {0xA0, 0x03, 0x01, 0x77, 0xE5};
    EXPECT_EQ(writeport(frame, sizeof frame), 0) << "a write to a hung-up tty fails with EIO";
    tagwell_outcome outcome{};
    EXPECT_EQ(tagwell_last_outcome(&outcome), TAGWELL_OUTCOME_LINE_FAILED);
    EXPECT_EQ(outcome.error, EIO);
    EXPECT_LT(elapsed_ms(start), scaled_ms(kAtOnceMs));
    EXPECT_EQ(Cleantemp(), -1);
    EXPECT_EQ(closeport(), 0);
    EXPECT_EQ(g_port, -1);
}

TEST_P(LineFault, ReadsFailingWithEioEndTheMethodAtOnceInFailure) {
    EioLine line;
    EXPECT_LT(timed_call(RESULT_FAIL), scaled_ms(kAtOnceMs));
    unsigned char received[4];
    EXPECT_EQ(readportserial(received, sizeof received), -1);
    EXPECT_EQ(readbuf(received, sizeof received), 0);
}

TEST_P(LineFault, ATtyThatDisappearsAfterOpenFailsAtOnceAndClosesCleanly) {
    attach(module_);
    ASSERT_EQ(GetParam().call(), GetParam().answered) << "the line works before it goes";
    terminal.detach();
    terminal.remove_tty("/dev/ttyMSM0");

    EXPECT_LT(timed_call(RESULT_FAIL), scaled_ms(kAtOnceMs));
    EXPECT_EQ(closeport(), 0);
    EXPECT_EQ(g_port, -1);
    // Opening again does not find it (and reaches no device of the machine),
    // and the Magic probe does not go on to a tty where no module is.
    tagwell_outcome outcome{};
    if (GetParam().family == Family::reader) {
        EXPECT_EQ(openport("/dev/ttyMSM0"), -3);
    } else {
        EXPECT_EQ(openportserial(nullptr, TAGWELL_RATE_115200), -3);
    }
    EXPECT_EQ(g_port, -1);
    EXPECT_EQ(tagwell_last_outcome(&outcome), TAGWELL_OUTCOME_NO_SUCH_TTY);
    EXPECT_NE(outcome.error, 0);
}

TEST_P(LineFault, AFloodOfGarbageFailsInBoundedTimeAndCleanRecoversTheLine) {
    // However much comes, the wait ends at its deadline: 400 ms for a reader
    // reply, 2 s for a Magic one.
    const long bound_ms = (GetParam().family == Family::reader ? 400 : 2000) + 1000;
    terminal.flood(Bytes(16, 0x55), milliseconds(0));
    EXPECT_LT(timed_call(RESULT_FAIL), scaled_ms(bound_ms));
    EXPECT_LT(timed_call(RESULT_FAIL), scaled_ms(bound_ms)) << "and again while it lasts";
    terminal.stop_flood();

    EXPECT_EQ(Cleantemp(), 0);
    attach(module_);
    EXPECT_EQ(GetParam().call(), GetParam().answered);
    EXPECT_EQ(module_.skipped(), 0u) << "the request went out whole";
}

INSTANTIATE_TEST_SUITE_P(Families, LineFault, ::testing::ValuesIn(kExchanges), RowName());

// Output held back by the line (flow control, or a module that stopped taking
// bytes) would block a write for ever; the write gives up, and the line works
// again once it takes bytes.
TEST_F(ReaderLine, AWriteToALineThatHoldsItsOutputGivesUpInBoundedTime) {
    ASSERT_EQ(tcflow(g_port, TCOOFF), 0);
    const unsigned char frame[] = {0xA0, 0x03, 0x01, 0x77, 0xE5};
    const auto start = Clock::now();
    EXPECT_EQ(writeport(frame, sizeof frame), 0);
    EXPECT_LT(elapsed_ms(start), scaled_ms(4000));

    ASSERT_EQ(tcflow(g_port, TCOON), 0);
    ASSERT_EQ(Cleantemp(), 0);
    EXPECT_EQ(writeport(frame, sizeof frame), 5);
    EXPECT_EQ(terminal.receive(5, scaled(milliseconds(1000))), Bytes(frame, frame + 5));
}
