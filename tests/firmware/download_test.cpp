// The firmware load against a simulated boot loader, through the library
// variant that carries the test image.
#include <gtest/gtest.h>

#include <tagwell/firmware.h>
#include <tagwell/line.h>
#include <tagwell/link.h>
#include <tagwell/outcome.h>
#include <tagwell/status.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "sim/line/frames.h"
#include "sim/modules/boot_loader.h"
#include "tests/link/other_process.h"
#include "tests/support/jvm.h"
#include "tests/support/rows.h"
#include "tests/support/support.h"

using tagwell::testing::operator<<;

using namespace tagwell::testing;
using tagwell::sim::BootLoader;
using tagwell::sim::BootLoaderSetup;
using tagwell::sim::SyncAnswers;
namespace sync_answers = tagwell::sim::sync_answers;

namespace {

using tagwell::testing::operator<<;

const Bytes kGetParameter = {0xBB, 0x00, 0xF1, 0x00, 0x00, 0xF1, 0x7E};
const Bytes kEndMarker(6, 0xD3);
const std::vector<long> kProbePower = {IO_B_ON, IO_B_ON};
const std::vector<long> kProbeAndReset = {IO_B_ON, IO_B_ON, IO_A_OFF, IO_B_OFF, IO_C_OFF, IO_A_ON, IO_B_ON, IO_C_ON};

const Bytes &test_image() {
    static const Bytes image = [] {
        std::ifstream in(TAGWELL_TEST_IMAGE, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    return image;
}

Bytes expected_transfer() { return tagwell::sim::concat({{0xFD}, test_image(), kEndMarker}); }

struct Outcome {
    int result;
    std::vector<std::string> log; // "E recv=ff\r" ...
    std::string log_text;         // stderr as captured
    std::string printed;          // stdout
    double ms;
};

template <typename Call> Outcome run(Call call) {
    OutputCapture err(STDERR_FILENO);
    OutputCapture out(STDOUT_FILENO);
    auto start = tagwell::sim::Clock::now();
    int result = call();
    double ms = elapsed_ms(start);
    std::string printed = out.text();
    std::string log_text = err.text();
    return {result, scanner_log(log_text), log_text, printed, ms};
}

// The boot loader takes the bytes on a thread of its own; the last may still
// be on their way when the load returns.
void expect_whole_image_received(const BootLoader &loader) {
    EXPECT_TRUE(loader.wait_for_transfer(expected_transfer().size(), scaled(milliseconds(3000))));
    EXPECT_EQ(loader.transfer(), expected_transfer()) << "0xFD, the image and the end marker, nothing more";
    EXPECT_EQ(loader.transfer_bytes_at_wrong_rate(), 0) << "all at 115200 baud";
    EXPECT_TRUE(loader.loaded());
}

// The handover goes out on the port the sync answer came on, before it is
// reopened at 115200 baud.
void expect_handover_at_9600(const BootLoader &loader) {
    EXPECT_EQ(loader.rates_of(0xB5).size(), 1u);
    if (std::optional<speed_t> rate = loader.handover_rate()) {
        EXPECT_EQ(*rate, speed_t{B9600}) << "handover at the rate of the sync answer";
    } else {
        std::cout << "The handover was taken too late to tell its rate.\n";
    }
}

long count_of(const std::vector<std::string> &log, const std::string &line) {
    return std::count(log.begin(), log.end(), line);
}

class Download : public TerminalTest {
protected:
    BootLoader &boot_loader(BootLoaderSetup setup = {}) {
        loader_ = std::make_unique<BootLoader>(terminal, test_image(), std::move(setup));
        terminal.attach(*loader_);
        return *loader_;
    }

    Outcome download(const char *path = "/dev/ttyMSM0") {
        return run([path] { return rf_fw_download(path); });
    }

    std::vector<long> power() const {
        std::vector<long> seen;
        for (const auto &request : terminal.power_requests()) seen.push_back(request.argument);
        return seen;
    }

    // Every exit closes the tty and leaves the power-control device open.
    void expect_port_closed_and_power_on(const std::vector<long> &requests) {
        EXPECT_EQ(g_port, -1);
        EXPECT_GE(setio, 0);
        EXPECT_EQ(power(), requests) << "nothing switched off after the reset pulse";
    }

    tagwell::sim::Terminal &terminal = make_terminal();

private:
    std::unique_ptr<BootLoader> loader_;
};

} // namespace

TEST(TestImage, IsFullSizedAndHoldsEveryByteValue) {
    ASSERT_EQ(test_image().size(), 14388u);
    for (int value = 0; value < 256; ++value)
        ASSERT_NE(std::find(test_image().begin(), test_image().end(), value), test_image().end()) << value;
}

// ---- probe ---------------------------------------------------------------

struct ProbeCase {
    const char *name;
    tagwell::sim::Fault fault; // on the firmware's answer to GetParameter
    milliseconds delay;
    int open_before_at; // rate code of a port left open by an earlier Open, 0 for none
};
class FirmwareAnswersProbe : public Download, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(FirmwareAnswersProbe, GetsNoResetAndNothingLoaded) {
    const ProbeCase &probe = GetParam();
    BootLoaderSetup setup;
    setup.firmware_present = true;
    setup.firmware_delay = probe.delay;
    BootLoader &loader = boot_loader(setup);
    loader.firmware().set_fault(probe.fault);
    if (probe.open_before_at != 0) {
        ASSERT_EQ(openportserial(nullptr, probe.open_before_at), 0);
    }

    Outcome outcome = download();

    EXPECT_EQ(outcome.result, TAGWELL_FW_OK);
    EXPECT_EQ(outcome.log, std::vector<std::string>{"E return"});
    EXPECT_EQ(outcome.printed, "");
    EXPECT_EQ(loader.firmware().frames(), std::vector<Bytes>{kGetParameter}) << "only the probe went out";
    EXPECT_EQ(loader.requests().size(), kGetParameter.size());
    speed_t probe_rate = probe.open_before_at == TAGWELL_RATE_9600 ? B9600 : B115200;
    EXPECT_EQ(loader.rates_of(0xBB), std::vector<speed_t>{probe_rate});
    expect_port_closed_and_power_on(kProbePower);
}

INSTANTIATE_TEST_SUITE_P(Answers, FirmwareAnswersProbe,
                         ::testing::Values(ProbeCase{"WholeReply", tagwell::sim::Fault::none(), milliseconds(0), 0},
                                           ProbeCase{"OneByte", tagwell::sim::Fault::short_by(10), milliseconds(0), 0},
                                           // All eight reads run: an answer during the sixth still counts,
                                           // with the last two reads' time left for a module thread that
                                           // runs late on a busy machine.
                                           ProbeCase{"LateInTheProbe", tagwell::sim::Fault::none(), milliseconds(500),
                                                     0},
                                           // A port left open is probed as it is, at its own rate, and closed.
                                           ProbeCase{"OnAPortLeftOpenAt9600", tagwell::sim::Fault::none(),
                                                     milliseconds(0), TAGWELL_RATE_9600}),
                         RowName());

// ---- a whole load ----------------------------------------------------------

TEST_F(Download, SilentFirmwareGetsTheImageAfterTheFirstSyncTry) {
    BootLoader &loader = boot_loader();

    Outcome outcome = download();

    EXPECT_EQ(outcome.result, TAGWELL_FW_OK);
    EXPECT_EQ(outcome.log,
              (std::vector<std::string>{"I reset", "E recv=ff\r", "I [rf_fw_download] -- trycnts1111 : 0x0 ",
                                        "E  read : 0x3834", "E [rf_fw_download]  ok-- "}));
    EXPECT_EQ(outcome.printed, " read : 0x3834");
    expect_whole_image_received(loader);
    EXPECT_EQ(loader.count(0xFE, B9600), 1);
    expect_handover_at_9600(loader);
    EXPECT_EQ(loader.rates_of(0xDB), std::vector<speed_t>{B115200});
    expect_port_closed_and_power_on(kProbeAndReset);
    // The probe's eight reads, the reset pulse and the exchange's own waits
    // come to about 1.15 s; the 14,395 bytes would take 1.25 s more on a real
    // line at 115200 baud, and take less on the simulated one.
    EXPECT_LT(outcome.ms, scaled_ms(2400));

    EXPECT_TRUE(loader.firmware().frames().empty());
    EXPECT_EQ(loader.firmware().skipped(), 0u) << "nothing after the end marker";

    // The module now runs the loaded firmware, which answers the next probe.
    Outcome again = download();
    EXPECT_EQ(again.result, TAGWELL_FW_OK);
    EXPECT_EQ(again.log, std::vector<std::string>{"E return"});
}

// A boot loader whose line stops taking bytes as it answers the start.
// The pty holds more than the whole image, so a line the module merely stops
// reading would let the library finish; here the line is first filled from a
// second opening of the tty, then a few KB of it are read off, and the module
// reads nothing more until release(). However fast the library writes and
// however late this thread runs, the image cannot go out whole.
class LineStallingAtTheStart : public tagwell::sim::Module {
public:
    LineStallingAtTheStart(BootLoader &loader, const tagwell::sim::Terminal &terminal)
        : loader_(loader), terminal_(terminal) {}
    ~LineStallingAtTheStart() override {
        if (filler_ >= 0) close(filler_);
    }

    std::vector<tagwell::sim::Chunk> on_receive_timed(const Bytes &received) override {
        std::vector<tagwell::sim::Chunk> answers = loader_.on_receive_timed(received);
        if (stalled_ || std::find(received.begin(), received.end(), 0xDB) == received.end()) return answers;
        stalled_ = true;
        fill_the_line();
        terminal_.receive(kRoom, scaled(milliseconds(2000)));
        for (const tagwell::sim::Chunk &answer : answers) {
            std::this_thread::sleep_for(answer.delay);
            terminal_.send(answer.bytes);
        }
        std::unique_lock<std::mutex> lock(mutex_);
        filled_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, scaled(milliseconds(5000)), [this] { return released_; });
        return {};
    }
    std::vector<tagwell::sim::Chunk> on_tick() override {
        return stalled_ ? std::vector<tagwell::sim::Chunk>{} : loader_.on_tick();
    }

    // Waits until the start was answered over a stalled line, then until the
    // library has used up the room that was left (or the deadline).
    bool wait_until_the_library_waits_for_room(milliseconds deadline) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!changed_.wait_for(lock, deadline, [this] { return filled_; })) return false;
        }
        const auto end = tagwell::sim::Clock::now() + deadline;
        // The room shows once the bytes read off have left the pty's buffers;
        // a library that is quicker than this thread may have taken it already.
        const auto room_end = tagwell::sim::Clock::now() + scaled(milliseconds(200));
        while (!has_room() && tagwell::sim::Clock::now() < room_end) std::this_thread::sleep_for(milliseconds(1));
        while (has_room() && tagwell::sim::Clock::now() < end) std::this_thread::sleep_for(milliseconds(1));
        return true;
    }
    // Waits until the start was answered over a stalled line, then until the
    // line has had no room for quiet on end: a library that had room writes
    // into it at once, so by then its last byte went out at least that long
    // ago. False at the deadline.
    bool wait_until_no_room_for(milliseconds quiet, milliseconds deadline) {
        const auto end = tagwell::sim::Clock::now() + deadline;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!changed_.wait_for(lock, deadline, [this] { return filled_; })) return false;
        }
        auto last_room = tagwell::sim::Clock::now();
        while (tagwell::sim::Clock::now() < end) {
            const auto now = tagwell::sim::Clock::now();
            if (has_room())
                last_room = now;
            else if (now - last_room >= quiet)
                return true;
            std::this_thread::sleep_for(milliseconds(1));
        }
        return false;
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    static constexpr std::size_t kRoom = 4096; // well short of the image

    void fill_the_line() {
        filler_ = open("/dev/ttyMSM0", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(filler_, 0);
        const std::uint8_t filler[256] = {};
        for (std::size_t size = sizeof filler; size > 0; size /= 2) {
            while (write(filler_, filler, size) > 0) {
            }
        }
    }
    bool has_room() const {
        pollfd line{filler_, POLLOUT, 0};
        return poll(&line, 1, 0) == 1 && (line.revents & POLLOUT) != 0;
    }

    BootLoader &loader_;
    const tagwell::sim::Terminal &terminal_;
    int filler_ = -1;
    bool stalled_ = false; // on the peer thread only
    std::mutex mutex_;
    std::condition_variable changed_;
    bool filled_ = false;
    bool released_ = false;
};

