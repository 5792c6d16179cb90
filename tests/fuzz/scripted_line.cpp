#include "tests/fuzz/scripted_line.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>

namespace fuzzline {

namespace {

constexpr int kLogSize = 1 << 16;
// Reads and writes a call may make beyond one per scripted event: the reader
// family gives up after four silent reads, the Magic collection after twenty,
// the firmware load's tries after a few hundred.
constexpr int kIdleCalls = 4096;

struct Line {
    const std::uint8_t *reads = nullptr;
    std::size_t read_size = 0;
    std::size_t read_at = 0;
    const std::uint8_t *piece = nullptr;
    std::size_t piece_left = 0;
    int read_events = 0;

    const std::uint8_t *writes = nullptr;
    std::size_t write_size = 0;
    std::size_t write_at = 0;

    LineSetup setup;
    bool open = false;
    unsigned rate = 0;
    // VMIN and VTIME as last set: a silent read models a read that waited
    // out VTIME, as the library sets the line.
    cc_t read_minimum = 0;
    cc_t read_time = 1;

    unsigned char delivered[kLogSize];
    int delivered_count = 0;
    unsigned char written[kLogSize];
    int written_count = 0;
    int read_calls = 0;
    int reads_after_write = 0;
    int write_calls = 0;
    int waits = 0;
};

Line line;

// Starts at one second, so that no time the library computes is near 0.
long long g_now_ns = 1'000'000'000;

void silence_passes() { g_now_ns += kIdleNs; }

void log_into(unsigned char *log, int &count, const void *bytes, std::size_t n) {
    const std::size_t room = static_cast<std::size_t>(kLogSize - count);
    const std::size_t kept = n < room ? n : room;
    std::memcpy(log + count, bytes, kept);
    count += static_cast<int>(kept);
}

bool is_tty(const char *path) {
    return std::strcmp(path, "/dev/ttyMSM0") == 0 || std::strcmp(path, "/dev/ttyMT1") == 0 ||
           std::strcmp(path, "/dev/ttyS4") == 0;
}

int fail(int error) {
    errno = error;
    return -1;
}

// One read on the line: the rest of the current piece, or the next event.
long read_line(void *destination, std::size_t size) {
    if (!line.open) return fail(EBADF);
    ++line.read_calls;
    if (line.write_calls > 0) ++line.reads_after_write;
    check(line.read_calls <= line.read_events + kIdleCalls, "the library keeps reading a line that gives nothing");
    while (line.piece_left == 0) {
        if (line.read_at >= line.read_size) {
            silence_passes();
            return 0;
        }
        const std::uint8_t event = line.reads[line.read_at++];
        ++line.read_events;
        if (event < 0xC0) {
            const std::size_t wanted = (event % 64u) + 1u;
            const std::size_t there = line.read_size - line.read_at;
            line.piece = line.reads + line.read_at;
            line.piece_left = wanted < there ? wanted : there;
            line.read_at += line.piece_left;
            if (line.piece_left == 0) return 0;
            break;
        }
        if (event < 0xF0) {
            silence_passes();
            return 0;
        }
        if (event < 0xF8) return fail(EINTR);
        if (event < 0xFC) return fail(EAGAIN);
        return fail(EIO);
    }
    const std::size_t n = size < line.piece_left ? size : line.piece_left;
    std::memcpy(destination, line.piece, n);
    log_into(line.delivered, line.delivered_count, line.piece, n);
    line.piece += n;
    line.piece_left -= n;
    return static_cast<long>(n);
}

// The timed form: its events, the module bytes they bring (laid end to end
// in arrival order), how far arrival and reading have got, and what is
// pending for the next poll or read.
constexpr int kTimedEvents = 1 << 15;
constexpr int kTimedBytes = 1 << 18;
// Calls on a line whose clock stands still and where nothing happens: past
// this the library spins.
constexpr int kStillCalls = 4096;
// No wait of the library's lasts this long on the line's clock.
constexpr long long kTimedHorizonNs = 3600LL * 1'000'000'000;

struct Timed {
    bool on = false;
    long long start_ns = 0;
    TimedEvent events[kTimedEvents];
    int count = 0;
    int next = 0;
    std::uint8_t bytes[kTimedBytes];
    int stored = 0;
    int arrived = 0;
    int taken = 0;
    int signals = 0;
    int errors = 0;
    bool hung = false;
    long long late_ns = 0;
    long long read_ns = 0;
    int still_calls = 0;
};

Timed timed;

bool due(const TimedEvent &event, long long by) { return timed.start_ns + event.at_ns <= by; }

void happen(const TimedEvent &event) {
    timed.still_calls = 0;
    switch (event.kind) {
    case TimedEvent::arrive: timed.arrived += static_cast<int>(event.size); break;
    case TimedEvent::signal: ++timed.signals; break;
    case TimedEvent::read_fails: ++timed.errors; break;
    case TimedEvent::hang_up: timed.hung = true; break;
    case TimedEvent::wakes_late: timed.late_ns = event.late_ns; break;
    case TimedEvent::slow_reads: timed.read_ns = event.late_ns; break;
    }
}

// What has happened by now.
void settle() {
    while (timed.next < timed.count && due(timed.events[timed.next], g_now_ns)) happen(timed.events[timed.next++]);
    check(++timed.still_calls <= kStillCalls, "the library spins on a line where nothing happens");
}

short ready_events() {
    short events = POLLOUT; // writes take everything
    if (timed.arrived > timed.taken || timed.errors > 0) events |= POLLIN;
    if (timed.errors > 0) events |= POLLERR;
    if (timed.hung) events |= POLLHUP;
    return events;
}

long read_timed(void *destination, std::size_t size) {
    if (!line.open) return fail(EBADF);
    ++line.read_calls;
    if (line.write_calls > 0) ++line.reads_after_write;
    g_now_ns += timed.read_ns;
    settle();
    if (timed.signals > 0) {
        --timed.signals;
        return fail(EINTR);
    }
    if (timed.errors > 0) {
        --timed.errors;
        return fail(EIO);
    }
    const std::size_t there = static_cast<std::size_t>(timed.arrived - timed.taken);
    if (there == 0) return timed.hung ? 0 : fail(EAGAIN);
    const std::size_t n = size < there ? size : there;
    std::memcpy(destination, timed.bytes + timed.taken, n);
    log_into(line.delivered, line.delivered_count, timed.bytes + timed.taken, n);
    timed.taken += static_cast<int>(n);
    return static_cast<long>(n);
}

int poll_timed(pollfd &fd, int timeout_ms) {
    if (!line.open) {
        fd.revents = POLLNVAL;
        return 1;
    }
    settle();
    fd.revents = 0;
    if (timed.signals > 0) {
        --timed.signals;
        return fail(EINTR);
    }
    // As a tty's, a poll wakes only for what it asks for, a hang-up or an error.
    const short wanted = static_cast<short>(fd.events | POLLHUP | POLLERR);
    if ((fd.revents = static_cast<short>(ready_events() & wanted)) != 0) return 1;
    if (timeout_ms == 0) return 0;
    ++line.waits;
    const long long end = timeout_ms > 0 ? g_now_ns + timeout_ms * 1'000'000LL : -1;
    while (timed.next < timed.count && (end < 0 || due(timed.events[timed.next], end))) {
        const TimedEvent &event = timed.events[timed.next++];
        if (timed.start_ns + event.at_ns > g_now_ns) g_now_ns = timed.start_ns + event.at_ns;
        happen(event);
        if (timed.signals > 0) {
            --timed.signals;
            return fail(EINTR);
        }
        if ((fd.revents = static_cast<short>(ready_events() & wanted)) != 0) return 1;
    }
    check(end >= 0, "the library polls for ever a line where nothing will happen");
    check(end - timed.start_ns < kTimedHorizonNs, "the library waits on and on (does its clock follow the line's?)");
    g_now_ns = end + timed.late_ns;
    timed.late_ns = 0;
    timed.still_calls = 0;
    settle();
    return 0;
}

long write_line(const void *data, std::size_t size) {
    if (!line.open) return fail(EBADF);
    ++line.write_calls;
    check(line.write_calls <= static_cast<int>(line.write_at) + kIdleCalls,
          "the library keeps writing to a line that takes nothing");
    std::size_t taken = size;
    if (line.write_at < line.write_size) {
        const std::uint8_t event = line.writes[line.write_at++];
        if (event == 0xFD) return fail(EAGAIN);
        if (event == 0xFE) return fail(EINTR);
        if (event == 0xFF) return fail(EIO);
        if (event >= 0xF0) return 0;
        const std::size_t most = (event % 64u) + 1u;
        if (most < taken) taken = most;
    }
    log_into(line.written, line.written_count, data, taken);
    return static_cast<long>(taken);
}

} // namespace

void check(bool holds, const char *what) {
    if (holds) return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

void script(const std::uint8_t *reads, std::size_t read_size, const std::uint8_t *writes, std::size_t write_size,
            LineSetup setup) {
    line.reads = reads;
    line.read_size = read_size;
    line.read_at = 0;
    line.piece = nullptr;
    line.piece_left = 0;
    line.read_events = 0;
    line.writes = writes;
    line.write_size = write_size;
    line.write_at = 0;
    line.setup = setup;
    line.delivered_count = 0;
    line.written_count = 0;
    line.read_calls = 0;
    line.reads_after_write = 0;
    line.write_calls = 0;
    line.waits = 0;
    timed.on = false;
}

void timed_script(const TimedEvent *events, std::size_t count) {
    script(nullptr, 0, nullptr, 0);
    check(count <= static_cast<std::size_t>(kTimedEvents), "a timed script of too many events");
    timed.on = true;
    timed.start_ns = g_now_ns;
    timed.count = timed.next = 0;
    timed.stored = timed.arrived = timed.taken = 0;
    timed.signals = timed.errors = 0;
    timed.hung = false;
    timed.late_ns = 0;
    timed.read_ns = 0;
    timed.still_calls = 0;
    for (std::size_t i = 0; i < count; ++i) {
        TimedEvent event = events[i];
        check(i == 0 || event.at_ns >= events[i - 1].at_ns, "a timed script's events out of order");
        check(event.at_ns >= 0, "a timed event before the script");
        if (event.kind == TimedEvent::arrive) {
            check(event.size <= static_cast<std::size_t>(kTimedBytes - timed.stored),
                  "a timed script of too many bytes");
            if (event.size > 0) std::memcpy(timed.bytes + timed.stored, event.bytes, event.size);
            event.bytes = timed.bytes + timed.stored;
            timed.stored += static_cast<int>(event.size);
        }
        timed.events[timed.count++] = event;
    }
}

int unread() { return timed.on ? timed.arrived - timed.taken : 0; }

void script_from(const std::uint8_t *tail, std::size_t size, LineSetup setup) {
    if (size == 0) {
        script(nullptr, 0, nullptr, 0, setup);
        return;
    }
    const std::size_t write_size = tail[0] < size - 1 ? tail[0] : size - 1;
    script(tail + 1 + write_size, size - 1 - write_size, tail + 1, write_size, setup);
}

const unsigned char *delivered() { return line.delivered; }
int delivered_count() { return line.delivered_count; }
const unsigned char *written() { return line.written; }
int written_count() { return line.written_count; }
int reads() { return line.read_calls; }
int waits() { return line.waits; }
int reads_after_write() { return line.reads_after_write; }
int writes() { return line.write_calls; }
bool bytes_left() {
    if (timed.on) return timed.taken < timed.stored;
    return line.piece_left > 0 || line.read_at < line.read_size;
}
bool line_open() { return line.open; }
void open_line() { line.open = true; }
void close_line() { line.open = false; }
unsigned rate() { return line.rate; }
long long now_ns() { return g_now_ns; }

} // namespace fuzzline

using fuzzline::kLineFd;
using fuzzline::line;

// The system calls the link makes, wrapped at link time (-Wl,--wrap=NAME):
// __real_NAME is the system's.
extern "C" {

int __real_open(const char *path, int flags, ...);
int __real_lstat(const char *path, struct stat *entry);
int __real_close(int fd);
long __real_read(int fd, void *destination, std::size_t size);
long __real_write(int fd, const void *data, std::size_t size);
int __real_poll(pollfd *fds, nfds_t count, int timeout);
int __real_fcntl(int fd, int command, ...);
int __real_ioctl(int fd, unsigned long request, ...);
int __real_tcgetattr(int fd, termios *settings);
int __real_tcsetattr(int fd, int when, const termios *settings);
int __real_tcflush(int fd, int queue);
int __real_clock_gettime(clockid_t clock, timespec *time);

int __wrap_open(const char *path, int flags, ...) {
    va_list rest;
    va_start(rest, flags);
    const int mode = (flags & O_CREAT) != 0 ? va_arg(rest, int) : 0;
    va_end(rest);
    if (path != nullptr && std::strncmp(path, "/dev/", 5) == 0) {
        // No open of the library's ever reaches a device of this machine.
        if (!fuzzline::is_tty(path) || line.setup.ttys_missing || line.open) return fuzzline::fail(ENOENT);
        line.open = true;
        return kLineFd;
    }
    return __real_open(path, flags, mode);
}

// The library's probe asks whether a tty exists before it opens one: the
// line's ttys exist unless the script has them missing, no other device does.
int __wrap_lstat(const char *path, struct stat *entry) {
    if (path != nullptr && std::strncmp(path, "/dev/", 5) == 0) {
        if (!fuzzline::is_tty(path) || line.setup.ttys_missing) return fuzzline::fail(ENOENT);
        *entry = {};
        entry->st_mode = S_IFCHR | 0660;
        return 0;
    }
    return __real_lstat(path, entry);
}

int __wrap_close(int fd) {
    if (fd != kLineFd) return __real_close(fd);
    if (!line.open) return fuzzline::fail(EBADF);
    line.open = false;
    return 0;
}

long __wrap_read(int fd, void *destination, std::size_t size) {
    if (fd != kLineFd) return __real_read(fd, destination, size);
    return fuzzline::timed.on ? fuzzline::read_timed(destination, size) : fuzzline::read_line(destination, size);
}

long __wrap_write(int fd, const void *data, std::size_t size) {
    return fd == kLineFd ? fuzzline::write_line(data, size) : __real_write(fd, data, size);
}

int __wrap_poll(pollfd *fds, nfds_t count, int timeout) {
    if (count != 1 || fds == nullptr || fds[0].fd != kLineFd) return __real_poll(fds, count, timeout);
    if (fuzzline::timed.on) return fuzzline::poll_timed(fds[0], timeout);
    fds[0].revents = fds[0].events;
    return 1;
}

int __wrap_fcntl(int fd, int command, ...) {
    va_list rest;
    va_start(rest, command);
    const long argument = va_arg(rest, long);
    va_end(rest);
    if (fd != kLineFd) return __real_fcntl(fd, command, argument);
    if (!line.open) return fuzzline::fail(EBADF);
    return command == F_GETFL ? O_RDWR : 0;
}

int __wrap_ioctl(int fd, unsigned long request, ...) {
    va_list rest;
    va_start(rest, request);
    void *argument = va_arg(rest, void *);
    va_end(rest);
    if (fd != kLineFd) return __real_ioctl(fd, request, argument);
    // The timed line says what it has queued; the other knows only its next read.
    if (request == FIONREAD && fuzzline::timed.on && argument != nullptr) {
        if (!line.open) return fuzzline::fail(EBADF);
        fuzzline::settle();
        *static_cast<int *>(argument) = fuzzline::timed.arrived - fuzzline::timed.taken;
        return 0;
    }
    return fuzzline::fail(ENOTTY);
}

int __wrap_tcgetattr(int fd, termios *settings) {
    if (fd != kLineFd) return __real_tcgetattr(fd, settings);
    if (!line.open) return fuzzline::fail(EBADF);
    if (line.setup.settings_fail) return fuzzline::fail(EIO);
    std::memset(settings, 0, sizeof *settings);
    // The rate it was last set to; a line never set runs at 9600 baud.
    settings->c_cflag = CREAD | CLOCAL | (line.rate != 0 ? line.rate : B9600);
    settings->c_cc[VMIN] = line.read_minimum;
    settings->c_cc[VTIME] = line.read_time;
    return 0;
}

int __wrap_tcsetattr(int fd, int when, const termios *settings) {
    if (fd != kLineFd) return __real_tcsetattr(fd, when, settings);
    if (!line.open) return fuzzline::fail(EBADF);
    if (line.setup.configure_fails) return fuzzline::fail(EIO);
    line.rate = settings->c_cflag & CBAUD;
    line.read_minimum = settings->c_cc[VMIN];
    line.read_time = settings->c_cc[VTIME];
    return 0;
}

int __wrap_tcflush(int fd, int queue) {
    if (fd != kLineFd) return __real_tcflush(fd, queue);
    if (!line.open) return fuzzline::fail(EBADF);
    // Flushing drops what the module has queued so far.
    line.piece_left = 0;
    fuzzline::timed.taken = fuzzline::timed.arrived;
    return 0;
}

// The library's pauses (power-up, reset pulse, a boot loader's answer time)
// are over at once, and move the line's clock on by what they would have
// lasted.
int __wrap_clock_gettime(clockid_t clock, timespec *time) {
    if (clock != CLOCK_MONOTONIC || time == nullptr) return __real_clock_gettime(clock, time);
    time->tv_sec = static_cast<time_t>(fuzzline::g_now_ns / 1'000'000'000);
    time->tv_nsec = static_cast<long>(fuzzline::g_now_ns % 1'000'000'000);
    return 0;
}

int __wrap_clock_nanosleep(clockid_t, int flags, const timespec *request, timespec *) {
    if (request == nullptr) return EINVAL;
    const long long ns = static_cast<long long>(request->tv_sec) * 1'000'000'000 + request->tv_nsec;
    if (fuzzline::timed.on) ++fuzzline::line.waits;
    if ((flags & TIMER_ABSTIME) == 0)
        fuzzline::g_now_ns += ns;
    else if (ns > fuzzline::g_now_ns)
        fuzzline::g_now_ns = ns;
    return 0;
}

} // extern "C"
