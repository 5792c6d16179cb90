// The line capture, as pcapng blocks gathered in a fixed buffer.
#include "link/capture.h"

#include <android/log.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "link/log.h"

#ifndef TAGWELL_VERSION
#error "TAGWELL_VERSION names the library's version"
#endif

namespace tagwell::capture {

namespace {

constexpr char kEnvironment[] = "TAGWELL_CAPTURE";
constexpr char kBoundEnvironment[] = "TAGWELL_CAPTURE_MAX";
// The most bytes a capture file holds unless TAGWELL_CAPTURE_MAX says
// otherwise, and the least it may say: room for the section, the line and a
// few chunks.
constexpr long long kDefaultBound = 67108864;
constexpr long long kSmallestBound = 1024;
constexpr char kApplication[] = "libtagwell " TAGWELL_VERSION;
constexpr char kComment[] = "tagwell " TAGWELL_VERSION " line capture";
constexpr char kInterfaceDescription[] = "tagwell serial line";

constexpr std::uint32_t kSectionHeaderBlock = 0x0A0D0D0A;
constexpr std::uint32_t kInterfaceDescriptionBlock = 0x00000001;
constexpr std::uint32_t kEnhancedPacketBlock = 0x00000006;
constexpr std::uint32_t kByteOrderMagic = 0x1A2B3C4D;
constexpr std::uint16_t kLinkTypeUser0 = 147;

constexpr std::uint16_t kOptionEnd = 0;
constexpr std::uint16_t kOptionComment = 1;
constexpr std::uint16_t kOptionApplication = 4;
constexpr std::uint16_t kOptionName = 2;
constexpr std::uint16_t kOptionDescription = 3;
constexpr std::uint16_t kOptionSpeed = 8;
constexpr std::uint16_t kOptionTimestampResolution = 9;
constexpr std::uint16_t kOptionFlags = 2;
constexpr std::uint8_t kMicroseconds = 6;

constexpr std::uint32_t kInbound = 1;
constexpr std::uint32_t kOutbound = 2;

// Room for a Java call's frames and replies, so that one write a call is the rule.
constexpr std::size_t kBufferSize = 16384;
constexpr std::size_t kPathSize = 4096;
constexpr std::size_t kTtySize = 256;

constexpr std::uint32_t padded(std::size_t length) {
    return static_cast<std::uint32_t>((length + 3) & ~std::size_t{3});
}
constexpr std::uint32_t option_size(std::size_t length) { return 4 + padded(length); }
// Every block: its type and length in front, the length again at its end.
constexpr std::uint32_t kFraming = 12;
constexpr std::uint32_t kEndOfOptions = 4;

struct Capture {
    int fd = -1;
    // The file of the running capture, or of the last one in the process.
    char path[kPathSize] = {};
    // The capture of path could not be written: it stays stopped.
    bool failed = false;
    bool regular = false;
    // The file never grows past this many bytes.
    long long bound = kDefaultBound;

    // Where the file of a closed capture was left, so that a later open goes on with it.
    bool resumable = false;
    dev_t device = 0;
    ino_t inode = 0;

    // Interface descriptions in the section, and the newest one's line.
    std::uint32_t interfaces = 0;
    char tty[kTtySize] = {};
    std::uint64_t speed = 0;

    unsigned char buffer[kBufferSize] = {};
    std::size_t fill = 0;
    // Offsets in the file: everything appended, the end of the last whole
    // block, and the end of the last whole block that is in the file.
    off_t appended = 0;
    off_t block_end = 0;
    off_t safe_size = 0;

