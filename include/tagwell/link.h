/*
 * The module link: the serial tty that carries the module's frames and the
 * power-control device that switches its supply lines.
 *
 * Devices: "/dev/msm_io_zel" (power control, ioctl request IO_SET with a line
 * argument), "/dev/scan" (fallback power control), and the ttys
 * "/dev/ttyMSM0", "/dev/ttyMT1", "/dev/ttyS4".
 *
 * One owner of the line: openport and openportserial take an exclusive lock
 * on the tty they open (flock, LOCK_EX | LOCK_NB), held until the tty is
 * closed (closeport, closeserial, or the process's end). While one process
 * holds it, another process's open of the same tty fails with -3, touching
 * neither the tty nor the power control. Within one process a second open
 * finds the tty open and returns 1, as before.
 *
 * Every descriptor the library opens (the tty, the power-control devices) is
 * close-on-exec (O_CLOEXEC): a child the app starts keeps neither the line
 * nor its lock.
 *
 * What each call came to (opened, refused and why, sent, the line failed with
 * its errno) is in the outcome record (tagwell/outcome.h).
 *
 * The tty is opened non-blocking (O_NONBLOCK) for the life of g_port, so that
 * writeport never blocks on a line that holds its output; a native caller
 * that reads or writes g_port itself sees EAGAIN where a blocking descriptor
 * would wait. The library's own reads wait for the line as documented below.
 *
 * The line's read settings are the library's (VMIN 0, VTIME 1). Another
 * program that opens the tty without the lock (locks are advisory) and sets
 * VMIN 0 / VTIME 0 makes an empty read return 0 at once; when a read returns
 * 0 and the line did not hang up, the library sets its own back and waits in
 * poll, so its reads and reply waits keep their times and never spin. A
 * clean exchange never meets such a read and pays nothing for it.
 *
 * Threads: these C functions take no lock; a native caller calls them one at
 * a time. The Java methods take the library's one call lock, in the order
 * the calls arrive.
 *
 * Line capture: when the environment variable TAGWELL_CAPTURE names a file as
 * openport or openportserial configures the line, every chunk written to or
 * read from the line goes into that file as pcapng (docs/captures.md), with
 * its time and direction, until closeport. A file that cannot be written
 * stops the capture with one log line; no function's result changes.
 */
#ifndef TAGWELL_LINK_H
#define TAGWELL_LINK_H

#include <tagwell/export.h>
#include <tagwell/status.h>

TAGWELL_BEGIN_DECLS

/* Power-control request and its line arguments. */
enum {
    IO_SET = 1,
    IO_A_ON = 1,
    IO_A_OFF = 2,
    IO_B_OFF = 6,
    IO_B_ON = 7,
    IO_C_OFF = 8,
    IO_C_ON = 9
};

/* Descriptor of the serial tty: open when 0 or more, -1 while closed. */
TAGWELL_API extern int g_port;
/* Descriptor of the power-control device: open when 0 or more, -1 while
 * closed (and at load). */
TAGWELL_API extern int setio;

/* Opens path and takes its lock, then powers line C on (and waits 500 ms) and
 * sets the tty to 115200 baud, raw 8N1. With a tty already open it powers
 * line C again and returns 1. Returns 0 when opened and configured;
 * -1/-2 when reading/writing the line settings failed; -3 when path is null,
 * cannot be opened or is held by another process (nothing powered, nothing
 * sent); -20 when no power-control device opens. A failed open undoes what it
 * did, in closeport's order: line C off, the power-control device closed,
 * then the tty closed. The outcome record says OPENED, or why not:
 * NO_SUCH_TTY, PERMISSION_DENIED, LINE_BUSY (another process holds the tty),
 * NO_POWER_CONTROL, OPEN_FAILED (the settings), BAD_ARGUMENT (null path). */
TAGWELL_API int openport(const char *path);
/* Opens the first of "/dev/ttyMSM0", "/dev/ttyMT1", "/dev/ttyS4" that exists
 * as a directory entry (lstat) and takes its lock, with the rate code rate
 * (its CBAUD bits), without touching power control. path is not consulted.
 * Returns as openport; -3 when none of the ttys exists, or when the first
 * that exists does not open (a dangling symlink, a folder, a node this
 * process may not open) or is held by another process: the probe ends there,
 * as the ttys after it carry no module, and the outcome record says why. */
TAGWELL_API int openportserial(const char *path, int rate);
/* Switches line C off and closes the power-control device, then closes the tty.
 * Returns the tty's close result, or g_port when it was not open. */
TAGWELL_API int closeport(void);
/* Closes the tty only. Returns the close result, or g_port when it was not open. */
TAGWELL_API int closeserial(void);
/* Writes all length bytes, waiting for room while the line holds its output
 * (a signal does not end the wait). Returns length, or 0 when the tty is
 * closed, the arguments are bad, the line fails, or it takes no byte for
 * 1.6 s. The outcome record says SENT, NOT_OPEN, BAD_ARGUMENT, or
 * LINE_FAILED with the write's errno (ETIMEDOUT for the 1.6 s). */
TAGWELL_API int writeport(const unsigned char *data, int length);
/* Collects up to size bytes, returning at once when all have come, otherwise
 * after four empty reads in a row (about 400 ms of silence). Returns the count;
 * 0 when the tty is closed or size is not positive. */
TAGWELL_API int readbuf(unsigned char *destination, int size);
/* As readbuf, logging "readbufauto" first and printing each byte as "-%02x". */
TAGWELL_API int readbufauto(unsigned char *destination, int size);
/* One read of up to size bytes (returns after at most about 100 ms). Returns what
 * the read returns, or 0 when the tty is closed or size is not positive. */
TAGWELL_API int readportserial(unsigned char *destination, int size);
/* The same single read as readportserial. */
TAGWELL_API int readport(unsigned char *destination, int size);
/* Discards everything queued in the tty in both directions. Returns the flush
 * result, or g_port when the tty is closed. */
TAGWELL_API int Cleantemp(void);
/* Opens "/dev/msm_io_zel" into setio (closing the one held) and switches line B
 * on. Returns the ioctl result, or the descriptor when it did not open. */
TAGWELL_API int poweron(void);
/* Switches line B off through setio. Returns the ioctl result, or setio when
 * not open. */
TAGWELL_API int poweroff(void);
/* Pulses lines A, B and C off for 300 ms through a descriptor of its own, or
 * writes "0" then "1" to "/dev/scan" when "/dev/msm_io_zel" does not open.
 * Returns the result of closing that descriptor. */
TAGWELL_API int Reset(void);

/* The library also exports int main(void), a stand-alone check of the line for
 * native callers: it prints "start", opens the Magic module's tty at 115200 baud
 * (openportserial), sends MagicStopMultiInventory, makes five reads of up to 8
 * bytes into the start of buf and calls closeport; it returns 0 whatever came
 * back. It is not declared here, where it would clash with the caller's own
 * main: look it up with dlsym on the library's handle. */

TAGWELL_END_DECLS

#endif