// A fault of the line after the boot loader answered the start, while the
// image goes out: the load ends as a failed transfer, the image not loaded.
struct ImageLineFault {
    const char *name;
    // Acts on the stalled line from a thread of its own, then releases it.
    void (*fault)(LineStallingAtTheStart &line, tagwell::sim::Terminal &terminal);
    long at_most_ms; // 0: no bound of its own
};

class LineFaultMidImage : public Download, public ::testing::WithParamInterface<ImageLineFault> {};

TEST_P(LineFaultMidImage, FailsTheLoad) {
    BootLoader &loader = boot_loader();
    LineStallingAtTheStart line(loader, terminal);
    terminal.attach(line);
    std::thread fault([&] { GetParam().fault(line, terminal); });

    Outcome outcome = download();
    fault.join();
    terminal.detach();

    EXPECT_EQ(outcome.result, TAGWELL_FW_TRANSFER_FAILED);
    tagwell_outcome record{};
    EXPECT_EQ(tagwell_last_outcome(&record), TAGWELL_OUTCOME_LOAD);
    EXPECT_EQ(record.stage, TAGWELL_LOAD_TRANSFER_FAILED);
    EXPECT_FALSE(loader.loaded());
    EXPECT_EQ(count_of(outcome.log, "E [rf_fw_download]  ok-- "), 0);
    EXPECT_EQ(count_of(outcome.log, "E  read : 0x3834"), 0) << "the count tells how far the image got";
    if (GetParam().at_most_ms > 0) {
        EXPECT_LT(outcome.ms, scaled_ms(GetParam().at_most_ms));
    }
    EXPECT_EQ(g_port, -1);
    EXPECT_GE(setio, 0);
}