    int java_calls = 0;
};

Capture g_capture;

// The library's callers see errno as the line left it.
class ErrnoKept {
public:
    ErrnoKept() : saved_(errno) {}
    ~ErrnoKept() { errno = saved_; }
    ErrnoKept(const ErrnoKept &) = delete;
    ErrnoKept &operator=(const ErrnoKept &) = delete;

private:
    int saved_;
};

// Stops the capture for good, leaving the file at its last whole block. The
// log names the file by its first 255 characters at most, so that the reason
// stays within a log line.
void fail_because(const char *reason) {
    tagwell::log_fault("%s %.255s: %s, the capture stops", kEnvironment, g_capture.path, reason);
    if (g_capture.fd >= 0) {
        if (g_capture.regular) (void)!ftruncate(g_capture.fd, g_capture.safe_size);
        close(g_capture.fd);
    }
    g_capture.fd = -1;
    g_capture.failed = true;
    g_capture.resumable = false;
    g_capture.fill = 0;
}

void fail(int error) {
    // Opened with O_NOFOLLOW: the capture never writes through a link to a file it did not create.
    fail_because(error == ELOOP ? "a symbolic link, which is not followed" : std::strerror(error));
}

bool write_out() {
    std::size_t done = 0;
    while (done < g_capture.fill) {
        const ssize_t taken = write(g_capture.fd, g_capture.buffer + done, g_capture.fill - done);
        if (taken > 0) {
            done += static_cast<std::size_t>(taken);
        } else if (taken < 0 && errno == EINTR) {
            continue;
        } else {
            // A device that would block (or takes nothing) fails as a full one.
            fail(taken < 0 && errno != EAGAIN ? errno : ENOSPC);
            return false;
        }
    }
    g_capture.fill = 0;
    g_capture.safe_size = g_capture.block_end;
    return true;
}

void flush() {
    if (g_capture.fd >= 0 && g_capture.fill > 0) write_out();
}

void append(const void *bytes, std::size_t count) {
    const auto *from = static_cast<const unsigned char *>(bytes);
    while (count > 0 && g_capture.fd >= 0) {
        if (g_capture.fill == kBufferSize && !write_out()) return;
        std::size_t piece = kBufferSize - g_capture.fill;
        if (piece > count) piece = count;
        std::memcpy(g_capture.buffer + g_capture.fill, from, piece);
        g_capture.fill += piece;
        g_capture.appended += static_cast<off_t>(piece);
        from += piece;
        count -= piece;
    }
}

// Whether a block of total bytes keeps the file within its bound. When it
// would not, what is gathered goes out (whole blocks only) and the capture
// stops there, so the file ends well formed.
bool room_for(std::uint32_t total) {
    // In long long: a 32-bit off_t would overflow near a bound past 2 GB.
    if (static_cast<long long>(g_capture.appended) + total <= g_capture.bound) return true;
    if (g_capture.fill > 0 && !write_out()) return false;
    char reason[96];
    std::snprintf(reason, sizeof reason, "the file reached its bound of %lld bytes (%s)", g_capture.bound,
                  kBoundEnvironment);
    fail_because(reason);
    return false;
}

void u16(std::uint16_t value) {
    const unsigned char bytes[2] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8)};
    append(bytes, sizeof bytes);
}
void u32(std::uint32_t value) {
    u16(static_cast<std::uint16_t>(value));
    u16(static_cast<std::uint16_t>(value >> 16));
}
void u64(std::uint64_t value) {
    u32(static_cast<std::uint32_t>(value));
    u32(static_cast<std::uint32_t>(value >> 32));
}
void zeros(std::size_t count) {
    static const unsigned char kZeros[3] = {};
    append(kZeros, count);
}

// Little-endian fields gathered in place, exactly N bytes of them.
template <std::size_t N> struct Fields {
    unsigned char bytes[N] = {};
    std::size_t size = 0;
    void u16(std::uint16_t value) {
        bytes[size++] = static_cast<unsigned char>(value);
        bytes[size++] = static_cast<unsigned char>(value >> 8);
    }
    void u32(std::uint32_t value) {
        u16(static_cast<std::uint16_t>(value));
        u16(static_cast<std::uint16_t>(value >> 16));
    }
};

// Bytes padded with zeros to a multiple of four.
void padded_bytes(const void *bytes, std::size_t count) {
    append(bytes, count);
    zeros(padded(count) - count);
}

void option(std::uint16_t code, const void *value, std::size_t length) {
    u16(code);
    u16(static_cast<std::uint16_t>(length));
    padded_bytes(value, length);
}
void text_option(std::uint16_t code, const char *text) { option(code, text, std::strlen(text)); }

void begin_block(std::uint32_t type, std::uint32_t total) {
    u32(type);
    u32(total);
}
void end_block(std::uint32_t total) {
    u32(total);
    g_capture.block_end = g_capture.appended;
}

void section_header() {
    // Magic, version, section length; the options.
    const std::uint32_t total = kFraming + 16 + option_size(std::strlen(kApplication)) +
                                option_size(std::strlen(kComment)) + kEndOfOptions;
    if (!room_for(total)) return;
    begin_block(kSectionHeaderBlock, total);
    u32(kByteOrderMagic);
    u16(1);
    u16(0);
    u64(~std::uint64_t{0}); // section length not given
    text_option(kOptionApplication, kApplication);
    text_option(kOptionComment, kComment);
    option(kOptionEnd, nullptr, 0);
    end_block(total);
}

