/*
 * A line on any serial tty: the module families are also sold as USB-serial
 * readers and as UART modules on Linux boards, on a tty such as
 * "/dev/ttyUSB0", at a rate of their own, and without the terminal's power
 * control. These functions are additions beside openport (link.h), which
 * keeps its behaviour.
 *
 * The line opened here is the library's one line (g_port): every sender,
 * every Java method and closeport / closeserial work on it as on a line
 * openport opened. Threads and the outcome record: as for openport.
 */
#ifndef TAGWELL_LINE_H
#define TAGWELL_LINE_H

#include <tagwell/export.h>

TAGWELL_BEGIN_DECLS

/* tagwell_open_line's flags */
enum {
    /* The terminal's power control: "/dev/msm_io_zel" with line C switched on
     * (then a 500 ms wait for the module), or else "/dev/scan", as openport.
     * Without it no power-control device is touched: a module on its own
     * supply, which has no line C and no reset through the power device. */
    TAGWELL_LINE_POWER_CONTROL = 1
};

/* tagwell_open_line's results */
enum {
    TAGWELL_LINE_OPENED = 0,            /* opened, claimed and configured */
    TAGWELL_LINE_ALREADY_OPEN = 1,      /* a line was open already: nothing changed */
    TAGWELL_LINE_SETTINGS_UNREAD = -1,  /* the tty's settings could not be read (not a tty) */
    TAGWELL_LINE_SETTINGS_REFUSED = -2, /* the tty refused the settings */
    TAGWELL_LINE_NOT_OPENED = -3,  /* no such tty, no permission, or another process holds it */
    TAGWELL_LINE_BAD_REQUEST = -4, /* path null or empty, a rate termios lacks, unknown flags */
    TAGWELL_LINE_NO_POWER_CONTROL = -20 /* power control asked, and no power-control device opens */
};

/* Opens path (O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC), takes its lock
 * (flock LOCK_EX | LOCK_NB, as openport: a tty another process holds is left
 * untouched), powers the module when flags ask for it, then sets the tty raw
 * 8N1 at rate bit/s: 9600, 19200, 38400, 57600, 115200, 230400, 460800,
 * 500000, 576000 or 921600 (where termios has it). closeport and closeserial
 * close it; closeport also switches line C off when the power control was
 * taken. A failed open undoes what it did, in closeport's order. Returns a
 * TAGWELL_LINE_ value; the outcome record says why an open was refused
 * (TAGWELL_OUTCOME_NO_SUCH_TTY, PERMISSION_DENIED, LINE_BUSY,
 * NO_POWER_CONTROL, OPEN_FAILED with errno, BAD_ARGUMENT) or OPENED. Line
 * capture (TAGWELL_CAPTURE) and the log's filter (TAGWELL_LOG) as for
 * openport. */
TAGWELL_API int tagwell_open_line(const char *path, int rate, int flags);

/* tagwell_detect's results, beside the negative TAGWELL_LINE_ values */
enum {
    TAGWELL_DETECT_NONE = 0,   /* the line opened, and neither family answered */
    TAGWELL_DETECT_READER = 1, /* a module of reader frames (header A0) answered */
    TAGWELL_DETECT_MAGIC = 2   /* a Magic module (header BB) answered */
};

/* Opens path at rate bit/s without power control, asks in each family's
 * terms with commands that change nothing and use no RF (the reader
 * family's GetFirmwareVersion at the broadcast address 0xFF, about 400 ms
 * at most; then the Magic family's GetTransmissionPower, about 2 s at most)
 * and closes the line again. Returns a TAGWELL_DETECT_ value, or the
 * negative TAGWELL_LINE_ value of an open that failed (TAGWELL_LINE_NOT_OPENED,
 * with the outcome LINE_BUSY, while this process has a line open). The
 * outcome record: ANSWERED when a family answered, else what the open or the
 * last wait came to. */
TAGWELL_API int tagwell_detect(const char *path, int rate);

TAGWELL_END_DECLS

#endif