INSTANTIATE_TEST_SUITE_P(Faults, LineFaultMidImage,
                         ::testing::Values(
                             // The module's end of the line goes away: the end marker cannot go
                             // out either, and the load ends at once.
                             ImageLineFault{"HungUp",
                                            [](LineStallingAtTheStart &line, tagwell::sim::Terminal &terminal) {
                                                if (line.wait_until_the_library_waits_for_room(
                                                        scaled(milliseconds(10000))))
                                                    terminal.hang_up();
                                                line.release();
                                            },
                                            2400},
                             // The line stops taking the image for longer than a write waits for
                             // room (1.6 s), then takes bytes again, well within the end marker's
                             // own wait: only the load's check of the image's count keeps it from
                             // sending the end marker over the recovered line and calling a
                             // truncated image loaded.
                             ImageLineFault{"StalledPastTheWriteBoundThenRecovered",
                                            [](LineStallingAtTheStart &line, tagwell::sim::Terminal &) {
                                                const milliseconds margin = std::min(scaled(milliseconds(800)),
                                                                                     milliseconds(1400));
                                                EXPECT_TRUE(line.wait_until_no_room_for(milliseconds(1600) + margin,
                                                                                        scaled(milliseconds(10000))));
                                                line.release();
                                            },
                                            0}),
                         RowName());