void interface_description() {
    const std::size_t name = std::strlen(g_capture.tty);
    // Link type, reserved, snapshot length; the options.
    std::uint32_t total = kFraming + 8 + option_size(name) + option_size(std::strlen(kInterfaceDescription)) +
                          option_size(1) + kEndOfOptions;
    if (g_capture.speed != 0) total += option_size(8);
    if (!room_for(total)) return;
    begin_block(kInterfaceDescriptionBlock, total);
    u16(kLinkTypeUser0);
    u16(0);
    u32(0); // no snapshot length
    option(kOptionName, g_capture.tty, name);
    text_option(kOptionDescription, kInterfaceDescription);
    if (g_capture.speed != 0) {
        u16(kOptionSpeed);
        u16(8);
        u64(g_capture.speed);
    }
    option(kOptionTimestampResolution, &kMicroseconds, 1);
    option(kOptionEnd, nullptr, 0);
    end_block(total);
    ++g_capture.interfaces;
}

void packet(std::uint32_t direction, const unsigned char *bytes, int count) {
    if (g_capture.fd < 0 || g_capture.interfaces == 0 || bytes == nullptr || count <= 0) return;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const std::uint64_t microseconds = static_cast<std::uint64_t>(now.tv_sec) * 1000000u +
                                       static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
    const auto length = static_cast<std::uint32_t>(count);
    // Interface, time, two lengths; the bytes; the options. The fields
    // around the bytes go in at once: this runs for every chunk.
    const std::uint32_t total = kFraming + 20 + padded(length) + option_size(4) + kEndOfOptions;
    if (!room_for(total)) return;
    Fields<28> head;
    head.u32(kEnhancedPacketBlock);
    head.u32(total);
    head.u32(g_capture.interfaces - 1);
    head.u32(static_cast<std::uint32_t>(microseconds >> 32));
    head.u32(static_cast<std::uint32_t>(microseconds));
    head.u32(length);
    head.u32(length);
    append(head.bytes, sizeof head.bytes);
    padded_bytes(bytes, length);
    Fields<16> tail;
    tail.u16(kOptionFlags);
    tail.u16(4);
    tail.u32(direction);
    tail.u32(0); // opt_endofopt
    tail.u32(total);
    append(tail.bytes, sizeof tail.bytes);
    g_capture.block_end = g_capture.appended;
}

enum class Lock { taken, held_elsewhere };

// One writer a file: an exclusive lock on the open file, which another
// process's capture of the same file cannot take while this one runs. A file
// system that takes no locks at all leaves the capture unlocked rather than
// stopped.
Lock lock(int fd) {
    int locked;
    do {
        locked = flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    return locked != 0 && errno == EWOULDBLOCK ? Lock::held_elsewhere : Lock::taken;
}

constexpr int kOpenFlags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// The file of a capture that closed earlier in the process, when it is still
// as that capture left it: the section goes on. A file emptied or changed
// meanwhile is not, since what follows would have no section header.
bool resume() {
    if (!g_capture.resumable) return false;
    g_capture.resumable = false;
    const int fd = open(g_capture.path, kOpenFlags | O_APPEND);
    if (fd < 0) return false;
    struct stat file {};
    if (lock(fd) != Lock::taken || fstat(fd, &file) != 0 || !S_ISREG(file.st_mode) || file.st_dev != g_capture.device ||
        file.st_ino != g_capture.inode || file.st_size != g_capture.safe_size) {
        close(fd);
        return false;
    }
    g_capture.fd = fd;
    g_capture.appended = g_capture.block_end = file.st_size;
    g_capture.fill = 0;
    return true;
}

// A new file: the section header, and no interface yet.
void begin() {
    // Not waiting on a FIFO nobody reads, nor on a device that holds its
    // writes; not truncated before the lock is ours, so that another
    // process's running capture stays whole.
    const int fd = open(g_capture.path, kOpenFlags | O_CREAT, 0644);
    if (fd < 0) {
        fail(errno);
        return;
    }
    // A file, or a device such as /dev/null; never a tty, where the blocks
    // would reach a module as bytes on its line.
    struct stat file {};
    if (fstat(fd, &file) != 0 || !(S_ISREG(file.st_mode) || S_ISCHR(file.st_mode)) || isatty(fd)) {
        close(fd);
        fail(EINVAL);
        return;
    }
    const bool regular = S_ISREG(file.st_mode);
    if (regular && lock(fd) == Lock::held_elsewhere) {
        close(fd);
        fail_because("another process writes its capture to this file");
        return;
    }
    if (regular && ftruncate(fd, 0) != 0) {
        const int error = errno;
        close(fd);
        fail(error);
        return;
    }
    g_capture.fd = fd;
    g_capture.regular = regular;
    g_capture.interfaces = 0;
    g_capture.tty[0] = '\0';
    g_capture.speed = 0;
    g_capture.fill = 0;
    g_capture.appended = g_capture.block_end = g_capture.safe_size = 0;
    section_header();
}

// TAGWELL_CAPTURE_MAX: unset or empty, the default; otherwise a whole number
// of bytes, at least kSmallestBound. False for anything else.
bool read_bound(long long &bound) {
    const char *text = std::getenv(kBoundEnvironment);
    bound = kDefaultBound;
    if (text == nullptr || text[0] == '\0') return true;
    long long value = 0;
    for (const char *digit = text; *digit != '\0'; ++digit) {
        // 18 digits at most: no overflow, and far past any file.
        if (*digit < '0' || *digit > '9' || digit - text >= 18) return false;
        value = value * 10 + (*digit - '0');
    }
    if (value < kSmallestBound) return false;
    bound = value;
    return true;
}

void start_if_asked() {
    const char *wanted = std::getenv(kEnvironment);
    if (wanted == nullptr || wanted[0] == '\0') return;
    // A name too long to keep is kept by its start, which tells it again.
    if (std::strncmp(wanted, g_capture.path, kPathSize - 1) != 0) {
        const std::size_t length = std::strlen(wanted);
        if (length >= kPathSize) {
            std::memcpy(g_capture.path, wanted, kPathSize - 1);
            g_capture.path[kPathSize - 1] = '\0';
            fail(ENAMETOOLONG);
            return;
        }
        std::memcpy(g_capture.path, wanted, length + 1);
        g_capture.failed = false;
        g_capture.resumable = false;
    } else if (g_capture.failed) {
        return;
    }
    if (!read_bound(g_capture.bound)) {
        char reason[96];
        std::snprintf(reason, sizeof reason, "%s is not a number of bytes from %lld up", kBoundEnvironment,
                      kSmallestBound);
        fail_because(reason);
        return;
    }
    if (!resume()) begin();
}

} // namespace

