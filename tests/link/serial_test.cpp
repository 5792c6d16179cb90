// The serial link and power control against the simulated terminal.
#include <gtest/gtest.h>

#include <tagwell/link.h>
#include <tagwell/outcome.h>

#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <thread>

#include "tests/link/other_process.h"
#include "tests/support/rows.h"
#include "tests/support/support.h"

using tagwell::testing::operator<<;

using namespace tagwell::testing;
using tagwell::sim::Layout;
using tagwell::sim::Node;
using tagwell::sim::Terminal;

namespace {

using tagwell::testing::operator<<;

// The longest wait given to receive() for bytes to cross the line. Upper time limits here go
// through scaled() or scaled_ms(), while lower limits stay plain numbers.
const milliseconds kArrival = scaled(milliseconds(1000));

// Gives the power commands in the order they were sent, so a test can compare the whole sequence
// at once and an extra or missing command shows. The check on the request number is non-fatal, so
// the full list still comes back.
std::vector<long> arguments(const Terminal &terminal) {
    std::vector<long> seen;
    for (const auto &request : terminal.power_requests()) {
        EXPECT_EQ(request.request, 1u) << "every power command is IO_SET";
        seen.push_back(request.argument);
    }
    return seen;
}

// A descriptor and the file it refers to. umockdev's threads open files of
// their own, so a number the library closed may soon stand for another file.
struct Held {
    // Must be built while the descriptor is open, since the file's identity is read here. The
    // members are initialised before the body runs, so the zeroing of file cannot wipe what fstat
    // stores.
    explicit Held(int descriptor) : fd(descriptor) { fstat(fd, &file); }
    // Still open on the same file.
    bool still_open() const {
        struct stat now {};
        // A closed number makes fstat fail; a number since reused for another file passes fstat
        // but differs in device or inode. Both count as closed, which a check on the number alone
        // would miss in the second case.
        return fstat(fd, &now) == 0 && now.st_dev == file.st_dev && now.st_ino == file.st_ino;
    }
    int fd;
    struct stat file {};
};

// True when the descriptor held before was closed: either it is gone or
// the new one reuses its number.
bool replaced(const Held &before, int now) { return before.fd == now || !before.still_open(); }

using Link = TerminalTest;

// What the last call recorded: its kind and errno.
struct Recorded {
    int kind;
    int error;
    bool operator==(const Recorded &other) const { return kind == other.kind && error == other.error; }
};

std::ostream &operator<<(std::ostream &out, const Recorded &recorded) {
    return out << "kind " << recorded.kind << " errno " << recorded.error;
}

Recorded recorded() {
    tagwell_outcome outcome{};
    tagwell_last_outcome(&outcome);
    return {outcome.kind, outcome.error};
}

// The testbed's own entry of a device path, for a test that puts something
// else there.
std::string testbed_entry(const std::string &device) { return std::string(getenv("UMOCKDEV_DIR")) + device; }

using OpenLink = SerialLine;

} // namespace

// ---- line settings -------------------------------------------------------

struct LineCase {
    const char *name;
    // True opens through openport, which takes no rate, so that row's rate of 0 is never used;
    // false opens through openportserial.
    bool with_power;
    int rate;
    tcflag_t expected_rate;
};

class LineSettings : public Link, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineSettings, AreRawEightBitsWithTheRateAndOtherControlBitsKept) {
    Terminal &terminal = make_terminal();
    // Stray settings a driver may have left: all but the stop bits and flow control must go.
    termios before = terminal.line_settings();
    // PARENB has to be cleared by the open, while CSTOPB and CRTSCTS have to survive it, so one
    // starting state tests both sides.
    before.c_cflag |= PARENB | CSTOPB | CRTSCTS;
    before.c_iflag |= IGNCR | INLCR | ISTRIP;
    ASSERT_EQ(tcsetattr(terminal.master(), TCSANOW, &before), 0);
    // Read back because tcsetattr reports success even if it could apply only some of the changes;
    // the comparisons below must start from what the terminal really holds.
    before = terminal.line_settings();

