// What the tests share: timing bounds, output capture, and frame helpers.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/line/fault.h"
#include "sim/line/frames.h"
#include "sim/line/terminal.h"

namespace tagwell::testing {

using sim::Bytes;
using sim::Clock;
using sim::Family;
using sim::Fault;
using std::chrono::milliseconds;
// The simulated modules' frame builders.
using sim::concat;
using sim::magic_frame;
using sim::magic_reply;
using sim::reader_frame;

// Stretches timing bounds on slow machines: TAGWELL_TIME_SCALE=3 triples them.
double time_scale();
milliseconds scaled(milliseconds bound);

// Milliseconds elapsed since start.
double elapsed_ms(sim::Clock::time_point start);
double ms_between(sim::Clock::time_point from, sim::Clock::time_point to);
// A scaled bound as a number, for comparisons with elapsed_ms().
double scaled_ms(long bound_ms);

// Captures what is written to a descriptor (STDOUT_FILENO for the printf
// traces, STDERR_FILENO for the log lines, which liblog prints there on Linux)
// from construction until text() or destruction. Stdio buffers are flushed.
class OutputCapture {
public:
    explicit OutputCapture(int fd);
    ~OutputCapture();
    OutputCapture(const OutputCapture &) = delete;
    OutputCapture &operator=(const OutputCapture &) = delete;
    // Ends the capture (once) and returns what was written.
    std::string text();

private:
    int fd_;
    int saved_;
    int file_;
    bool done_ = false;
    std::string text_;
};

// The log lines of a captured stderr text that carry the "ScannerJNI" tag,
// each reduced to its level letter and message: "E readbufauto".
std::vector<std::string> scanner_log(const std::string &captured);

// A test with a simulated terminal of its own, made by make_terminal().
// TearDown closes the library's descriptors before the testbed goes, so that
// no request reaches a device that is no longer emulated.
class TerminalTest : public ::testing::Test {
protected:
    sim::Terminal &make_terminal(sim::Layout layout = {});
    void TearDown() override;

private:
    std::unique_ptr<sim::Terminal> terminal_;
};

// A line opened on a fresh terminal, the family's way: the reader family with
// openport("/dev/ttyMSM0"), which powers the module and waits 500 ms, the
// Magic family with openportserial at 115200 baud, which finds
// "/dev/ttyMSM0" first. SerialLine opens the Magic way whatever the family,
// for tests of what crosses the line that need no power control. SetUp fails
// the test when the line does not open; TearDown stops the module and closes
// the line. A module given to attach() must outlive the test body (a member
// of the fixture serves).
class OpenLine : public TerminalTest {
protected:
    enum class Opening { openport, openportserial };
    explicit OpenLine(sim::Family family)
        : OpenLine(family == sim::Family::reader ? Opening::openport : Opening::openportserial) {}
    explicit OpenLine(Opening opening) : opening_(opening), terminal(make_terminal()) {}
    void SetUp() override;
    void TearDown() override;

    void attach(sim::Module &module) { terminal.attach(module); }

private:
    Opening opening_;

protected:
    // The terminal of the test, until TearDown.
    sim::Terminal &terminal;
};

class ReaderLine : public OpenLine {
protected:
    ReaderLine() : OpenLine(sim::Family::reader) {}
};

class MagicLine : public OpenLine {
protected:
    MagicLine() : OpenLine(sim::Family::magic) {}
};

class SerialLine : public OpenLine {
protected:
    SerialLine() : OpenLine(Opening::openportserial) {}
};

// A line that fails: while it lives, g_port is one end of a pipe, so that
// reads (on the write end) or writes (on the read end) fail at once with
// EBADF. A full non-blocking write end makes every write answer EAGAIN.
// g_port is given back on destruction.
class FailingLine {
public:
    enum Fault { reads_fail, writes_fail, writes_never_taken };
    explicit FailingLine(Fault fault);
    ~FailingLine();
    FailingLine(const FailingLine &) = delete;
    FailingLine &operator=(const FailingLine &) = delete;

private:
    int ends_[2];
    int saved_port_;
};

// The bytes still waiting in the library's tty, as its next reads see them
// (collected with readbuf, so this returns after the line goes quiet).
Bytes pending_input();

// Splits the family's frames off the front of a stream into frames; false
// when bytes are left that are no whole frame.
bool split_frames(sim::Family family, const Bytes &stream, std::vector<Bytes> &frames);

// "A0 03 01 72 EA" -> bytes, and back.
Bytes hex(const std::string &text);
std::string to_hex(const Bytes &bytes);

} // namespace tagwell::testing