// The tries' bounds and waits (the eleventh sync try, the 101st start try,
// a start never answered) are tested on virtual time in stages_test.cpp.

// ---- the line is the load's -------------------------------------------------

// Another process tries to open the line at each stage of a load, the reset
// pulse among them: the load holds the tty and its lock throughout, so each
// try finds the line busy, and the load goes on undisturbed on its own line.
TEST_F(Download, AnotherProcessFindsTheLineBusyAtEveryStage) {
    BootLoaderSetup setup;
    // Eleven silent sync tries at 9600 baud, three silent fallback tries,
    // then the answers; the start answered on its eighth try.
    setup.sync = sync_answers::script_at(B115200, {std::nullopt, std::nullopt, std::nullopt, 0xFF, 0xFF});
    setup.start_answered_from = 7;
    BootLoader &loader = boot_loader(setup);
    OtherProcess other({"tries"});
    ASSERT_EQ(other.first_line(), "ready");

    const milliseconds bound = scaled(milliseconds(10000));
    struct Stage {
        const char *name;
        std::function<bool()> reached;
    };
    const std::vector<Stage> stages = {
        {"probe", [&] { return loader.wait_for_count(0xBB, B115200, 1, bound); }},
        {"reset pulse", [&] { return terminal.wait_for_power_requests(3, bound); }},
        {"sync at 9600 baud", [&] { return loader.wait_for_count(0xFE, B9600, 2, bound); }},
        {"fallback at 115200 baud", [&] { return loader.wait_for_count(0xFE, B115200, 1, bound); }},
        {"start", [&] { return loader.wait_for_count(0xDB, B115200, 1, bound); }},
    };
    std::atomic<bool> load_over{false};
    std::vector<std::pair<std::string, int>> tries;
    std::thread trying([&] {
        for (const Stage &stage : stages) {
            if (!stage.reached() || load_over) break;
            tries.emplace_back(stage.name, other.try_open());
        }
    });

    Outcome outcome = download();
    load_over = true;
    trying.join();

    EXPECT_EQ(outcome.result, TAGWELL_FW_OK);
    expect_whole_image_received(loader);
    expect_port_closed_and_power_on(kProbeAndReset);
    EXPECT_EQ(tries.size(), stages.size()) << "a stage the other process had no try in";
    for (const auto &[stage, opened] : tries)
        EXPECT_EQ(opened, -3) << "the other process opened the line during the " << stage;
    EXPECT_EQ(other.try_open(), 0) << "the line is free again once the load is over";
}

