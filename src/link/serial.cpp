// The serial link and the module's power control.
#include <tagwell/link.h>

#include <android/log.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "link/capture.h"
#include "link/clock.h"
#include "link/frame_wait.h"
#include "link/held_frames.h"
#include "link/log.h"
#include "link/outcome.h"
#include "link/pause.h"
#include "link/serial.h"

using tagwell::link::open_retrying;

extern "C" {
TAGWELL_API int g_port = -1;
TAGWELL_API int setio = -1;
}

namespace {

const char kPowerDevice[] = "/dev/msm_io_zel";
const char kScanDevice[] = "/dev/scan";
const char *const kProbedTtys[] = {"/dev/ttyMSM0", "/dev/ttyMT1", "/dev/ttyS4"};

constexpr tcflag_t kClearedInputFlags = IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON;
constexpr tcflag_t kClearedLocalFlags = ECHO | ECHONL | ICANON | ISIG | IEXTEN;
constexpr tcflag_t kRateBits = CBAUD; // 0x100F
static_assert(kClearedInputFlags == 0x5EB && kClearedLocalFlags == 0x804B && kRateBits == 0x100F,
              "the module's line settings are given as these masks");

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr long kPowerUpWaitUs = 500000;
constexpr long kResetPulseUs = 300000;

// A read waits at most the line's idle time (VTIME, 100 ms) for its first byte.
constexpr milliseconds kIdleTime(100);
constexpr cc_t kReadMinimum = 0;
constexpr cc_t kReadTime = 1; // tenths of a second
static_assert(kReadTime * milliseconds(100) == kIdleTime, "VTIME is the idle time");
// Four empty reads in a row (about 400 ms of silence) end a reply.
constexpr int kEmptyReadsEndingAReply = 4;
// A line that takes no byte of a frame for this long is given up.
constexpr milliseconds kWriteStall(1600);

// A whole frame went out since the line was last read.
bool g_frame_just_written = false;

// A Java call holds the call lock and has not written to the line yet.
bool g_java_call_unsent = false;

// Writes that took bytes since the line was opened: a reader of frames sees
// from it whether anything went out since the last frame it took.
unsigned g_writes = 0;

// The tty the line was configured on, which the capture names when the rate
// changes on the held line.
char g_tty_name[64] = "";

// The Java class that opened the tty, none for C or while closed.
tagwell::link::Opener g_opener = tagwell::link::Opener::none;

int power(int fd, int line) { return ioctl(fd, IO_SET, static_cast<unsigned long>(line)); }

// Waits until fd reports one of events (or a hang-up or error) or the deadline
// passes; a signal does not end the wait early. False when the deadline passed.
// A thread that runs again only after the deadline still takes what came in
// time: past the deadline the line is looked at once more without waiting, as
// the tty's own VTIME does.
bool wait_for(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now()).count();
        pollfd line{fd, events, 0};
        const int ready = poll(&line, 1, static_cast<int>(left > 0 ? left : 0));
        if (left <= 0) return ready > 0;
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return true; // the read or write that follows reports it
    }
}

