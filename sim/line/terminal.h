// The simulated terminal: a umockdev testbed holding the terminal's serial
// ttys and its two power-control devices, with the module's end of each tty.
//
// A test (or the demo) builds one Terminal per process; while it lives, the
// library's open() of "/dev/ttyMSM0", "/dev/msm_io_zel" and the rest lands in
// the testbed, never on the machine's own devices. The process must run under
// umockdev-wrapper; the constructor aborts with a message otherwise.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <termios.h>

namespace tagwell::sim {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How a device path stands in the testbed. Every path the library may probe
// is always in the testbed, so that nothing falls through to a real device;
// an unopenable one exists but open() on it fails (ENXIO).
enum class Node { present, unopenable };

struct Layout {
    Node tty_msm0 = Node::present;   // "/dev/ttyMSM0"
    Node tty_mt1 = Node::present;    // "/dev/ttyMT1"
    Node tty_s4 = Node::present;     // "/dev/ttyS4"
    Node msm_io_zel = Node::present; // power control, ioctl emulated
    Node scan = Node::present;       // fallback power control, writes recorded
    // Further ttys, e.g. "/dev/ttyMSM2", added as present ptys.
    std::vector<std::string> extra_ttys = {};
};

// One ioctl received by "/dev/msm_io_zel".
struct PowerRequest {
    unsigned long request; // 1 (IO_SET) for the power commands
    long argument;         // the line and level: 9 for line C on, and so on
    Clock::time_point when;
};

// Bytes a module writes back, after waiting delay.
struct Chunk {
    Bytes bytes;
    milliseconds delay{0};
};

// A module emulator: it is fed every byte the library writes to its tty and
// answers with the bytes the module writes back. Answers may come in pieces.
// A module overrides on_receive (chunks chunk_gap() apart) or, for a delay
// per chunk, on_receive_timed.
class Module {
public:
    virtual ~Module() = default;
    // Called on the terminal's peer thread with the bytes that arrived since
    // the last call. Returns the chunks to write back, in order; the terminal
    // writes them with chunk_gap() between them.
    virtual std::vector<Bytes> on_receive(const Bytes & /*received*/) { return {}; }
    virtual milliseconds chunk_gap() const { return milliseconds(0); }
    // The same with a delay of its own before each chunk; the terminal calls
    // this one, which by default spaces on_receive's chunks chunk_gap() apart.
    virtual std::vector<Chunk> on_receive_timed(const Bytes &received);
    // Called on the peer thread about every 5 ms, input or not, for what a
    // module writes of its own accord (a running inventory's notifications).
    virtual std::vector<Chunk> on_tick() { return {}; }
    // Called on the peer thread once a chunk has gone out: whole, or with
    // bytes lost on a full line (Terminal::overrun_when_full);
    // bytes: how many of the chunk's bytes crossed, all of them when whole.
    virtual void crossed(const Chunk & /*chunk*/, std::size_t /*bytes*/) {}
};

// What crosses a tty's line, seen from the module's end: every chunk the
// module's side read from the library and wrote to it, as it moved. Called
// on the terminal's peer thread.
class LineTap {
public:
    virtual ~LineTap() = default;
    virtual void from_library(const std::uint8_t *bytes, std::size_t count) = 0;
    virtual void to_library(const std::uint8_t *bytes, std::size_t count) = 0;
};

class Terminal {
public:
    explicit Terminal(Layout layout = {});
    ~Terminal();
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;

    // The module's end (pty master) of a tty of the testbed.
    int master(const std::string &tty = "/dev/ttyMSM0") const;
    // The line settings the library gave the tty, as the master sees them.
    termios line_settings(const std::string &tty = "/dev/ttyMSM0") const;

    // Module side of a tty, for tests that play the module by hand.
    // Waits until count bytes have arrived or the deadline passes; returns
    // what arrived.
    Bytes receive(std::size_t count, milliseconds deadline, const std::string &tty = "/dev/ttyMSM0") const;
    // Returns whatever arrives until the line stays quiet for the given time.
    Bytes drain(milliseconds quiet = milliseconds(50), const std::string &tty = "/dev/ttyMSM0") const;
    void send(const Bytes &bytes, const std::string &tty = "/dev/ttyMSM0") const;

    // Runs module on a peer thread of its own, on the given tty, until
    // detach() or the terminal's end. One module at a time. The module's
    // writes never block the peer thread: while the line is full it waits,
    // and detach() ends the wait (the rest of the answer is lost, as on a
    // line whose module is switched off).
    void attach(Module &module, const std::string &tty = "/dev/ttyMSM0");
    void detach();
    // Shows every chunk the next attach()'s peer thread moves to tap
    // (nullptr: none). tap must outlive the attachment.
    void tap(LineTap *tap);
    // Waits until the attached module has read every byte the library wrote
    // (a library may end while its last bytes are still in the line), or the
    // deadline; true when it has. A detach() then lets it finish the last.
    bool wait_until_taken(milliseconds deadline, const std::string &tty = "/dev/ttyMSM0") const;

    // Faults of the line itself, as the library's end of the tty sees them.
    //
    // The module's end closes: the library's descriptor is hung up (reads
    // bring nothing at once, writes and flushes fail with EIO). The tty's
    // path stays in the testbed.
    void hang_up(const std::string &tty = "/dev/ttyMSM0");
    // The tty disappears, as a serial adapter that is unplugged: hung up as
    // above, gone from the testbed's devices, and its path no longer opens.
    void remove_tty(const std::string &tty = "/dev/ttyMSM0");
    // Writes garbage over and over, gap apart, from a thread of its own, until
    // stop_flood() or the terminal's end; never blocks on a full line.
    void flood(const Bytes &garbage, milliseconds gap, const std::string &tty = "/dev/ttyMSM0");
    void stop_flood();

    // Line-paced: the peer thread moves bytes at the pace of a real UART at
    // the tty's current rate (10 bit times a byte, from the termios the
    // library set, read again for every chunk): a module's answer reaches the
    // library a byte at a time, and what the library writes reaches the module
    // once its bytes would have crossed the line. The deadlines are absolute,
    // so that jitter does not add up. Off by default (bytes move at once);
    // takes effect at the next attach().
    void line_paced(bool on);
    // Module bytes that find the line full are lost, as a UART's receiver
    // overruns when nobody reads it in time, instead of waiting for room.
    // Off by default; takes effect at the next attach().
    void overrun_when_full(bool on);
    // Module bytes lost so far on a full line.
    std::size_t lost_bytes() const;
    // Opens the tty's library end for the terminal itself (close-on-exec, so
    // no program it runs has it), so that what the module wrote stays in the
    // line's input queue until someone reads it, whoever closed the tty.
    void keep_own_end(const std::string &tty = "/dev/ttyMSM0");
    // Reads what is still queued unread at the library's end, through the
    // terminal's own end, and returns the count: once the program has ended
    // and the module is detached, the bytes the program never read. 0
    // without keep_own_end().
    std::size_t take_unread(const std::string &tty = "/dev/ttyMSM0");
    // When the peer thread last wrote module bytes to the line (the clock's
    // epoch before the first write), for measuring what follows the last byte.
    Clock::time_point last_write() const;

    // Every ioctl "/dev/msm_io_zel" has received, in order.
    std::vector<PowerRequest> power_requests() const;
    // Waits until at least count requests are recorded, or the deadline.
    bool wait_for_power_requests(std::size_t count, milliseconds deadline) const;
    // Everything written to "/dev/scan" that has arrived within quiet.
    std::string scan_writes(milliseconds quiet = milliseconds(50)) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace tagwell::sim
