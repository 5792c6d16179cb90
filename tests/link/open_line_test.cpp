// A line on any tty (tagwell_open_line) and what answers on it
// (tagwell_detect), on a testbed laid out as a plain Linux machine: a
// USB-serial tty, and the terminal's devices there but not opening.
#include <gtest/gtest.h>

#include <tagwell/line.h>
#include <tagwell/link.h>
#include <tagwell/outcome.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include "sim/modules/magic_module.h"
#include "sim/modules/reader_module.h"
#include "tests/support/rows.h"
#include "tests/support/support.h"

using namespace tagwell::testing;
using tagwell::sim::Layout;
using tagwell::sim::Node;
using tagwell::sim::Terminal;

namespace {

using tagwell::testing::operator<<;

constexpr const char *kTty = "/dev/ttyUSB0";

// A plain machine: the module's tty, and the terminal's devices as nodes that
// do not open. power: the terminal's power devices as on the terminal.
Layout machine(bool power) {
    Layout layout;
    layout.tty_msm0 = layout.tty_mt1 = layout.tty_s4 = Node::unopenable;
    if (!power) layout.msm_io_zel = layout.scan = Node::unopenable;
    layout.extra_ttys = {kTty};
    return layout;
}

tagwell_outcome last_outcome() {
    tagwell_outcome outcome{};
    tagwell_last_outcome(&outcome);
    return outcome;
}

// The line's own descriptor of the tty, as a second process's open would take it.
bool lockable_elsewhere(const char *path) {
    const int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return free;
}

using OpenLine = TerminalTest;

struct RateCase {
    const char *name;
    int rate;
    speed_t code;
};

class OpenLineRate : public TerminalTest, public ::testing::WithParamInterface<RateCase> {};

// Whether this platform's termios keeps the rate code: an emulator's
// termios (qemu's user mode) knows only the rates of its own table.
bool platform_keeps(speed_t code) {
    const int pty = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty < 0) return true;
    termios settings{};
    bool kept = tcgetattr(pty, &settings) == 0 && cfsetospeed(&settings, code) == 0 &&
                cfsetispeed(&settings, code) == 0 && tcsetattr(pty, TCSANOW, &settings) == 0;
    termios back{};
    kept = kept && tcgetattr(pty, &back) == 0 && cfgetospeed(&back) == code;
    close(pty);
    return kept;
}

