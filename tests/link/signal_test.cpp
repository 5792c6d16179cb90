// The line under a storm of signals: every blocking read, write, wait and
// pause of the library is interrupted again and again (EINTR), and must be
// resumed without being taken for silence or a failed write, while the time it
// took still counts.
#include <gtest/gtest.h>

#include <tagwell/link.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <ostream>
#include <thread>

#include <poll.h>
#include <unistd.h>

#include "sim/line/frames.h"
#include "tests/support/rows.h"
#include "tests/support/scripted_module.h"
#include "tests/support/signal_storm.h"
#include "tests/support/support.h"

using tagwell::testing::operator<<;

using namespace tagwell::testing;
using tagwell::sim::Family;

namespace {

using tagwell::testing::operator<<;

// The storm starts before the line opens and lasts the whole test.
class StormedLine : public MagicLine {
protected:
    void TearDown() override {
        // Under an emulator the timer's signals come far less often than every
        // millisecond; that some came shows the storm reached the test.
        EXPECT_GT(SignalStorm::delivered() - delivered_before_, 0) << "the storm did not reach the test";
        MagicLine::TearDown();
    }
    long delivered_before_ = SignalStorm::delivered();
    SignalStorm storm_;
};

struct SilentRead {
    const char *name;
    int (*read)(unsigned char *, int);
    double at_least_ms; // the line's idle time, which signals must not cut short
    long at_most_ms;
};

class SilentModule : public StormedLine, public ::testing::WithParamInterface<SilentRead> {};

} // namespace

TEST_P(SilentModule, EndsTheReadInTheSameBoundAsWithoutSignals) {
    unsigned char reply[6] = {};
    const auto start = tagwell::sim::Clock::now();
    EXPECT_EQ(GetParam().read(reply, sizeof reply), 0);
    EXPECT_GE(elapsed_ms(start), GetParam().at_least_ms);
    EXPECT_LT(elapsed_ms(start), scaled_ms(GetParam().at_most_ms));
}

INSTANTIATE_TEST_SUITE_P(Reads, SilentModule,
                         ::testing::Values(SilentRead{"readbuf", readbuf, 380.0, 900},
                                           SilentRead{"readportserial", readportserial, 95.0, 300}),
                         RowName());

namespace {
class StormedModule : public StormedLine {
protected:
    const Bytes request = tagwell::sim::magic_frame(0x00, 0xB7, {0x00, 0x00});
    const Bytes reply = tagwell::sim::magic_reply(0xB7, {0x07, 0xD0});
    // The answer a byte at a time, 40 ms apart. The module outlives the test
    // body, as the peer thread uses it.
    ScriptedModule module{Family::magic, {{request, {reply}, 1, milliseconds(40)}}};
};
} // namespace

TEST_F(StormedModule, AModuleAnsweringInPiecesIsHeardWhole) {
    attach(module);
    ASSERT_EQ(writeport(request.data(), static_cast<int>(request.size())), static_cast<int>(request.size()));

    unsigned char received[9] = {};
    EXPECT_EQ(readbuf(received, sizeof received), 9);
    EXPECT_EQ(Bytes(received, received + 9), reply);
    EXPECT_EQ(module.unexpected(), 0u);
}

// The byte comes while the read waits, after signals have interrupted it
// many times. On a machine so busy that the byte came only after the read's
// 100 ms, the try does not count and is made again.
TEST_F(StormedLine, ASingleReadHearsAByteThatComesLate) {
    bool tried = false;
    for (int attempt = 0; attempt < 5 && !tried; ++attempt) {
        ASSERT_EQ(Cleantemp(), 0);
        tagwell::sim::Clock::time_point sent{};
        std::thread module([&] {
            std::this_thread::sleep_for(milliseconds(30));
            terminal.send({0x7E});
            sent = tagwell::sim::Clock::now(); // the byte is on the line by now
        });
        unsigned char received[4] = {};
        const auto start = tagwell::sim::Clock::now();
        const int got = readportserial(received, sizeof received);
        module.join();
        if (ms_between(start, sent) > 80.0) continue;
        tried = true;
        EXPECT_EQ(got, 1);
        EXPECT_EQ(received[0], 0x7E);
    }
    EXPECT_TRUE(tried) << "the byte never came within the read's wait";
}

