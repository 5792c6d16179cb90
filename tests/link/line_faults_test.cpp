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

#include <algorithm>
#include <ctime>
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

// ---- another opener's read settings ---------------------------------------

namespace {

// A read of the silent line, and the least it waits on the library's own
// settings.
struct SilentRead {
    const char *name;
    Family family;
    int (*read)();
    long at_least_ms;
};

unsigned char g_into[64];

const SilentRead kSilentReads[] = {
    {"Readport", Family::magic, [] { return readport(g_into, 8); }, 100},
    {"Readportserial", Family::magic, [] { return readportserial(g_into, 8); }, 100},
    {"Readbuf", Family::reader, [] { return readbuf(g_into, 8); }, 400},
    // The reply waits, whose reads look at the line before they poll it.
    {"ReaderGetOutputPower", Family::reader, [] { return static_cast<int>(kExchanges[0].call()); }, 100},
    {"MagicGetChannel", Family::magic, [] { return static_cast<int>(kExchanges[1].call()); }, 100},
};

class OtherOpenersSettings : public OpenLine, public ::testing::WithParamInterface<SilentRead> {
protected:
    OtherOpenersSettings() : OpenLine(GetParam().family) {}
};

double thread_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

} // namespace

// Another program opens the tty without taking its lock (locks are
// advisory) and sets VMIN 0 / VTIME 0, under which an empty read returns 0 at
// once instead of EAGAIN. The library's reads still wait for the line, in
// poll, rather than returning at once (a Read loop would spin) or reading
// again and again (a reply wait would burn its whole bound on a core), and
// the line's read settings are the library's again.
TEST_P(OtherOpenersSettings, NeitherEndTheLibrarysWaitNorMakeItSpin) {
    const int other = open("/dev/ttyMSM0", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(other, 0);
    termios settings{};
    ASSERT_EQ(tcgetattr(other, &settings), 0);
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    ASSERT_EQ(tcsetattr(other, TCSANOW, &settings), 0);

    const double cpu_start = thread_cpu_ms();
    const auto start = Clock::now();
    GetParam().read();
    const double ms = elapsed_ms(start);
    const double cpu_ms = thread_cpu_ms() - cpu_start;

    EXPECT_GE(ms, GetParam().at_least_ms - 5) << "the read waited for the line";
    EXPECT_LT(cpu_ms, std::min(100.0, ms / 2)) << "the wait is spent in poll, not in reads (" << ms << " ms)";
    ASSERT_EQ(tcgetattr(other, &settings), 0);
    EXPECT_EQ(settings.c_cc[VMIN], 0);
    EXPECT_EQ(settings.c_cc[VTIME], 1) << "the library's read settings again";
    close(other);
}

INSTANTIATE_TEST_SUITE_P(Reads, OtherOpenersSettings, ::testing::ValuesIn(kSilentReads), RowName());