TEST_P(OpenLineRate, SetsTheTtyRawEightBitsAtTheRateWithoutTouchingPower) {
    if (!platform_keeps(GetParam().code)) GTEST_SKIP() << "this platform's termios does not keep the rate";
    Terminal &terminal = make_terminal(machine(true));
    ASSERT_EQ(tagwell_open_line(kTty, GetParam().rate, 0), TAGWELL_LINE_OPENED);
    EXPECT_EQ(last_outcome().kind, TAGWELL_OUTCOME_OPENED);
    const termios settings = terminal.line_settings(kTty);
    EXPECT_EQ(cfgetospeed(&settings), GetParam().code);
    EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(settings.c_cflag & (PARENB | CSTOPB), 0u);
    EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(settings.c_iflag & (IXON | ICRNL), 0u);
    EXPECT_EQ(settings.c_oflag & OPOST, 0u);
    EXPECT_FALSE(lockable_elsewhere(kTty)) << "the line is claimed";
    EXPECT_EQ(fcntl(g_port, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    EXPECT_NE(fcntl(g_port, F_GETFL) & O_NONBLOCK, 0);

    const std::string bytes = "\xA0\x03\xFF\x72\xEC";
    EXPECT_EQ(writeport(reinterpret_cast<const unsigned char *>(bytes.data()), 5), 5);
    EXPECT_EQ(terminal.receive(5, scaled(milliseconds(1000)), kTty).size(), 5u);
    EXPECT_EQ(tagwell_open_line(kTty, GetParam().rate, 0), TAGWELL_LINE_ALREADY_OPEN);
    EXPECT_EQ(closeport(), 0);
    EXPECT_EQ(g_port, -1);
    EXPECT_TRUE(lockable_elsewhere(kTty)) << "closeport let the line go";
    EXPECT_TRUE(terminal.power_requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Rates, OpenLineRate,
                         ::testing::Values(RateCase{"at9600", 9600, B9600}, RateCase{"at19200", 19200, B19200},
                                           RateCase{"at57600", 57600, B57600}, RateCase{"at115200", 115200, B115200},
                                           RateCase{"at230400", 230400, B230400},
                                           RateCase{"at921600", 921600, B921600}),
                         RowName());

TEST_F(OpenLine, WithPowerControlSwitchesLineCOnBeforeAndOffAtCloseport) {
    Terminal &terminal = make_terminal(machine(true));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(tagwell_open_line(kTty, 57600, TAGWELL_LINE_POWER_CONTROL), TAGWELL_LINE_OPENED);
    EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(500)) << "the module's power-up";
    ASSERT_EQ(terminal.power_requests().size(), 1u);
    EXPECT_EQ(terminal.power_requests()[0].argument, IO_C_ON);
    EXPECT_GT(setio, 0);
    EXPECT_EQ(closeport(), 0);
    ASSERT_TRUE(terminal.wait_for_power_requests(2, scaled(milliseconds(1000))));
    EXPECT_EQ(terminal.power_requests()[1].argument, IO_C_OFF);
    EXPECT_EQ(setio, -1);
    EXPECT_EQ(g_port, -1);
}

TEST_F(OpenLine, ClosesserialClosesTheLineToo) {
    make_terminal(machine(false));
    ASSERT_EQ(tagwell_open_line(kTty, 9600, 0), TAGWELL_LINE_OPENED);
    EXPECT_EQ(closeserial(), 0);
    EXPECT_EQ(g_port, -1);
    EXPECT_TRUE(lockable_elsewhere(kTty));
}

// A temporary folder for paths that are no device at all.
struct Scratch {
    Scratch() {
        char pattern[] = "/tmp/tagwell-open-line-XXXXXX";
        const char *made = mkdtemp(pattern);
        folder = made != nullptr ? made : "";
    }
    ~Scratch() {
        unlink((folder + "/file").c_str());
        rmdir(folder.c_str());
    }
    std::string folder;
};

TEST_F(OpenLine, RefusalsSayWhyAndLeaveNothingOpenOrPowered) {
    Terminal &terminal = make_terminal(machine(true));
    Scratch scratch;
    ASSERT_FALSE(scratch.folder.empty());
    const std::string missing = scratch.folder + "/ttyGone";
    const std::string file = scratch.folder + "/file";
    std::FILE *made = std::fopen(file.c_str(), "we");
    ASSERT_NE(made, nullptr);
    std::fclose(made);

    const int busy = open(kTty, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(busy, 0);
    ASSERT_EQ(flock(busy, LOCK_EX | LOCK_NB), 0);

    const struct {
        const char *name;
        const char *path;
        int rate;
        int flags;
        int result;
        int kind;
    } rows[] = {
        {"no such file", missing.c_str(), 115200, TAGWELL_LINE_POWER_CONTROL, TAGWELL_LINE_NOT_OPENED,
         TAGWELL_OUTCOME_NO_SUCH_TTY},
        {"a node that does not open", "/dev/ttyMT1", 115200, 0, TAGWELL_LINE_NOT_OPENED, TAGWELL_OUTCOME_NO_SUCH_TTY},
        {"held by another owner", kTty, 115200, TAGWELL_LINE_POWER_CONTROL, TAGWELL_LINE_NOT_OPENED,
         TAGWELL_OUTCOME_LINE_BUSY},
        {"not a tty", file.c_str(), 115200, TAGWELL_LINE_POWER_CONTROL, TAGWELL_LINE_SETTINGS_UNREAD,
         TAGWELL_OUTCOME_OPEN_FAILED},
        {"a rate termios lacks", kTty, 1234, 0, TAGWELL_LINE_BAD_REQUEST, TAGWELL_OUTCOME_BAD_ARGUMENT},
        {"no rate", kTty, 0, 0, TAGWELL_LINE_BAD_REQUEST, TAGWELL_OUTCOME_BAD_ARGUMENT},
        {"an unknown flag", kTty, 115200, 2, TAGWELL_LINE_BAD_REQUEST, TAGWELL_OUTCOME_BAD_ARGUMENT},
        {"no path", nullptr, 115200, 0, TAGWELL_LINE_BAD_REQUEST, TAGWELL_OUTCOME_BAD_ARGUMENT},
        {"an empty path", "", 115200, 0, TAGWELL_LINE_BAD_REQUEST, TAGWELL_OUTCOME_BAD_ARGUMENT},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(tagwell_open_line(row.path, row.rate, row.flags), row.result) << row.name;
        EXPECT_EQ(last_outcome().kind, row.kind) << row.name;
        EXPECT_EQ(g_port, -1) << row.name;
    }
    // Only the tty that is no tty got as far as the power control, and gave it back.
    const std::vector<tagwell::sim::PowerRequest> requests = terminal.power_requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].argument, IO_C_ON);
    EXPECT_EQ(requests[1].argument, IO_C_OFF);
    EXPECT_TRUE(terminal.drain(milliseconds(50), kTty).empty());
    close(busy);
}

TEST_F(OpenLine, PowerControlAskedWhereThereIsNoneClosesTheTtyAgain) {
    make_terminal(machine(false));
    EXPECT_EQ(tagwell_open_line(kTty, 115200, TAGWELL_LINE_POWER_CONTROL), TAGWELL_LINE_NO_POWER_CONTROL);
    EXPECT_EQ(last_outcome().kind, TAGWELL_OUTCOME_NO_POWER_CONTROL);
    EXPECT_EQ(g_port, -1);
    EXPECT_TRUE(lockable_elsewhere(kTty));
    EXPECT_EQ(tagwell_open_line(kTty, 115200, 0), TAGWELL_LINE_OPENED) << "without it the line opens";
}

TEST_F(OpenLine, APermissionRefusalIsNamed) {
    if (geteuid() == 0) GTEST_SKIP() << "root opens a file whatever its mode";
    make_terminal(machine(false));
    Scratch scratch;
    const std::string file = scratch.folder + "/file";
    const int fd = open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(tagwell_open_line(file.c_str(), 115200, 0), TAGWELL_LINE_NOT_OPENED);
    EXPECT_EQ(last_outcome().kind, TAGWELL_OUTCOME_PERMISSION_DENIED);
}

// ---- tagwell_detect ----

TEST_F(OpenLine, DetectNamesTheFamilyThatAnswersAndClosesTheLineAgain) {
    Terminal &terminal = make_terminal(machine(true));
    {
        tagwell::sim::ReaderModule reader;
        terminal.attach(reader, kTty);
        EXPECT_EQ(tagwell_detect(kTty, 115200), TAGWELL_DETECT_READER);
        EXPECT_EQ(last_outcome().kind, TAGWELL_OUTCOME_ANSWERED);
        EXPECT_EQ(g_port, -1);
        terminal.detach();
    }
    {
        tagwell::sim::MagicModule magic;
        terminal.attach(magic, kTty);
        EXPECT_EQ(tagwell_detect(kTty, 9600), TAGWELL_DETECT_MAGIC);
        EXPECT_EQ(last_outcome().kind, TAGWELL_OUTCOME_ANSWERED);
        EXPECT_EQ(g_port, -1);
        terminal.detach();
    }
    EXPECT_TRUE(terminal.power_requests().empty()) << "detection touches no power device";
    EXPECT_TRUE(lockable_elsewhere(kTty));
}

TEST_F(OpenLine, DetectWithNothingAnsweringSaysSoAndAnOpenLineIsBusy) {
    Terminal &terminal = make_terminal(machine(false));
    EXPECT_EQ(tagwell_detect(kTty, 115200), TAGWELL_DETECT_NONE);
    EXPECT_EQ(last_outcome().kind, TAGWELL_OUTCOME_NO_ANSWER);
    EXPECT_EQ(g_port, -1);
    // Both questions went out, and nothing that changes a module.
    const tagwell::sim::Bytes sent = terminal.drain(milliseconds(50), kTty);
    EXPECT_EQ(sent, (tagwell::sim::Bytes{0xA0, 0x03, 0xFF, 0x72, 0xEC, 0xBB, 0x00, 0xB7, 0x00, 0x00, 0xB7, 0x7E}));

    EXPECT_EQ(tagwell_detect("/dev/ttyS4", 115200), TAGWELL_LINE_NOT_OPENED);
    EXPECT_EQ(last_outcome().kind, TAGWELL_OUTCOME_NO_SUCH_TTY);
    ASSERT_EQ(tagwell_open_line(kTty, 115200, 0), TAGWELL_LINE_OPENED);
    EXPECT_EQ(tagwell_detect(kTty, 115200), TAGWELL_LINE_NOT_OPENED);
    EXPECT_EQ(last_outcome().kind, TAGWELL_OUTCOME_LINE_BUSY);
    EXPECT_GT(g_port, 0) << "the open line is left as it was";
}

} // namespace