// A line another process holds before the load begins: the load reports it
// busy and touches nothing, neither the power lines (no reset of a module in
// use) nor the line.
TEST_F(Download, ALineAnotherProcessHoldsIsBusyWithNothingSwitched) {
    BootLoader &loader = boot_loader();
    OtherProcess other({"serial"});
    ASSERT_EQ(other.opened(), 0);
    LocalFrame frame;

    Outcome outcome = run([&] { return call_int(magic_object(), "init", "(Ljava/lang/String;)I", java_string("")); });

    EXPECT_EQ(outcome.result, TAGWELL_FW_LINE_BUSY);
    tagwell_outcome record{};
    EXPECT_EQ(tagwell_last_outcome(&record), TAGWELL_OUTCOME_LOAD);
    EXPECT_EQ(record.stage, TAGWELL_LOAD_LINE_BUSY);
    EXPECT_EQ(count_of(outcome.log, "I reset"), 0);
    EXPECT_TRUE(power().empty()) << "no power line switched";
    EXPECT_TRUE(loader.requests().empty()) << "nothing sent";
    EXPECT_EQ(g_port, -1);
    EXPECT_EQ(other.release(), 0);
}

// ---- the fallback at 115200 baud -------------------------------------------

using Script = std::vector<std::optional<std::uint8_t>>;

Script repeated(const Script &part, int times, const Script &tail = {}) {
    Script whole;
    for (int i = 0; i < times; ++i) whole.insert(whole.end(), part.begin(), part.end());
    whole.insert(whole.end(), tail.begin(), tail.end());
    return whole;
}

struct FallbackCase {
    const char *name;
    SyncAnswers answers;
    int tries_at_115200;
    int result;
    const char *logged; // the recv line of every try, when they are all alike
};
class Fallback : public Download, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(Fallback, RunsAfterElevenUnansweredSyncTries) {
    const FallbackCase &fallback = GetParam();
    BootLoaderSetup setup;
    setup.sync = fallback.answers;
    BootLoader &loader = boot_loader(setup);

    Outcome outcome = download();

