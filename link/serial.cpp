// The serial link and the module's power control.
#include <tagwell/link.h>

#include <android/log.h>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "link/log.h"

extern "C" {
// Descriptor of the open tty, -1 while there is none. The reads, writes and the flush below return
// early when it is negative.
TAGWELL_API int g_port = -1;
// Descriptor of the power-control device, or of the scan device after openport's fallback. Tests
// ask for > 0, so the initial 0 and the later -1 both mean there is nothing to close.
TAGWELL_API int setio = 0;
}

namespace {

const char kPowerDevice[] = "/dev/msm_io_zel";
const char kScanDevice[] = "/dev/scan";
const char *const kProbedTtys[] = {"/dev/ttyMSM0", "/dev/ttyMT1", "/dev/ttyS4"};

// Frames are binary, so no input translation may touch them: ICRNL would turn 0x0D into 0x0A,
// ISTRIP would cut 0xA0 to 0x20, and IXON would swallow 0x11 and 0x13.
constexpr tcflag_t kClearedInputFlags = IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON;
// ICANON would hold bytes back until a line end, and ISIG would turn a 0x03 in a frame into a
// signal.
constexpr tcflag_t kClearedLocalFlags = ECHO | ECHONL | ICANON | ISIG | IEXTEN;
constexpr tcflag_t kRateBits = CBAUD; // 0x100F
static_assert(kClearedInputFlags == 0x5EB && kClearedLocalFlags == 0x804B && kRateBits == 0x100F,
              "the module's line settings are given as these masks");

constexpr useconds_t kPowerUpWait = 500000;
constexpr useconds_t kResetPulse = 300000;

// Four empty reads in a row (each VTIME, 100 ms) end a reply.
constexpr int kEmptyReadsEndingAReply = 4;
// A write interrupted or refused for now is retried this many times, then given up.
constexpr int kWriteRetries = 16;
constexpr int kWritableWaitMs = 100;

// The request is always IO_SET; which line to switch travels as the argument's value, not through
// a pointer.
int power(int fd, int line) { return ioctl(fd, IO_SET, static_cast<unsigned long>(line)); }

// Raw 8N1 with the given rate bits, reads returning after 100 ms of silence.
// Leaves the tty closed and g_port at -1 on failure.
int configure_line(int rate_code) {
    termios settings{};
    if (tcgetattr(g_port, &settings) != 0) {
        closeserial();
        return -1;
    }
    settings.c_iflag &= ~kClearedInputFlags;
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    settings.c_lflag &= ~kClearedLocalFlags;
    settings.c_cflag &= ~static_cast<tcflag_t>(PARENB | CSIZE);
    settings.c_cflag |= CS8;
    // The old rate is cleared before the new one goes in. Merely OR-ing B115200 (0x1002) over
    // B9600 (0x000D) would give 0x100F, which is neither.
    settings.c_cflag = (settings.c_cflag & ~kRateBits) | (static_cast<tcflag_t>(rate_code) & kRateBits);
    // With VMIN 0 a read returns as soon as a byte is there, or 0 once VTIME runs out. collect
    // counts on these empty reads to notice the end of a reply.
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 1;
    if (tcsetattr(g_port, TCSANOW, &settings) != 0) {
        closeserial();
        return -2;
    }
    return 0;
}

// O_NOCTTY keeps the tty from becoming the process's controlling terminal.
int open_tty(const char *path) { return open(path, O_RDWR | O_NOCTTY); }

// Gathers up to size bytes; a read that fails counts as one that brought nothing.
int collect(unsigned char *destination, int size) {
    if (g_port < 0 || size <= 0 || destination == nullptr) return 0;
    int collected = 0;
    int empty_reads = 0;
    while (collected < size) {
        ssize_t got = read(g_port, destination + collected, static_cast<size_t>(size - collected));
        if (got > 0) {
            collected += static_cast<int>(got);
            // Only silence in a row counts, so a reply with short pauses between its bytes is
            // still gathered whole.
            empty_reads = 0;
        } else if (++empty_reads >= kEmptyReadsEndingAReply) {
            break;
        }
    }
    return collected;
}

// A single read: it may bring fewer than size bytes, and unlike collect it passes the -1 of a
// failed read on to the caller.
int read_once(unsigned char *destination, int size) {
    if (g_port < 0 || size <= 0 || destination == nullptr) return 0;
    return static_cast<int>(read(g_port, destination, static_cast<size_t>(size)));
}

} // namespace