std::uint64_t line_speed(int rate_code) {
    struct Rate {
        speed_t code;
        std::uint64_t bits_per_second;
    };
    static const Rate kRates[] = {
        {B50, 50},           {B75, 75},           {B110, 110},         {B134, 134},         {B150, 150},
        {B200, 200},         {B300, 300},         {B600, 600},         {B1200, 1200},       {B1800, 1800},
        {B2400, 2400},       {B4800, 4800},       {B9600, 9600},       {B19200, 19200},     {B38400, 38400},
        {B57600, 57600},     {B115200, 115200},   {B230400, 230400},   {B460800, 460800},   {B500000, 500000},
        {B576000, 576000},   {B921600, 921600},   {B1000000, 1000000}, {B1152000, 1152000}, {B1500000, 1500000},
        {B2000000, 2000000}, {B2500000, 2500000}, {B3000000, 3000000}, {B3500000, 3500000}, {B4000000, 4000000},
    };
    const auto code = static_cast<speed_t>(rate_code) & CBAUD;
    for (const Rate &rate : kRates) {
        if (rate.code == code) return rate.bits_per_second;
    }
    return 0;
}

void line_configured(const char *tty, int rate_code) {
    ErrnoKept kept;
    if (g_capture.fd < 0) start_if_asked();
    if (g_capture.fd < 0) return;
    const char *name = tty != nullptr ? tty : "";
    const std::uint64_t speed = line_speed(rate_code);
    if (g_capture.interfaces > 0 && std::strncmp(name, g_capture.tty, kTtySize - 1) == 0 && speed == g_capture.speed)
        return;
    std::strncpy(g_capture.tty, name, kTtySize - 1);
    g_capture.tty[kTtySize - 1] = '\0';
    g_capture.speed = speed;
    interface_description();
    link_call_ended();
}

void outbound(const unsigned char *bytes, int count) {
    ErrnoKept kept;
    packet(kOutbound, bytes, count);
}

void inbound(const unsigned char *bytes, int count) {
    ErrnoKept kept;
    packet(kInbound, bytes, count);
}

void link_call_ended() {
    // Without a capture nothing is buffered, and the count of Java calls,
    // kept under the call lock, is not looked at.
    if (g_capture.fill == 0 || g_capture.java_calls > 0) return;
    ErrnoKept kept;
    flush();
}

void stop() {
    ErrnoKept kept;
    if (g_capture.fd < 0) return;
    flush();
    if (g_capture.fd < 0) return;
    struct stat file {};
    g_capture.resumable = g_capture.regular && fstat(g_capture.fd, &file) == 0;
    if (g_capture.resumable) {
        g_capture.device = file.st_dev;
        g_capture.inode = file.st_ino;
    }
    close(g_capture.fd);
    g_capture.fd = -1;
}

void java_call_began() { ++g_capture.java_calls; }

void java_call_ended() {
    if (--g_capture.java_calls > 0 || g_capture.fill == 0) return;
    ErrnoKept kept;
    flush();
}

} // namespace tagwell::capture
