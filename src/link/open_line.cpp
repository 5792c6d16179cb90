// A line on any tty at any rate the families use, power control optional
// (include/tagwell/line.h). The line is the library's one line: g_port, and
// setio when the power control is taken, so that closeport and closeserial
// close it as they close openport's.
#include <tagwell/line.h>
#include <tagwell/link.h>
#include <tagwell/outcome.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "link/capture.h"
#include "link/log.h"
#include "link/outcome.h"
#include "link/pause.h"
#include "link/serial.h"

using tagwell::link::open_retrying;

namespace {

const char kPowerDevice[] = "/dev/msm_io_zel";
const char kScanDevice[] = "/dev/scan";
constexpr long kPowerUpWaitUs = 500000;

struct Rate {
    int bits_per_second;
    speed_t code;
};

// The rates the families' modules take, where this system's termios has them.
constexpr Rate kRates[] = {
    {9600, B9600},     {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
#ifdef B230400
    {230400, B230400},
#endif
#ifdef B460800
    {460800, B460800},
#endif
#ifdef B500000
    {500000, B500000},
#endif
#ifdef B576000
    {576000, B576000},
#endif
#ifdef B921600
    {921600, B921600},
#endif
};

bool rate_code(int rate, speed_t &code) {
    for (const Rate &known : kRates) {
        if (known.bits_per_second == rate) {
            code = known.code;
            return true;
        }
    }
    return false;
}

// Why a tty did not open, as the outcome record names it.
int refusal(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENXIO:
    case ENODEV: return TAGWELL_OUTCOME_NO_SUCH_TTY;
    case EACCES:
    case EPERM:
    case EROFS: return TAGWELL_OUTCOME_PERMISSION_DENIED;
    case EBUSY: return TAGWELL_OUTCOME_LINE_BUSY;
    default: return TAGWELL_OUTCOME_OPEN_FAILED;
    }
}

// The tty's lock, as openport takes it: a tty another process holds is
// given up at once. A system whose ttys take no locks leaves the line
// unlocked rather than unusable.
bool claimed(int tty) {
    int locked;
    do {
        locked = flock(tty, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    return locked == 0 || errno != EWOULDBLOCK;
}

// Raw 8N1 at code, non-canonical reads as the library's waits expect them
// (VMIN 0, VTIME 1). The errno of a refusal is left for the record.
int configure(int tty, speed_t code) {
    termios settings{};
    if (tcgetattr(tty, &settings) != 0) return TAGWELL_LINE_SETTINGS_UNREAD;
    cfmakeraw(&settings);
    settings.c_cflag |= CLOCAL | CREAD;
    settings.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | CRTSCTS);
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 1;
    if (cfsetispeed(&settings, code) != 0 || cfsetospeed(&settings, code) != 0) return TAGWELL_LINE_SETTINGS_REFUSED;
    if (tcsetattr(tty, TCSANOW, &settings) != 0) return TAGWELL_LINE_SETTINGS_REFUSED;
    return TAGWELL_LINE_OPENED;
}

// Takes the terminal's power control into setio and switches line C on, or
// takes "/dev/scan", as openport does. False when neither opens.
bool power_up() {
    if (setio >= 0) close(setio);
    setio = open_retrying(kPowerDevice, O_RDWR);
    if (setio >= 0) {
        ioctl(setio, IO_SET, static_cast<unsigned long>(IO_C_ON));
        tagwell::pause_us(kPowerUpWaitUs);
        return true;
    }
    setio = open_retrying(kScanDevice, O_RDONLY);
    if (setio >= 0) return true;
    setio = -1;
    return false;
}

} // namespace

extern "C" TAGWELL_API int tagwell_open_line(const char *path, int rate, int flags) {
    tagwell::log_settings_from_env();
    tagwell::capture::FlushAtEnd capture;
    tagwell::outcome::begin();
    speed_t code = 0;
    if (path == nullptr || *path == '\0' || !rate_code(rate, code) || (flags & ~TAGWELL_LINE_POWER_CONTROL) != 0) {
        tagwell::outcome::set(TAGWELL_OUTCOME_BAD_ARGUMENT);
        return TAGWELL_LINE_BAD_REQUEST;
    }
    if (g_port >= 0) {
        tagwell::outcome::set(TAGWELL_OUTCOME_OPENED);
        return TAGWELL_LINE_ALREADY_OPEN;
    }
    const int tty = open_retrying(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (tty < 0) {
        const int error = errno;
        tagwell::outcome::set_error(refusal(error), error);
        return TAGWELL_LINE_NOT_OPENED;
    }
    // Claimed before the module is powered: a line another process owns is
    // left as it was, its power too.
    if (!claimed(tty)) {
        close(tty);
        tagwell::outcome::set_error(TAGWELL_OUTCOME_LINE_BUSY, EWOULDBLOCK);
        return TAGWELL_LINE_NOT_OPENED;
    }
    g_port = tty;
    if ((flags & TAGWELL_LINE_POWER_CONTROL) != 0 && !power_up()) {
        const int error = errno;
        closeserial();
        tagwell::outcome::set_error(TAGWELL_OUTCOME_NO_POWER_CONTROL, error);
        return TAGWELL_LINE_NO_POWER_CONTROL;
    }
    const int configured = configure(tty, code);
    if (configured != TAGWELL_LINE_OPENED) {
        const int error = errno;
        // Undone as closeport would: line C off, the power device closed, the tty closed.
        if ((flags & TAGWELL_LINE_POWER_CONTROL) != 0)
            closeport();
        else
            closeserial();
        tagwell::outcome::set_error(TAGWELL_OUTCOME_OPEN_FAILED, error);
        return configured;
    }
    tagwell::capture::line_configured(path, static_cast<int>(code));
    tagwell::outcome::set(TAGWELL_OUTCOME_OPENED);
    return TAGWELL_LINE_OPENED;
}