extern "C" {

// Powers the module before opening its tty. Returns 0 when the line is set up, 1 when a tty was
// open already, -3 for a missing or unopenable path, -20 when neither control device opens, and -1
// or -2 from configure_line.
TAGWELL_API int openport(const char *path) {
    if (path == nullptr) return -3;
    if (setio > 0) close(setio);
    setio = open(kPowerDevice, O_RDWR);
    if (setio >= 0) {
        power(setio, IO_C_ON);
        usleep(kPowerUpWait);
    } else {
        // The fallback device only has to be there; no request goes through it.
        setio = open(kScanDevice, O_RDONLY);
        if (setio < 0) return -20;
    }
    if (g_port > 0) return 1;
    g_port = open_tty(path);
    if (g_port < 0) {
        g_port = -1;
        return -3;
    }
    return configure_line(TAGWELL_RATE_115200);
}

// Settles on the first tty that opens; if configuring that one fails, its error is returned and
// the rest are not tried. Power is left alone.
TAGWELL_API int openportserial(const char * /*path: the ttys probed are fixed*/, int rate) {
    if (g_port > 0) return 1;
    for (const char *tty : kProbedTtys) {
        g_port = open_tty(tty);
        if (g_port >= 0) return configure_line(rate);
    }
    g_port = -1;
    return -3;
}

TAGWELL_API int closeport(void) {
    if (setio > 0) {
        // The request needs the descriptor, so it goes out before the close.
        power(setio, IO_C_OFF);
        close(setio);
        setio = -1;
    }
    return closeserial();
}

TAGWELL_API int closeserial(void) {
    if (g_port <= 0) return g_port;
    int result = close(g_port);
    // Forgotten even when close fails, so that a second call cannot close a descriptor number
    // reused elsewhere.
    g_port = -1;
    return result;
}

// Returns length or 0, never a partial count; after a 0 some bytes may already have gone out.
TAGWELL_API int writeport(const unsigned char *data, int length) {
    if (g_port < 0 || length <= 0 || data == nullptr) return 0;
    int written = 0;
    int retries = 0;
    while (written < length) {
        ssize_t taken = write(g_port, data + written, static_cast<size_t>(length - written));
        if (taken > 0) {
            written += static_cast<int>(taken);
            continue;
        }
        if (taken < 0 && errno != EINTR && errno != EAGAIN) return 0;
        // Progress does not reset the count. A line that keeps refusing gets 16 waits of up to 100
        // ms, so about 1.6 s in all.
        if (++retries > kWriteRetries) return 0;
        if (taken < 0 && errno == EAGAIN) {
            pollfd writable{g_port, POLLOUT, 0};
            poll(&writable, 1, kWritableWaitMs);
        }
    }
    return length;
}

TAGWELL_API int readbuf(unsigned char *destination, int size) { return collect(destination, size); }

TAGWELL_API int readbufauto(unsigned char *destination, int size) {
    __android_log_print(ANDROID_LOG_ERROR, tagwell::kLogTag, "readbufauto");
    int collected = collect(destination, size);
    for (int i = 0; i < collected; ++i) printf("-%02x", destination[i]);
    return collected;
}

TAGWELL_API int readportserial(unsigned char *destination, int size) { return read_once(destination, size); }

TAGWELL_API int readport(unsigned char *destination, int size) { return read_once(destination, size); }

// Drops both the bytes received but not yet read and those written but not yet sent.
TAGWELL_API int Cleantemp(void) {
    if (g_port < 0) return g_port;
    return tcflush(g_port, TCIOFLUSH);
}

// Switches line B, where openport switches C, and keeps the descriptor in setio for poweroff.
TAGWELL_API int poweron(void) {
    if (setio > 0) close(setio);
    setio = open(kPowerDevice, O_RDWR);
    if (setio <= 0) return setio;
    return power(setio, IO_B_ON);
}

TAGWELL_API int poweroff(void) {
    if (setio <= 0) return setio;
    return power(setio, IO_B_OFF);
}

TAGWELL_API int Reset(void) {
    __android_log_print(ANDROID_LOG_INFO, tagwell::kLogTag, "reset");
    // A descriptor of its own, so setio and the open tty stay as they are.
    int fd = open(kPowerDevice, O_RDWR);
    if (fd >= 0) {
        power(fd, IO_A_OFF);
        power(fd, IO_B_OFF);
        power(fd, IO_C_OFF);
        usleep(kResetPulse);
        power(fd, IO_A_ON);
        power(fd, IO_B_ON);
        power(fd, IO_C_ON);
        return close(fd);
    }
    // Without the power-control device the module's reset line is pulsed
    // through "/dev/scan"; what its writes return is of no use here.
    fd = open(kScanDevice, O_RDWR);
    (void)!write(fd, "0", 1);
    usleep(kResetPulse);
    (void)!write(fd, "1", 1);
    return close(fd);
}

} // extern "C"