bool hung_up(int fd) {
    pollfd line{fd, POLLIN, 0};
    int ready;
    do {
        ready = poll(&line, 1, 0);
    } while (ready < 0 && errno == EINTR);
    return ready == 1 && (line.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// One read of up to size bytes that waits at most the idle time for its first
// byte, however often a signal interrupts it: the interrupted time counts
// against the idle time. Returns the count, 0 when nothing came (or the line
// was hung up: a hung-up tty reads 0 at once), -1 when the read failed.
// An empty read that returns 0 on a line that did not hang up comes from
// another opener's VMIN/VTIME: they are set back and the wait goes on.
// The line is non-blocking, so the wait is the poll's: a read that finds
// nothing answers EAGAIN at once. (A descriptor a caller put in g_port that
// blocks waits its own VTIME in the read instead, which counts the same.)
// The first read after a frame was written waits before it reads, as the
// module's answer cannot be there yet; any other read looks first, as bytes
// may be queued (and a line whose reads fail says so at once), unless the
// caller says it waits first.
// wait_first: the caller expects nothing queued yet, so the read waits first.
int read_within_idle_time(unsigned char *destination, int size, bool wait_first = false) {
    const auto idle_end = Clock::now() + kIdleTime;
    // The same end on the clock a scripted line serves, whose silent read
    // returns 0 once its idle time has passed.
    const long long idle_end_ns = tagwell::monotonic_ns() + std::chrono::nanoseconds(kIdleTime).count();
    wait_first = wait_first || g_frame_just_written;
    g_frame_just_written = false;
    for (;;) {
        if (wait_first && !wait_for(g_port, POLLIN, idle_end)) return 0;
        wait_first = true;
        const ssize_t got = read(g_port, destination, static_cast<size_t>(size));
        if (got > 0) tagwell::capture::inbound(destination, static_cast<int>(got));
        if (got > 0) return static_cast<int>(got);
        if (got == 0) {
            if (tagwell::monotonic_ns() >= idle_end_ns || hung_up(g_port) || !tagwell::link::restore_read_timing())
                return 0;
        }
        if (errno != EINTR && errno != EAGAIN) return -1;
    }
}

// Moves what the line has already brought aside, in arrival order, without
// waiting: bytes that came before a request cannot answer it, and Read still
// hands them over. The capture records them here, as they leave the tty.
// They join what a wait read past its answer as the unsplit rest, so that
// the call's wait splits them by its family's frames: a frame they begin
// may end in what the line brings after the request, and no frame is cut
// where a read happened to end. Only more than the rest's room is held as
// entries, oldest first. A line that keeps bringing bytes is read for at
// most the ring's size; the wait skips and holds the rest as it meets it.
void set_aside_what_came() {
    constexpr int kRest = tagwell::held::kLongestEntry;
    unsigned char came[2 * kRest];
    int count = tagwell::held::take_unsplit(came, kRest);
    int moved = 0;
    while (moved < tagwell::held::kCapacity) {
        pollfd line{g_port, POLLIN, 0};
        const int ready = poll(&line, 1, 0);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || (line.revents & POLLIN) == 0) break;
        const ssize_t got = read(g_port, came + count, static_cast<size_t>(kRest));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break; // hung up, or taken meanwhile: the write that follows reports a failed line
        tagwell::capture::inbound(came + count, static_cast<int>(got));
        count += static_cast<int>(got);
        moved += static_cast<int>(got);
        if (count > kRest) {
            const int older = count - kRest;
            tagwell::held::hold(came, older);
            for (int i = older; i < count; ++i) came[i - older] = came[i];
            count = kRest;
        }
    }
    tagwell::held::keep_unsplit(came, count);
}

// What a tty that did not open says of itself, for the outcome record.
void record_refused_open(int error) { tagwell::outcome::set_error(tagwell::outcome::open_refusal(error), error); }

// Raw 8N1 with the given rate bits, reads returning after 100 ms of silence.
// On failure the caller closes what its open did.
// The outcome record says OPEN_FAILED with the errno of the call that failed.
int configure_line(const char *tty, int rate_code) {
    termios settings{};
    if (tcgetattr(g_port, &settings) != 0) {
        tagwell::outcome::set_error(TAGWELL_OUTCOME_OPEN_FAILED, errno);
        return -1;
    }
    settings.c_iflag &= ~kClearedInputFlags;
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    settings.c_lflag &= ~kClearedLocalFlags;
    settings.c_cflag &= ~static_cast<tcflag_t>(PARENB | CSIZE);
    settings.c_cflag |= CS8;
    settings.c_cflag = (settings.c_cflag & ~kRateBits) | (static_cast<tcflag_t>(rate_code) & kRateBits);
    settings.c_cc[VMIN] = kReadMinimum;
    settings.c_cc[VTIME] = kReadTime;
    if (tcsetattr(g_port, TCSANOW, &settings) != 0) {
        tagwell::outcome::set_error(TAGWELL_OUTCOME_OPEN_FAILED, errno);
        return -2;
    }
    std::strncpy(g_tty_name, tty != nullptr ? tty : "", sizeof g_tty_name - 1);
    tagwell::capture::line_configured(tty, rate_code);
    tagwell::outcome::set(TAGWELL_OUTCOME_OPENED);
    return 0;
}

// The tty is opened non-blocking once, for the life of the descriptor: a
// write then takes what the line has room for and never blocks, however long
// the line holds its output, and the reads wait in poll (above). Non-blocking
// also keeps the open itself from waiting for a carrier on a real UART.
int open_tty(const char *path) { return open_retrying(path, O_RDWR | O_NOCTTY | O_NONBLOCK); }

enum class Claim { claimed, owned_elsewhere };

// The line has one owner: an exclusive lock on the open tty, which another
// process's open of the same tty cannot take while this descriptor (or a
// descriptor of a child that inherited it) stays open; closing it lets go.
// A system whose ttys take no locks at all leaves the line unlocked rather
// than unusable.
Claim claim(int tty) {
    int locked;
    do {
        locked = flock(tty, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0 && errno == EWOULDBLOCK) return Claim::owned_elsewhere;
    return Claim::claimed;
}

// Opens path and takes the line for this process: the descriptor, or -1 when
// the tty does not open or another process holds it (then closed again, with
// nothing sent, and the record says which).
int open_and_claim(const char *path) {
    const int tty = open_tty(path);
    if (tty < 0) {
        record_refused_open(errno);
        return -1;
    }
    if (claim(tty) == Claim::owned_elsewhere) {
        close(tty);
        tagwell::outcome::set_error(TAGWELL_OUTCOME_LINE_BUSY, EWOULDBLOCK);
        return -1;
    }
    return tty;
}

// Whether path names a directory entry at all, whatever it is (a dangling
// symlink, a folder, a node this process may not open).
bool entry_exists(const char *path) {
    struct stat entry {};
    return lstat(path, &entry) == 0;
}

// Gathers up to size bytes; a read that fails counts as one that brought
// nothing. A hung-up line reads nothing at once, so it ends the collection at
// once rather than after the silence.
int collect(unsigned char *destination, int size) {
    tagwell::capture::FlushAtEnd capture;
    if (g_port < 0 || size <= 0 || destination == nullptr) return 0;
    int collected = 0;
    int empty_reads = 0;
    while (collected < size) {
        const int got = read_within_idle_time(destination + collected, size - collected);
        if (got > 0) {
            collected += got;
            empty_reads = 0;
        } else if (++empty_reads >= kEmptyReadsEndingAReply) {
            break;
        }
    }
    return collected;
}

// A write the line refused, or a line that took no byte for the stall's
// length (ETIMEDOUT): nothing more of the frame goes out.
int line_failed(int error) {
    tagwell::outcome::set_error(TAGWELL_OUTCOME_LINE_FAILED, error);
    return 0;
}

int read_once(unsigned char *destination, int size) {
    tagwell::capture::FlushAtEnd capture;
    if (g_port < 0 || size <= 0 || destination == nullptr) return 0;
    return read_within_idle_time(destination, size);
}

} // namespace

namespace tagwell::link {

// Every descriptor the library opens is O_CLOEXEC: a child the app starts
// (fork and exec) must not keep the line, its lock or the power control.
int open_retrying(const char *path, int flags) {
    int fd;
    do {
        fd = open(path, flags | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int change_rate(int rate_code) {
    termios settings{};
    if (g_port < 0 || tcgetattr(g_port, &settings) != 0) return -1;
    settings.c_cflag = (settings.c_cflag & ~kRateBits) | (static_cast<tcflag_t>(rate_code) & kRateBits);
    if (tcsetattr(g_port, TCSANOW, &settings) != 0) return -1;
    tcflush(g_port, TCIFLUSH);
    tagwell::held::clear();
    tagwell::capture::line_configured(g_tty_name, rate_code);
    return 0;
}

bool restore_read_timing() {
    termios settings{};
    if (g_port < 0 || tcgetattr(g_port, &settings) != 0) return false;
    if (settings.c_cc[VMIN] == kReadMinimum && settings.c_cc[VTIME] == kReadTime) return false;
    settings.c_cc[VMIN] = kReadMinimum;
    settings.c_cc[VTIME] = kReadTime;
    tcsetattr(g_port, TCSANOW, &settings);
    errno = EAGAIN;
    return true;
}

int read_paced(const FrameTraits &family, unsigned char *bytes, int from, int size, bool collect) {
    tagwell::capture::FlushAtEnd capture;
    if (g_port < 0 || bytes == nullptr || size <= from) return 0;
    int have = from;
    int ask = size - from;
    int empty_reads = 0;
    long long per_byte = -1;
    // The first read looks first, as readportserial's: a line whose reads
    // fail says so at once.
    bool wait_first = false;
    long long read_ns = 0;
    // In a stream, the first read comes once the next frame can be in, and
    // takes a frame as long as the last: one wake and one read a frame.
    if (from == 0) {
        const int followed = follow_stream(monotonic_ns() + std::chrono::nanoseconds(kIdleTime).count());
        if (followed > 0 && followed < ask) ask = followed;
    }
    for (;;) {
        const int got = read_within_idle_time(bytes + have, ask, wait_first);
        if (got > 0) read_ns = monotonic_ns();
        if (got <= 0) {
            if (!collect) return got < 0 && have == from ? -1 : have - from;
            if (++empty_reads >= kEmptyReadsEndingAReply) break;
            ask = size - have;
            wait_first = true;
            continue;
        }
        empty_reads = 0;
        have += got;
        if (have >= size) break;
        const Pace pace = pace_of(family, bytes, have);
        if (pace.more == 0) {
            if (!collect) break;
            ask = size - have;
            wait_first = true;
            continue;
        }
        // The read took all there was (it asked for more than came), or all
        // the frame's head said: the bytes still missing take their line
        // time, slept, then read in one go. Reading past a frame would run
        // into the next one, so a Read that ends at a frame's end asks for
        // no more.
        ask = collect || pace.more > size - have ? size - have : pace.more;
        wait_first = true;
        if (pace.sleep <= 1) continue;
        if (per_byte < 0) per_byte = line_byte_ns();
        if (per_byte <= 0) continue;
        sleep_until(monotonic_ns() + pace.sleep * per_byte);
        wait_first = false;
    }
    const int length = read_ns != 0 ? frame_ending(family, bytes, have) : 0;
    if (length > 0) took_frame_ending_the_line(length, read_ns);
    return have - from;
}

unsigned writes() { return g_writes; }

void opened_by(Opener opener) { g_opener = opener; }

Opener opener() { return g_port >= 0 ? g_opener : Opener::none; }

void java_call_began() { g_java_call_unsent = true; }

void java_call_ended() { g_java_call_unsent = false; }

} // namespace tagwell::link

extern "C" {

TAGWELL_API int openport(const char *path) {
    tagwell::log_settings_from_env();
    if (path == nullptr) {
        tagwell::outcome::set(TAGWELL_OUTCOME_BAD_ARGUMENT);
        return -3;
    }
    // The tty is claimed before the module is powered: a line another
    // process owns fails the open with its power left alone and nothing sent.
    const bool already_open = g_port >= 0;
    if (!already_open) {
        const int tty = open_and_claim(path);
        if (tty < 0) return -3;
        g_port = tty;
    }
    if (setio >= 0) close(setio);
    setio = open_retrying(kPowerDevice, O_RDWR);
    if (setio >= 0) {
        power(setio, IO_C_ON);
        tagwell::pause_us(kPowerUpWaitUs);
    } else {
        // The fallback device only has to be there; no request goes through it.
        setio = open_retrying(kScanDevice, O_RDONLY);
        if (setio < 0) {
            const int error = errno;
            setio = -1;
            if (!already_open) closeserial();
            tagwell::outcome::set_error(TAGWELL_OUTCOME_NO_POWER_CONTROL, error);
            return -20;
        }
    }
    if (already_open) {
        tagwell::outcome::set(TAGWELL_OUTCOME_OPENED);
        return 1;
    }
    const int configured = configure_line(path, TAGWELL_RATE_115200);
    // A line that cannot be set up is closed as Close would: line C off, the
    // power-control device closed, then the tty.
    if (configured != 0) closeport();
    return configured;
}

TAGWELL_API int openportserial(const char * /*path: the ttys probed are fixed*/, int rate) {
    tagwell::log_settings_from_env();
    if (g_port >= 0) {
        tagwell::outcome::set(TAGWELL_OUTCOME_OPENED);
        return 1;
    }
    for (const char *tty : kProbedTtys) {
        // The module's tty is the first that exists: one that does not open,
        // or that another process holds, ends the probe, rather than opening
        // a tty with no module behind it.
        if (!entry_exists(tty)) continue;
        const int opened = open_and_claim(tty);
        if (opened < 0) return -3;
        g_port = opened;
        const int configured = configure_line(tty, rate);
        if (configured != 0) closeserial();
        return configured;
    }
    tagwell::outcome::set_error(TAGWELL_OUTCOME_NO_SUCH_TTY, ENOENT);
    return -3;
}

TAGWELL_API int closeport(void) {
    if (setio >= 0) {
        power(setio, IO_C_OFF);
        close(setio);
        setio = -1;
    }
    const int closed = closeserial();
    tagwell::capture::stop();
    return closed;
}

TAGWELL_API int closeserial(void) {
    // What the replies' waits held belongs to this line, and so does the
    // stream its readers of frames followed.
    tagwell::held::clear();
    tagwell::forget_stream();
    g_opener = tagwell::link::Opener::none;
    if (g_port < 0) return g_port;
    int result = close(g_port);
    g_port = -1;
    return result;
}

TAGWELL_API int writeport(const unsigned char *data, int length) {
    tagwell::capture::FlushAtEnd capture;
    if (g_port < 0) {
        tagwell::outcome::set(TAGWELL_OUTCOME_NOT_OPEN);
        return 0;
    }
    if (length <= 0 || data == nullptr) {
        tagwell::outcome::set(TAGWELL_OUTCOME_BAD_ARGUMENT);
        return 0;
    }
    // A Java call's answer comes after its request: what the line brought
    // before the call's first byte goes out is held for Read. A C caller reads
    // the line itself and sees every byte.
    if (g_java_call_unsent) {
        g_java_call_unsent = false;
        set_aside_what_came();
    }
    // The tty was opened non-blocking: a line with no room answers EAGAIN,
    // and the wait for room below is what bounds the write.
    int written = 0;
    auto stall_end = Clock::now() + kWriteStall;
    while (written < length) {
        const ssize_t taken = write(g_port, data + written, static_cast<size_t>(length - written));
        if (taken > 0) {
            tagwell::capture::outbound(data + written, static_cast<int>(taken));
            ++g_writes;
            written += static_cast<int>(taken);
            stall_end = Clock::now() + kWriteStall;
            continue;
        }
        const int error = taken < 0 ? errno : 0;
        if (taken < 0 && error != EINTR && error != EAGAIN) return line_failed(error);
        // Interrupted, or the line has no room for now: wait for room, but
        // never longer than the line may go without taking a byte.
        if (Clock::now() >= stall_end || (error != EINTR && !wait_for(g_port, POLLOUT, stall_end)))
            return line_failed(ETIMEDOUT);
    }
    g_frame_just_written = true;
    // The wait for an answer, when one follows, says what came of it.
    tagwell::outcome::set(TAGWELL_OUTCOME_SENT);
    return length;
}

TAGWELL_API int readbuf(unsigned char *destination, int size) { return collect(destination, size); }

TAGWELL_API int readbufauto(unsigned char *destination, int size) {
    tagwell::log_trace(ANDROID_LOG_ERROR, "readbufauto");
    int collected = collect(destination, size);
    for (int i = 0; i < collected; ++i) printf("-%02x", destination[i]);
    return collected;
}

TAGWELL_API int readportserial(unsigned char *destination, int size) { return read_once(destination, size); }

TAGWELL_API int readport(unsigned char *destination, int size) { return read_once(destination, size); }

TAGWELL_API int Cleantemp(void) {
    if (g_port < 0) return g_port;
    return tcflush(g_port, TCIOFLUSH);
}

TAGWELL_API int poweron(void) {
    if (setio >= 0) close(setio);
    setio = open_retrying(kPowerDevice, O_RDWR);
    if (setio < 0) return setio;
    return power(setio, IO_B_ON);
}

TAGWELL_API int poweroff(void) {
    if (setio < 0) return setio;
    return power(setio, IO_B_OFF);
}

TAGWELL_API int Reset(void) {
    tagwell::log_trace(ANDROID_LOG_INFO, "reset");
    int fd = open_retrying(kPowerDevice, O_RDWR);
    if (fd >= 0) {
        power(fd, IO_A_OFF);
        power(fd, IO_B_OFF);
        power(fd, IO_C_OFF);
        tagwell::pause_us(kResetPulseUs);
        power(fd, IO_A_ON);
        power(fd, IO_B_ON);
        power(fd, IO_C_ON);
        return close(fd);
    }
    // Without the power-control device the module's reset line is pulsed
    // through "/dev/scan"; what its writes return is of no use here.
    fd = open_retrying(kScanDevice, O_RDWR);
    (void)!write(fd, "0", 1);
    tagwell::pause_us(kResetPulseUs);
    (void)!write(fd, "1", 1);
    return close(fd);
}

} // extern "C"