    EXPECT_EQ(outcome.result, fallback.result);
    EXPECT_TRUE(loader.wait_for_count(0xFE, B115200, fallback.tries_at_115200, scaled(milliseconds(2000))));
    EXPECT_EQ(loader.count(0xFE, B9600), 11);
    EXPECT_EQ(loader.count(0xFE, B115200), fallback.tries_at_115200);
    if (fallback.logged != nullptr) {
        EXPECT_EQ(count_of(outcome.log, fallback.logged), 22);
    }
    if (fallback.result == TAGWELL_FW_OK) {
        EXPECT_EQ(loader.rates_of(0xB5), std::vector<speed_t>{B115200}) << "handover at the rate of the sync answer";
        expect_whole_image_received(loader);
    } else {
        EXPECT_TRUE(loader.rates_of(0xB5).empty());
        EXPECT_EQ(loader.count(0xDB, B115200), 0);
        EXPECT_EQ(count_of(outcome.log, "E [rf_fw_download]  ok-- "), 0);
    }
    expect_port_closed_and_power_on(kProbeAndReset);
}

constexpr std::uint8_t kFF = 0xFF;
constexpr std::uint8_t kOther = 0x00;

INSTANTIATE_TEST_SUITE_P(
    Answers, Fallback,
    ::testing::Values(
        // A fallback answer earns one more try, which passes on 0xFF...
        FallbackCase{"AnsweredTwice", sync_answers::script_at(B115200, {kFF, kFF}), 2, TAGWELL_FW_OK, nullptr},
        // ... or on silence, since the area still holds the 0xFF.
        FallbackCase{"SilenceAfterTheAnswer", sync_answers::script_at(B115200, {kFF, std::nullopt}), 2, TAGWELL_FW_OK,
                     nullptr},
        // Another byte sends it back to the fallback, whose count does not
        // move for the answered try: after ten misses it still has one left.
        FallbackCase{"OtherByteSendsItBack",
                     sync_answers::script_at(B115200, repeated({std::nullopt}, 10, {kFF, kOther, kFF, kFF})), 14,
                     TAGWELL_FW_OK, nullptr},
        // Eleven returns to the sync stage are the most it makes...
        FallbackCase{"EleventhReturnStillCounts",
                     sync_answers::script_at(B115200, repeated({kFF, kOther}, 10, {kFF, kFF})), 22, TAGWELL_FW_OK,
                     nullptr},
        // ... and a boot loader that would keep it going for ever is given up.
        FallbackCase{"BoundOnReturns", sync_answers::alternating(B115200, kOther), 22, TAGWELL_FW_NO_SYNC, nullptr},
        // Silence never passes: the area starts as 0x00.
        FallbackCase{"Silence", sync_answers::never(), 11, TAGWELL_FW_NO_SYNC, "E recv=00\r"},
        FallbackCase{"WrongByte", sync_answers::always(0x55), 11, TAGWELL_FW_NO_SYNC, "E recv=55\r"}),
    RowName());

// ---- init through the embedded JVM -----------------------------------------

struct InitCase {
    const char *name;
    const char *path; // nullptr for a null String
    bool firmware_present;
    SyncAnswers sync;
    int start_answered_from;
    int result;
};
class Init : public Download, public ::testing::WithParamInterface<InitCase> {};