    const LineCase &c = GetParam();
    ASSERT_EQ(c.with_power ? openport("/dev/ttyMSM0") : openportserial("/dev/anything", c.rate), 0);

    termios after = terminal.line_settings();
    // The same mask is used again below with its complement: input flags inside it must end up
    // zero, and those outside it must be as they were before the open.
    EXPECT_EQ(after.c_iflag & 0x5EBu, 0u);
    EXPECT_EQ(after.c_oflag & OPOST, 0u);
    EXPECT_EQ(after.c_lflag & 0x804Bu, 0u);
    EXPECT_EQ(after.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(after.c_cflag & PARENB, 0u);
    EXPECT_EQ(after.c_cflag & CBAUD, c.expected_rate);
    // Everything but rate, character size and parity. The stop bit and flow control flags set
    // above fall in this part, so an open that rebuilt c_cflag from nothing would fail here.
    const tcflag_t kept = ~static_cast<tcflag_t>(CBAUD | CSIZE | PARENB);
    EXPECT_EQ(after.c_cflag & kept, before.c_cflag & kept);
    EXPECT_EQ(after.c_iflag & ~0x5EBu, before.c_iflag & ~0x5EBu);
    // With VMIN 0 and VTIME 1 a read returns as soon as a byte is there, or with 0 after a tenth
    // of a second of silence. The read timings tested further down follow from this: four empty
    // reads take about 400 ms.
    EXPECT_EQ(after.c_cc[VMIN], 0);
    EXPECT_EQ(after.c_cc[VTIME], 1);
}

INSTANTIATE_TEST_SUITE_P(OpenOperations, LineSettings,
                         ::testing::Values(LineCase{"openport_115200", true, 0, B115200},
                                           LineCase{"openportserial_115200", false, TAGWELL_RATE_115200, B115200},
                                           LineCase{"openportserial_9600", false, TAGWELL_RATE_9600, B9600},
                                           // Only the rate bits of the argument are used.
                                           LineCase{"openportserial_rate_masked", false, 0x7FFF0000 | TAGWELL_RATE_9600,
                                                    B9600}),
                         RowName());

// ---- openport and closeport ----------------------------------------------

TEST_F(Link, OpenportSwitchesLineCOnAndWaitsHalfASecondBeforeReturning) {
    Terminal &terminal = make_terminal();
    auto start = tagwell::sim::Clock::now();
    ASSERT_EQ(openport("/dev/ttyMSM0"), 0);
    auto returned = tagwell::sim::Clock::now();
    ASSERT_EQ(arguments(terminal), (std::vector<long>{IO_C_ON}));
    auto powered = terminal.power_requests()[0].when;
    EXPECT_GE(ms_between(powered, returned), 500.0);
    EXPECT_LT(elapsed_ms(start), scaled_ms(1500));
    EXPECT_GE(g_port, 0);
    EXPECT_GE(setio, 0);
    EXPECT_EQ(recorded(), (Recorded{TAGWELL_OUTCOME_OPENED, 0}));
}

TEST_F(Link, OpenportTwicePowersAgainThroughAFreshDescriptorAndKeepsTheTty) {
    Terminal &terminal = make_terminal();
    ASSERT_EQ(openport("/dev/ttyMSM0"), 0);
    int tty = g_port;
    // Taken before the second open, which overwrites setio; afterwards the old descriptor could no
    // longer be found to check that it was closed.
    Held power(setio);
    // A return of 1 means the tty was already open. The path differs on purpose: g_port stays the
    // same, so the new path is not opened, yet line C is switched on a second time.
    EXPECT_EQ(openport("/dev/ttyMT1"), 1);
    EXPECT_EQ(g_port, tty);
    EXPECT_TRUE(replaced(power, setio)) << "the replaced power-control descriptor leaked";
    EXPECT_EQ(arguments(terminal), (std::vector<long>{IO_C_ON, IO_C_ON}));
}

TEST_F(Link, CloseportSwitchesLineCOffAndClosesBothDescriptors) {
    Terminal &terminal = make_terminal();
    ASSERT_EQ(openport("/dev/ttyMSM0"), 0);
    // Both descriptors are recorded first because closeport sets g_port and setio to -1.
    Held tty(g_port);
    Held power(setio);
    EXPECT_EQ(closeport(), 0);
    EXPECT_EQ(arguments(terminal), (std::vector<long>{IO_C_ON, IO_C_OFF}));
    EXPECT_EQ(g_port, -1);
    EXPECT_EQ(setio, -1);
    EXPECT_FALSE(tty.still_open());
    EXPECT_FALSE(power.still_open());
}

TEST_F(Link, CloseportWithNothingOpenReturnsMinusOneAndSendsNothing) {
    Terminal &terminal = make_terminal();
    EXPECT_EQ(closeport(), -1);
    EXPECT_EQ(closeserial(), -1);
    EXPECT_TRUE(arguments(terminal).empty());
}

TEST_F(Link, OpenportFallsBackToScanWithoutSendingItAnything) {
    Layout layout;
    layout.msm_io_zel = Node::unopenable;
    Terminal &terminal = make_terminal(layout);
    auto start = tagwell::sim::Clock::now();
    EXPECT_EQ(openport("/dev/ttyMSM0"), 0);
    EXPECT_LT(elapsed_ms(start), scaled_ms(400)) << "no power-up wait without the power-control device";
    EXPECT_GE(setio, 0);
    EXPECT_EQ(terminal.scan_writes(), "");
}

TEST_F(Link, OpenportWithoutAnyPowerDeviceReturnsMinus20AndOpensNoTty) {
    Layout layout;
    layout.msm_io_zel = Node::unopenable;
    layout.scan = Node::unopenable;
    make_terminal(layout);
    EXPECT_EQ(openport("/dev/ttyMSM0"), -20);
    EXPECT_EQ(g_port, -1);
    EXPECT_EQ(recorded(), (Recorded{TAGWELL_OUTCOME_NO_POWER_CONTROL, ENXIO}));
}

TEST_F(Link, OpenportOfATtyThatCannotOpenFailsWithMinus3) {
    Layout layout;
    layout.tty_msm0 = Node::unopenable;
    make_terminal(layout);
    EXPECT_EQ(openport("/dev/ttyMSM0"), -3);
    EXPECT_EQ(g_port, -1);
    EXPECT_EQ(recorded(), (Recorded{TAGWELL_OUTCOME_NO_SUCH_TTY, ENXIO}));
    const unsigned char frame[] = {0xA0};
    EXPECT_EQ(writeport(frame, 1), 0);
    EXPECT_EQ(recorded(), (Recorded{TAGWELL_OUTCOME_NOT_OPEN, 0}));
}

TEST_F(Link, OpenportWithoutAPathTouchesNoDevice) {
    Terminal &terminal = make_terminal();
    EXPECT_EQ(openport(nullptr), -3);
    EXPECT_TRUE(arguments(terminal).empty());
    EXPECT_EQ(g_port, -1);
    EXPECT_EQ(setio, -1);
    EXPECT_EQ(recorded(), (Recorded{TAGWELL_OUTCOME_BAD_ARGUMENT, 0}));
}

// Another process opened the module's line the reader way (line C on) and
// holds it: this process's opens fail, and its module stays powered, as
// nothing goes to the power control from here; the probe stops at the held
// tty rather than open one with no module. Once the other process closes the
// line, it is free again.
TEST_F(Link, OpensOfATtyAnotherProcessHoldsFailAndLeaveItsPowerAlone) {
    Terminal &terminal = make_terminal();
    OtherProcess other({"port", "/dev/ttyMSM0"});
    ASSERT_EQ(other.opened(), 0);
    ASSERT_EQ(arguments(terminal), (std::vector<long>{IO_C_ON}));
    EXPECT_EQ(openport("/dev/ttyMSM0"), -3);
    EXPECT_EQ(recorded(), (Recorded{TAGWELL_OUTCOME_LINE_BUSY, EWOULDBLOCK}));
    EXPECT_EQ(openportserial(nullptr, TAGWELL_RATE_115200), -3);
    EXPECT_EQ(recorded(), (Recorded{TAGWELL_OUTCOME_LINE_BUSY, EWOULDBLOCK}));
    EXPECT_EQ(g_port, -1);
    EXPECT_EQ(closeport(), -1);
    EXPECT_EQ(arguments(terminal), (std::vector<long>{IO_C_ON}));
    EXPECT_TRUE(terminal.drain().empty());

    EXPECT_EQ(other.release(), 0);
    EXPECT_EQ(arguments(terminal), (std::vector<long>{IO_C_ON, IO_C_OFF}));
    EXPECT_EQ(openportserial(nullptr, TAGWELL_RATE_115200), 0);
    EXPECT_EQ(openportserial(nullptr, TAGWELL_RATE_115200), 1) << "within the process, the open line is kept";
}

// ---- the descriptors themselves -------------------------------------------

// Standard input closed, the tty and then the power-control device become
// descriptor 0, which is open like any other: opening again finds the line
// open, power goes through it, and closing closes it. Checked in a process
// of one thread (line_holder zero): in this one, umockdev's threads may take
// descriptor 0 first.
TEST_F(Link, DescriptorZeroIsOpenAndClosesLikeAnyOther) {
    Terminal &terminal = make_terminal();
    OtherProcess zero({"zero"});
    EXPECT_EQ(zero.opened(), 0) << "1: the tty was not at 0; 2: 0 was not an open line; 3: the tty at 0 stayed "
                                   "open; 4: the power device was not at 0; 5: no power through 0; 6: it stayed open";
    EXPECT_EQ(zero.release(), 0);
    EXPECT_EQ(arguments(terminal), (std::vector<long>{IO_B_ON, IO_B_OFF, IO_C_OFF}));
}

namespace {

// The (device, inode) of every descriptor of process pid.
std::vector<std::pair<dev_t, ino_t>> files_of(pid_t pid) {
    std::vector<std::pair<dev_t, ino_t>> files;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR *fds = opendir(folder.c_str());
    if (fds == nullptr) return files;
    while (dirent *entry = readdir(fds)) {
        struct stat file {};
        if (entry->d_name[0] != '.' && stat((folder + "/" + entry->d_name).c_str(), &file) == 0)
            files.emplace_back(file.st_dev, file.st_ino);
    }
    closedir(fds);
    return files;
}

std::pair<dev_t, ino_t> file_at(int fd) {
    struct stat file {};
    fstat(fd, &file);
    return {file.st_dev, file.st_ino};
}

} // namespace

// A child the process starts (fork and exec) keeps nothing of the line: not
// the tty, its lock or the power control, so closing and opening again works
// while the child lives.
TEST_F(Link, AChildStartedAfterOpenKeepsNothingOfTheLine) {
    make_terminal();
    ASSERT_EQ(openport("/dev/ttyMSM0"), 0);
    const auto tty = file_at(g_port);
    const auto power = file_at(setio);
    // The child's end of the pipe closes as its exec succeeds.
    int exec_done[2];
    ASSERT_EQ(pipe2(exec_done, O_CLOEXEC), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        execl("/bin/sleep", "sleep", "30", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(exec_done[1]);
    char ignored;
    while (read(exec_done[0], &ignored, 1) < 0 && errno == EINTR) {
    }
    close(exec_done[0]);

    const auto inherited = files_of(child);
    EXPECT_FALSE(inherited.empty()) << "the child's descriptors could not be read";
    for (const auto &file : inherited) {
        EXPECT_NE(file, tty) << "the child holds the tty";
        EXPECT_NE(file, power) << "the child holds the power-control device";
    }
    EXPECT_EQ(closeport(), 0);
    EXPECT_EQ(openport("/dev/ttyMSM0"), 0) << "the child keeps the line's lock";
    kill(child, SIGKILL);
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// ---- openportserial's probe ------------------------------------------------

// The module's tty is the first of the list that exists as an entry, whether
// it opens or not: one that does not open ends the probe with the reason,
// rather than the next tty, where no module is, being opened. (A tty missing
// altogether is passed over; the testbed cannot leave one out without the
// probe reaching the machine's own /dev. Nor can it refuse root a node: a
// tty of mode 0600 is PERMISSION_DENIED on the terminal.)
enum class AtMsm0 { the_tty, unopenable_node, a_folder, a_plain_file };

struct ProbeCase {
    const char *name;
    AtMsm0 msm0;
    int result;
    Recorded record;
};

class Probe : public Link, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(Probe, StopsAtTheFirstTtyThatExistsWhateverThePath) {
    const ProbeCase &c = GetParam();
    Layout layout;
    if (c.msm0 == AtMsm0::unopenable_node) layout.tty_msm0 = Node::unopenable;
    Terminal &terminal = make_terminal(layout);
    const std::string msm0 = testbed_entry("/dev/ttyMSM0");
    if (c.msm0 == AtMsm0::a_folder || c.msm0 == AtMsm0::a_plain_file) {
        ASSERT_EQ(unlink(msm0.c_str()), 0);
        if (c.msm0 == AtMsm0::a_folder) {
            ASSERT_EQ(mkdir(msm0.c_str(), 0755), 0);
        } else {
            const int file = open(msm0.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
            ASSERT_GE(file, 0);
            close(file);
        }
    }
    const int result = openportserial("/dev/ttyS4", TAGWELL_RATE_115200);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(recorded(), c.record);
    EXPECT_TRUE(arguments(terminal).empty()) << "openportserial leaves power control alone";
    if (result != 0) {
        EXPECT_EQ(g_port, -1) << "no tty after the first that exists was opened";
        return;
    }
    const unsigned char marker[] = {0x5A};
    ASSERT_EQ(writeport(marker, 1), 1);
    EXPECT_EQ(terminal.receive(1, kArrival, "/dev/ttyMSM0"), Bytes{0x5A});
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, Probe,
    ::testing::Values(ProbeCase{"the_tty", AtMsm0::the_tty, 0, {TAGWELL_OUTCOME_OPENED, 0}},
                      ProbeCase{"unopenable", AtMsm0::unopenable_node, -3, {TAGWELL_OUTCOME_NO_SUCH_TTY, ENXIO}},
                      ProbeCase{"folder", AtMsm0::a_folder, -3, {TAGWELL_OUTCOME_NO_SUCH_TTY, EISDIR}},
                      ProbeCase{"plain_file", AtMsm0::a_plain_file, -1, {TAGWELL_OUTCOME_OPEN_FAILED, ENOTTY}}),
    RowName());

TEST_F(OpenLink, OpeningAgainWhileOpenReturnsOneAndChangesNothing) {
    int tty = g_port;
    EXPECT_EQ(openportserial(nullptr, 13), 1);
    EXPECT_EQ(g_port, tty);
    // The rate passed to the second open is not applied; the line keeps the rate it was first
    // opened with.
    EXPECT_EQ(terminal.line_settings().c_cflag & CBAUD, static_cast<tcflag_t>(B115200));
}

// ---- power control -----------------------------------------------------------

TEST_F(Link, PoweronAndPoweroffSwitchLineBAndKeepTheDeviceOpen) {
    Terminal &terminal = make_terminal();
    EXPECT_EQ(poweroff(), -1) << "nothing open yet: returns setio";
    EXPECT_EQ(poweron(), 0);
    Held power(setio);
    EXPECT_EQ(poweron(), 0);
    EXPECT_TRUE(replaced(power, setio)) << "the replaced power-control descriptor leaked";
    EXPECT_EQ(poweroff(), 0);
    EXPECT_GE(setio, 0);
    EXPECT_EQ(arguments(terminal), (std::vector<long>{IO_B_ON, IO_B_ON, IO_B_OFF}));
}

TEST_F(Link, PoweronWithoutThePowerDeviceReturnsTheFailedDescriptor) {
    Layout layout;
    layout.msm_io_zel = Node::unopenable;
    make_terminal(layout);
    // openport falls back to scan under this same layout, but poweron does not. The failed open's
    // -1 stays in setio, and poweroff then returns it.
    EXPECT_EQ(poweron(), -1);
    EXPECT_EQ(poweroff(), -1);
}

TEST_F(Link, ResetPulsesAllThreeLinesForAboutThreeHundredMilliseconds) {
    Terminal &terminal = make_terminal();
    ASSERT_EQ(openport("/dev/ttyMSM0"), 0);
    int held = setio;
    OutputCapture log(STDERR_FILENO);
    EXPECT_EQ(Reset(), 0);
    EXPECT_EQ(scanner_log(log.text()), (std::vector<std::string>{"I reset"}));
    EXPECT_EQ(setio, held);
    EXPECT_EQ(arguments(terminal),
              (std::vector<long>{IO_C_ON, IO_A_OFF, IO_B_OFF, IO_C_OFF, IO_A_ON, IO_B_ON, IO_C_ON}));
    auto requests = terminal.power_requests();
    // Entry 0 is openport's own IO_C_ON, 1 to 3 are the lines going off and 4 to 6 the lines
    // coming on. From 3 to 4 is therefore the time during which all three lines are off.
    double pulse = ms_between(requests[3].when, requests[4].when);
    EXPECT_GE(pulse, 300.0);
    EXPECT_LT(pulse, scaled_ms(600));
}

TEST_F(Link, ResetWithoutThePowerDeviceWritesZeroThenOneToScan) {
    Layout layout;
    layout.msm_io_zel = Node::unopenable;
    Terminal &terminal = make_terminal(layout);
    auto start = tagwell::sim::Clock::now();
    EXPECT_EQ(Reset(), 0);
    EXPECT_GE(elapsed_ms(start), 300.0);
    EXPECT_EQ(terminal.scan_writes(), "01");
}

// ---- writeport ---------------------------------------------------------------

TEST_F(OpenLink, WriteportRecordsAWholeFrameSent) {
    const unsigned char frame[] = {0xA0, 0x03, 0x01, 0x77, 0xE5};
    ASSERT_EQ(writeport(frame, 5), 5);
    EXPECT_EQ(recorded(), (Recorded{TAGWELL_OUTCOME_SENT, 0}));
}

TEST_F(OpenLink, WriteportWritesAllBytes) {
    Bytes frame(50);
    // The product wraps at 256 (37 * 7 = 259 gives 3), but as 7 is odd, no value repeats within
    // 256 bytes. A lost, doubled or swapped byte therefore changes the comparison.
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i * 7);
    EXPECT_EQ(writeport(frame.data(), 50), 50);
    EXPECT_EQ(terminal.receive(50, kArrival), frame);
}

TEST_F(OpenLink, WriteportRefusesEmptyNegativeAndNullRequests) {
    const unsigned char frame[] = {0xA0};
    EXPECT_EQ(writeport(frame, 0), 0);
    EXPECT_EQ(writeport(frame, -1), 0);
    EXPECT_EQ(writeport(nullptr, 5), 0);
    EXPECT_TRUE(terminal.drain().empty());
}

TEST_F(Link, WriteportOnAClosedPortReturnsZero) {
    const unsigned char frame[] = {0xA0};
    EXPECT_EQ(writeport(frame, 1), 0);
    EXPECT_EQ(recorded(), (Recorded{TAGWELL_OUTCOME_NOT_OPEN, 0}));
}

TEST_F(Link, WriteportGivesUpOnALineThatFails) {
    FailingLine line(FailingLine::writes_fail);
    const unsigned char frame[] = {0xA0, 0x03};
    auto start = tagwell::sim::Clock::now();
    EXPECT_EQ(writeport(frame, 2), 0);
    EXPECT_LT(elapsed_ms(start), scaled_ms(50)) << "an error other than EINTR or EAGAIN is not retried";
    EXPECT_EQ(recorded(), (Recorded{TAGWELL_OUTCOME_LINE_FAILED, EBADF}));
}

TEST_F(Link, WriteportGivesUpInBoundedTimeOnALineThatNeverTakesMore) {
    FailingLine line(FailingLine::writes_never_taken);
    const unsigned char frame[16] = {};
    auto start = tagwell::sim::Clock::now();
    EXPECT_EQ(writeport(frame, 16), 0);
    EXPECT_LT(elapsed_ms(start), scaled_ms(5000));
    EXPECT_EQ(recorded(), (Recorded{TAGWELL_OUTCOME_LINE_FAILED, ETIMEDOUT}));
}

// ---- readbuf and the single reads ----------------------------------------------

TEST_F(OpenLink, ReadbufReturnsACompleteReplyAtOnce) {
    terminal.send(hex("A0 04 01 76 10 D5"));
    unsigned char reply[6];
    auto start = tagwell::sim::Clock::now();
    EXPECT_EQ(readbuf(reply, 6), 6);
    EXPECT_LT(elapsed_ms(start), scaled_ms(90)) << "a complete reply must not wait for a time-out";
    EXPECT_EQ(Bytes(reply, reply + 6), hex("A0 04 01 76 10 D5"));
}

TEST_F(OpenLink, ReadbufReturnsAShortReplyAfterFourEmptyReads) {
    terminal.send(hex("A0 04 01"));
    unsigned char reply[6];
    auto start = tagwell::sim::Clock::now();
    EXPECT_EQ(readbuf(reply, 6), 3);
    double waited = elapsed_ms(start);
    // The three bytes are taken first, then come four empty reads of about 100 ms each. The limit
    // sits somewhat below 400 ms to allow for timer granularity.
    EXPECT_GE(waited, 350.0);
    EXPECT_LT(waited, scaled_ms(900));
}

TEST_F(OpenLink, ReadbufReturnsZeroAfterSilence) {
    unsigned char reply[6];
    auto start = tagwell::sim::Clock::now();
    EXPECT_EQ(readbuf(reply, 6), 0);
    EXPECT_GE(elapsed_ms(start), 350.0);
}

namespace {
// Answers each request with its reply cut into pieces 60 ms apart.
struct PiecewiseModule : tagwell::sim::Module {
    std::vector<Bytes> pieces;
    std::vector<Bytes> on_receive(const Bytes &) override { return pieces; }
    // Shorter than the 100 ms an empty read lasts, so the next piece arrives while a read is still
    // waiting. Two gaps make about 120 ms for the 2 + 2 + 3 bytes.
    milliseconds chunk_gap() const override { return milliseconds(60); }
};
} // namespace

TEST_F(OpenLink, ReadbufAssemblesAReplyArrivingInPieces) {
    PiecewiseModule module;
    module.pieces = {hex("A0 05"), hex("01 72"), hex("01 02 E5")};
    terminal.attach(module);
    const unsigned char request[] = {0xA0, 0x03, 0x01, 0x72, 0xEA};
    ASSERT_EQ(writeport(request, 5), 5);
    unsigned char reply[7];
    auto start = tagwell::sim::Clock::now();
    EXPECT_EQ(readbuf(reply, 7), 7);
    EXPECT_LT(elapsed_ms(start), scaled_ms(350));
    EXPECT_EQ(Bytes(reply, reply + 7), hex("A0 05 01 72 01 02 E5"));
    // The module is a local of this test while the terminal belongs to the fixture and outlives
    // it, so it must be detached before it goes out of scope.
    terminal.detach();
}

TEST_F(OpenLink, ReadbufLeavesWhatFollowsTheAskedCount) {
    terminal.send(hex("01 02 03 04"));
    unsigned char reply[2];
    EXPECT_EQ(readbuf(reply, 2), 2);
    // The rest must stay queued for the next read; a readbuf that took more than it was asked for
    // would lose the start of the following reply.
    EXPECT_EQ(pending_input(), hex("03 04"));
}

TEST_F(OpenLink, ReadsRefuseSizesThatAreNotPositive) {
    terminal.send(hex("01 02"));
    unsigned char reply[2];
    EXPECT_EQ(readbuf(reply, 0), 0);
    EXPECT_EQ(readbuf(reply, -5), 0);
    EXPECT_EQ(readbuf(nullptr, 2), 0);
    EXPECT_EQ(readportserial(reply, -1), 0);
    EXPECT_EQ(readport(nullptr, 2), 0);
    // Both bytes are still waiting, so the refused calls returned before touching the line rather
    // than reading and dropping input.
    EXPECT_EQ(pending_input(), hex("01 02"));
}

TEST_F(Link, ReadsOnAClosedPortReturnZeroAtOnce) {
    unsigned char reply[6];
    auto start = tagwell::sim::Clock::now();
    EXPECT_EQ(readbuf(reply, 6), 0);
    EXPECT_EQ(readbufauto(reply, 6), 0);
    EXPECT_EQ(readportserial(reply, 6), 0);
    EXPECT_EQ(readport(reply, 6), 0);
    // Half of one 100 ms idle wait for all four calls together, before scaling, so none of them
    // may wait for input on a closed port.
    EXPECT_LT(elapsed_ms(start), scaled_ms(50));
}

TEST_F(Link, ReadbufCountsAFailingReadAsAnEmptyOne) {
    FailingLine line(FailingLine::reads_fail);
    unsigned char reply[6] = {};
    auto start = tagwell::sim::Clock::now();
    // A failing read returns at once instead of waiting, so the allowed empty reads are used up in
    // almost no time. If failures were not counted, this loop would have nothing to end it.
    EXPECT_EQ(readbuf(reply, 6), 0);
    EXPECT_LT(elapsed_ms(start), scaled_ms(50));
}

TEST_F(OpenLink, ReadbufautoLogsAndPrintsEachByte) {
    terminal.send(hex("A0 04 0f"));
    unsigned char reply[6];
    OutputCapture out(STDOUT_FILENO);
    OutputCapture log(STDERR_FILENO);
    EXPECT_EQ(readbufauto(reply, 6), 3);
    // Each byte is printed as a dash and two lower-case hex digits with the leading zero kept, so
    // 0x0F comes out as -0f. The bytes go to stdout, while the log entry is captured from stderr.
    EXPECT_EQ(out.text(), "-a0-04-0f");
    EXPECT_EQ(scanner_log(log.text()), (std::vector<std::string>{"E readbufauto"}));
}

TEST_F(OpenLink, ReadbufautoPrintsNothingWhenNothingCame) {
    unsigned char reply[6];
    OutputCapture out(STDOUT_FILENO);
    EXPECT_EQ(readbufauto(reply, 6), 0);
    EXPECT_EQ(out.text(), "");
}

TEST_F(OpenLink, ReadportserialReturnsWhatIsThereInOneRead) {
    terminal.send(hex("BB 01 28"));
    // The library has written nothing, so there is nothing to drain; the 20 ms spent here give the
    // sent bytes time to arrive. A single read does not collect pieces as readbuf does, and could
    // otherwise return too few.
    ASSERT_EQ(terminal.drain(milliseconds(20)).size(), 0u);
    unsigned char reply[8];
    auto start = tagwell::sim::Clock::now();
    int got = readportserial(reply, 2);
    EXPECT_EQ(got, 2);
    EXPECT_LT(elapsed_ms(start), scaled_ms(90));
    EXPECT_EQ(readport(reply + 2, 8), 1);
    EXPECT_EQ(Bytes(reply, reply + 3), hex("BB 01 28"));
    start = tagwell::sim::Clock::now();
    EXPECT_EQ(readportserial(reply, 8), 0);
    EXPECT_GE(elapsed_ms(start), 80.0) << "an empty read waits the line's 100 ms";
}

// ---- Cleantemp -----------------------------------------------------------------

TEST_F(OpenLink, CleantempDiscardsQueuedInput) {
    terminal.send(hex("01 02 03 04"));
    unsigned char first[1];
    // Without this read, Cleantemp could run on a queue that is still empty, and the bytes would
    // arrive after it and be found as pending.
    ASSERT_EQ(readportserial(first, 1), 1); // the bytes have arrived
    EXPECT_EQ(Cleantemp(), 0);
    EXPECT_TRUE(pending_input().empty());
}

// A closed port gives -1 here, whereas the read and write calls answer it with 0.
TEST_F(Link, CleantempOnAClosedPortReturnsMinusOne) { EXPECT_EQ(Cleantemp(), -1); }