// More than the pty holds, to a module that starts taking bytes late: the
// write has to wait for room again and again while signals interrupt it.
TEST_F(StormedLine, AWriteLargerThanTheLineHoldsGoesOutWhole) {
    Bytes frame(64 * 1024);
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i * 7);
    Bytes taken;
    std::thread module([&] {
        std::this_thread::sleep_for(milliseconds(100));
        taken = terminal.receive(frame.size(), scaled(milliseconds(5000)));
    });
    const int written = writeport(frame.data(), static_cast<int>(frame.size()));
    module.join();
    EXPECT_EQ(written, static_cast<int>(frame.size()));
    EXPECT_EQ(taken, frame);
}

TEST_F(TerminalTest, PowerUpWaitAndResetPulseLastTheirWholeTimeUnderSignals) {
    tagwell::sim::Terminal &terminal = make_terminal();
    SignalStorm storm;
    auto start = tagwell::sim::Clock::now();
    ASSERT_EQ(openport("/dev/ttyMSM0"), 0);
    EXPECT_GE(elapsed_ms(start), 495.0) << "the module's power-up wait";

    start = tagwell::sim::Clock::now();
    Reset();
    EXPECT_GE(elapsed_ms(start), 295.0) << "the reset pulse";
    ASSERT_TRUE(terminal.wait_for_power_requests(7, scaled(milliseconds(1000))));
}

namespace {
// True when fd has no room for output for the whole quiet time (a signal,
// here or under the whole-binary storm, does not end the wait).
bool stays_without_room(int fd, milliseconds quiet) {
    const auto end = tagwell::sim::Clock::now() + quiet;
    for (auto now = tagwell::sim::Clock::now(); now < end; now = tagwell::sim::Clock::now()) {
        pollfd room{fd, POLLOUT, 0};
        const auto left = std::chrono::ceil<milliseconds>(end - now).count();
        if (poll(&room, 1, static_cast<int>(left)) > 0) return false;
    }
    return true;
}
} // namespace

// The line holds its output: the library's end of the pty is full and the
// module takes nothing. writeport waits for room, signals interrupt that wait
// again and again (EINTR), and only then does the module drain the line: the
// write must go on waiting through every interruption and put the frame out
// whole once there is room.
TEST_F(SerialLine, AWriteWaitingForRoomOnAFullLineGoesOnThroughSignals) {
    unsigned char filler[4096];
    std::fill(std::begin(filler), std::end(filler), 0x55);
    // The pty moves what was written on to the module's side a while after
    // the write: the line is full once it stays without room.
    std::size_t queued = 0;
    for (;;) {
        const ssize_t put = write(g_port, filler, sizeof filler);
        if (put > 0) {
            queued += static_cast<std::size_t>(put);
            continue;
        }
        if (errno == EINTR) continue; // the storm pass's signals reach this test's own writes too
        ASSERT_EQ(errno, EAGAIN) << "the line's writes do not block";
        if (stays_without_room(g_port, milliseconds(100))) break;
    }
    const Bytes frame = tagwell::sim::magic_frame(0x00, 0xB7, {0x00, 0x00});

    SignalStorm storm;
    const long delivered_before = SignalStorm::delivered();
    Bytes drained;
    tagwell::sim::Clock::time_point drain_began{};
    std::thread module([&] {
        // The write cannot end before the drain, so these signals reach it
        // while it waits.
        while (SignalStorm::delivered() - delivered_before < 20) std::this_thread::sleep_for(milliseconds(1));
        drain_began = tagwell::sim::Clock::now();
        drained = terminal.receive(queued + frame.size(), scaled(milliseconds(5000)));
    });
    const int written = writeport(frame.data(), static_cast<int>(frame.size()));
    const auto returned = tagwell::sim::Clock::now();
    module.join();

    EXPECT_EQ(written, static_cast<int>(frame.size()));
    EXPECT_GT(ms_between(drain_began, returned), 0.0) << "the write ended before the line had room";
    ASSERT_EQ(drained.size(), queued + frame.size());
    EXPECT_EQ(Bytes(drained.end() - static_cast<long>(frame.size()), drained.end()), frame);
}
