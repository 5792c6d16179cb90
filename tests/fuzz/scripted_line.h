// A scripted module on a line that exists only in the binaries that link
// this (the fuzz targets, and the tests on its virtual clock). They link the
// library's own sources with -Wl,--wrap for the system
// calls the link makes (open, close, read, write, poll, fcntl, ioctl, the
// termios calls, clock_nanosleep): on the line's descriptor they are served
// from the fuzz input, on every other descriptor they go to the system. The
// library's code runs unchanged; it only meets a module that answers at once.
//
// The input's script, one byte an event, each read taking the next event:
//   0x00-0xBF  a piece of (byte % 64) + 1 module bytes, which follow in the
//              input; a read takes as many as it asks for, the rest waits
//              for the next read, as in a tty's input queue
//   0xC0-0xEF  silence: the read gives nothing (the line's idle time ran out)
//   0xF0-0xF7  the read is interrupted by a signal (EINTR)
//   0xF8-0xFB  the read would block (EAGAIN)
//   0xFC-0xFF  the read fails (EIO)
// Once the script is over the module is silent. Writes follow their own
// script, one byte a write call:
//   0x00-0xEF  the line takes at most (byte % 64) + 1 bytes
//   0xF0-0xFC  the line takes nothing for now (0)
//   0xFD       EAGAIN, 0xFE EINTR, 0xFF EIO
// and take everything once it is over. Waits (poll, clock_nanosleep on the
// library's behalf) return at once, and time passes on the line's own clock
// only: CLOCK_MONOTONIC as the library's pauses read it (clock_gettime and
// clock_nanosleep are wrapped too) moves on by each pause, and by the
// line's idle time (100 ms, the tty's VTIME) on every read that meets
// silence. A test of logic that only needs time to pass runs in
// microseconds on it, and its times are exact.
//
// The timed form (timed_script) is the line as the library opens it, an
// O_NONBLOCK tty, with what happens on it given as events on the line's
// clock. A read returns what has arrived by now (at most what it asks for)
// or fails with EAGAIN at once; poll returns 1 at once when something is
// there, otherwise it moves the clock on to the next event that makes the
// line ready (returning 1), or by its whole timeout (returning 0). Only poll
// and the library's pauses move the clock, and reads once slow_reads says so.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzzline {

// The descriptor the library holds as g_port while a target runs.
constexpr int kLineFd = 987;

struct LineSetup {
    bool ttys_missing = false;    // every tty open fails
    bool settings_fail = false;   // tcgetattr fails
    bool configure_fails = false; // tcsetattr fails
};

// Starts a call: the module's bytes and the line's behaviour for it.
void script(const std::uint8_t *reads, std::size_t read_size, const std::uint8_t *writes, std::size_t write_size,
            LineSetup setup = {});

// One event of a timed script, at_ns after the script starts.
struct TimedEvent {
    enum Kind : std::uint8_t {
        arrive,     // size module bytes arrive (copied when scripted)
        signal,     // a signal: the next poll or read fails with EINTR; a
                    // poll asleep at the time returns then
        read_fails, // the next read fails (EIO); poll finds the line ready
        hang_up,    // from now on poll reports POLLHUP, and a read with
                    // nothing left returns 0
        wakes_late, // the next poll that waits out its timeout returns
                    // late_ns after it (the thread ran late); what arrives
                    // meanwhile is there when it returns
        slow_reads, // from now on every read takes late_ns of the line's
                    // clock (a library slower than what the module sends)
    };
    long long at_ns;
    Kind kind;
    const std::uint8_t *bytes = nullptr;
    std::size_t size = 0;
    long long late_ns = 0;
};

// Starts a timed script; the events in the order of their times (events at
// one time happen in the order given). Writes take everything. A script()
// goes back to the byte-event form.
void timed_script(const TimedEvent *events, std::size_t count);
// Module bytes that have arrived and were not read yet, in the timed form.
int unread();

// Splits the tail of an input as the targets share it: one byte giving the
// length of the write script, the write script, then the read script.
void script_from(const std::uint8_t *tail, std::size_t size, LineSetup setup = {});

// What the module sent that the library took, in order, during this script.
const unsigned char *delivered();
int delivered_count();
// What the library wrote to the line during this script (the first 64 KB).
const unsigned char *written();
int written_count();
// Read and write calls made on the line during this script.
int reads();
// Times the library slept or waited on the timed line during this script:
// a poll that found nothing ready and had a timeout, or a pause; each is a
// wake of the calling thread on a real line.
int waits();
int writes();
// Read calls made after the first write call of this script.
int reads_after_write();
// Module bytes still queued (in the current piece and the pieces after it;
// in the timed form, arrived and still to arrive).
bool bytes_left();
// Whether the line's descriptor is open in the library's eyes.
bool line_open();
// The line as a port that an earlier Open left open (g_port is the caller's
// to set), and closed again between inputs.
void open_line();
void close_line();
// The rate bits of the last settings written, 0 before any.
unsigned rate();

// The line's clock in nanoseconds. It never goes back; a script does not
// reset it.
long long now_ns();
// The line's idle time, which a read that meets silence costs.
constexpr long long kIdleNs = 100'000'000;

// Aborts, so that the fuzzer records the input, when holds is false.
void check(bool holds, const char *what);

} // namespace fuzzline