TEST_P(Init, ReturnsWhatTheLoadReturns) {
    const InitCase &init = GetParam();
    BootLoaderSetup setup;
    setup.firmware_present = init.firmware_present;
    setup.sync = init.sync;
    setup.start_answered_from = init.start_answered_from;
    BootLoader &loader = boot_loader(setup);
    LocalFrame frame;
    jobject magic = magic_object();
    jstring path = init.path ? java_string(init.path) : nullptr;

    Outcome outcome = run([&] { return call_int(magic, "init", "(Ljava/lang/String;)I", path); });

    EXPECT_EQ(outcome.result, init.result);
    if (init.result == TAGWELL_FW_OK && !init.firmware_present) {
        expect_whole_image_received(loader);
    } else {
        EXPECT_TRUE(loader.transfer().empty());
    }
    EXPECT_EQ(g_port, -1);
    EXPECT_GE(setio, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Results, Init,
    ::testing::Values(InitCase{"FirmwareAnswers", "/dev/ttyMSM0", true, sync_answers::never(), 1, TAGWELL_FW_OK},
                      InitCase{"Loads", "", false, sync_answers::at(B9600), 1, TAGWELL_FW_OK},
                      InitCase{"LoadsWithANullPath", nullptr, false, sync_answers::at(B115200), 1, TAGWELL_FW_OK},
                      InitCase{"NoSync", "any", false, sync_answers::never(), 1, TAGWELL_FW_NO_SYNC},
                      InitCase{"NoStart", "any", false, sync_answers::at(B9600), 0, TAGWELL_FW_NO_START}),
    RowName());

// ---- on any port -------------------------------------------------------------

namespace {

constexpr const char *kPortTty = "/dev/ttyUSB0";

// A plain machine: the module on kPortTty, the terminal's ttys there but not
// opening, its power devices only when asked for.
tagwell::sim::Layout machine(bool power_control) {
    tagwell::sim::Layout layout;
    layout.tty_msm0 = layout.tty_mt1 = layout.tty_s4 = tagwell::sim::Node::unopenable;
    if (!power_control) layout.msm_io_zel = layout.scan = tagwell::sim::Node::unopenable;
    layout.extra_ttys = {kPortTty};
    return layout;
}

struct PortCase {
    const char *name;
    bool power_control; // the line opened with it, and the load asked to reset
    bool firmware_present;
    SyncAnswers sync;
    int result;
    int stage;
    std::vector<long> power; // every request, the open's line C included
    int sync_tries_9600;     // 0xFE at 9600 baud
    int sync_tries_115200;
};

// The module outlives the test's body: the terminal's peer thread serves it
// until TearDown.
class PortTest : public TerminalTest {
protected:
    BootLoader &boot_loader(tagwell::sim::Terminal &terminal, BootLoaderSetup setup = {}) {
        loader_ = std::make_unique<BootLoader>(terminal, test_image(), std::move(setup), kPortTty);
        terminal.attach(*loader_, kPortTty);
        return *loader_;
    }

private:
    std::unique_ptr<BootLoader> loader_;
};

class LoadOnPort : public PortTest, public ::testing::WithParamInterface<PortCase> {
protected:
    std::vector<long> power() const {
        std::vector<long> seen;
        for (const auto &request : terminal.power_requests()) seen.push_back(request.argument);
        return seen;
    }
    tagwell::sim::Terminal &terminal = make_terminal(machine(GetParam().power_control));
};

} // namespace

// The line is opened at 57600 baud, the firmware's own rate; the boot
// loader's stages still run at 9600 and 115200.
TEST_P(LoadOnPort, LoadsOrSaysWhatStoppedIt) {
    const PortCase &row = GetParam();
    BootLoaderSetup setup;
    setup.firmware_present = row.firmware_present;
    setup.sync = row.sync;
    BootLoader &loader = boot_loader(terminal, setup);
    ASSERT_EQ(tagwell_open_line(kPortTty, 57600, row.power_control ? TAGWELL_LINE_POWER_CONTROL : 0),
              TAGWELL_LINE_OPENED);

    // The progress counter as a progress bar's thread reads it during the load.
    std::atomic<bool> done{false};
    std::vector<int> samples;
    std::thread progress([&] {
        while (!done.load()) {
            samples.push_back(tagwell_load_progress(nullptr));
            std::this_thread::sleep_for(milliseconds(1));
        }
    });
    Outcome outcome = run([&] { return tagwell_load_firmware(row.power_control ? 0 : TAGWELL_LOAD_NO_RESET); });
    done = true;
    progress.join();

    EXPECT_EQ(outcome.result, row.result);
    tagwell_outcome record{};
    EXPECT_EQ(tagwell_last_outcome(&record), TAGWELL_OUTCOME_LOAD);
    EXPECT_EQ(record.stage, row.stage);
    EXPECT_EQ(power(), row.power);
    EXPECT_EQ(count_of(outcome.log, "I reset"), row.power_control && !row.firmware_present ? 1 : 0);
    EXPECT_EQ(loader.rates_of(0xBB), std::vector<speed_t>{B57600}) << "the probe at the line's own rate";
    EXPECT_EQ(loader.count(0xFE, B9600), row.sync_tries_9600);
    EXPECT_EQ(loader.count(0xFE, B115200), row.sync_tries_115200);
    EXPECT_EQ(g_port, -1);

    int image_bytes = 0;
    const int sent = tagwell_load_progress(&image_bytes);
    EXPECT_EQ(image_bytes, 14388);
    EXPECT_TRUE(std::is_sorted(samples.begin(), samples.end())) << "the count only grows";
    for (int sample : samples) EXPECT_LE(sample, 14388);
    if (row.stage == TAGWELL_LOAD_LOADED) {
        EXPECT_EQ(sent, 14388);
        expect_whole_image_received(loader);
    } else {
        EXPECT_EQ(sent, 0);
        EXPECT_TRUE(loader.transfer().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LoadOnPort,
    ::testing::Values(
        // Without power control nothing is switched: the module waits in its boot loader.
        PortCase{"InItsBootLoaderWithoutPowerControl",
                 false,
                 false,
                 sync_answers::at(B9600),
                 TAGWELL_FW_OK,
                 TAGWELL_LOAD_LOADED,
                 {},
                 1,
                 0},
        PortCase{"RunningFirmwareWithoutPowerControl",
                 false,
                 true,
                 sync_answers::at(B9600),
                 TAGWELL_FW_OK,
                 TAGWELL_LOAD_FIRMWARE_ANSWERED,
                 {},
                 0,
                 0},
        // A module that is not in its boot loader, with nothing here to reset it.
        PortCase{"SilentWithoutPowerControlNeedsAReset",
                 false,
                 false,
                 sync_answers::never(),
                 TAGWELL_FW_RESET_NEEDED,
                 TAGWELL_LOAD_RESET_NEEDED,
                 {},
                 11,
                 11},
        // With power control the load resets the module as on the terminal.
        PortCase{"WithPowerControl",
                 true,
                 false,
                 sync_answers::at(B9600),
                 TAGWELL_FW_OK,
                 TAGWELL_LOAD_LOADED,
                 {IO_C_ON, IO_B_ON, IO_B_ON, IO_A_OFF, IO_B_OFF, IO_C_OFF, IO_A_ON, IO_B_ON, IO_C_ON},
                 1,
                 0},
        PortCase{"SilentWithPowerControlIsNoSync",
                 true,
                 false,
                 sync_answers::never(),
                 TAGWELL_FW_NO_SYNC,
                 TAGWELL_LOAD_NO_SYNC,
                 {IO_C_ON, IO_B_ON, IO_B_ON, IO_A_OFF, IO_B_OFF, IO_C_OFF, IO_A_ON, IO_B_ON, IO_C_ON},
                 11,
                 11}),
    RowName());

using LoadOnNoLine = PortTest;

TEST_F(LoadOnNoLine, NeedsAnOpenLineAndKnownFlags) {
    tagwell::sim::Terminal &terminal = make_terminal(machine(false));
    EXPECT_EQ(tagwell_load_firmware(TAGWELL_LOAD_NO_RESET), TAGWELL_FW_NOT_STARTED);
    EXPECT_EQ(tagwell_last_outcome(nullptr), TAGWELL_OUTCOME_NOT_OPEN);

    BootLoader &loader = boot_loader(terminal);
    ASSERT_EQ(tagwell_open_line(kPortTty, 115200, 0), TAGWELL_LINE_OPENED);
    EXPECT_EQ(tagwell_load_firmware(TAGWELL_LOAD_NO_RESET << 1), TAGWELL_FW_NOT_STARTED);
    EXPECT_EQ(tagwell_last_outcome(nullptr), TAGWELL_OUTCOME_BAD_ARGUMENT);
    EXPECT_GE(g_port, 0) << "the line is left open";
    EXPECT_TRUE(loader.requests().empty()) << "nothing sent";
}
