/*
 * The firmware load of a Magic module through its boot loader.
 *
 * The load probes the running firmware at 115200 baud with the GetParameter
 * frame; when nothing answers, it pulses the module's reset, wakes the boot
 * loader with 0xFE at 9600 baud (falling back to 115200), hands over with 0xB5,
 * asks it to start with 0xDB and sends 0xFD, the image and six 0xD3 at 115200
 * baud. It blocks for seconds. The image is a build input (TAGWELL_FIRMWARE_IMAGE);
 * a library built without one loads nothing.
 *
 * The load holds the tty and its lock from the probe to its end: the rate
 * changes on the open descriptor (tcsetattr), so no other process can open
 * the tty between the stages, and no other process's module is reset. A tty
 * another process holds when the load begins ends it at once with
 * TAGWELL_FW_LINE_BUSY: no power line switched, no reset, nothing sent.
 */
#ifndef TAGWELL_FIRMWARE_H
#define TAGWELL_FIRMWARE_H

#include <tagwell/export.h>

TAGWELL_BEGIN_DECLS

/* Results of rf_fw_download (and of the Java method init). */
enum {
    TAGWELL_FW_OK = 0,        /* the running firmware answered the probe, or the image was sent */
    TAGWELL_FW_NO_SYNC = -1,  /* the boot loader never answered 0xFE */
    TAGWELL_FW_NO_START = -2, /* the boot loader never answered 0xDB */
    TAGWELL_FW_NO_IMAGE =
        -3, /* the firmware did not answer and the library carries no image; no reset */
    TAGWELL_FW_TRANSFER_FAILED = -4, /* the line stopped taking the image or the end marker */
    TAGWELL_FW_LINE_BUSY =
        -5, /* another process holds the module's tty: nothing switched, nothing sent */
    TAGWELL_FW_RESET_NEEDED =
        -6, /* TAGWELL_LOAD_NO_RESET: the boot loader did not answer, and nothing reset it */
    TAGWELL_FW_NOT_STARTED = -7 /* no line open, or unknown flags: nothing switched or sent */
};

/* Loads the library's firmware image into a Magic module whose firmware does
 * not answer. path is handed to openportserial, which does not consult it (it
 * may be null). Every exit leaves the tty closed (g_port -1) and the module's
 * power on, with the power-control device open in setio (a busy line's exit
 * opens and switches nothing). Returns a TAGWELL_FW_ result;
 * the outcome record (tagwell/outcome.h) says TAGWELL_OUTCOME_LOAD with how far
 * the load got, which tells a running firmware from a loaded image (both 0);
 * TAGWELL_LOAD_LINE_BUSY with TAGWELL_FW_LINE_BUSY. A port this process left
 * open is used as it is (its rate for the probe) and closed at the end. */
TAGWELL_API int rf_fw_download(const char *path);

/* tagwell_load_firmware's flags */
enum {
    /* A module without the terminal's power control (a line tagwell_open_line
     * opened without TAGWELL_LINE_POWER_CONTROL) cannot be reset into its boot
     * loader from here: no power-control device is touched, the reset pulse is
     * skipped, and the module is expected in its boot loader already (reset by
     * hand, or by its own board). A boot loader that does not answer then ends
     * the load with TAGWELL_FW_RESET_NEEDED. */
    TAGWELL_LOAD_NO_RESET = 1
};

/* The load of rf_fw_download on the line open now: one tagwell_open_line
 * opened (any tty; the probe at the line's own rate), or openport /
 * openportserial. The boot loader's stages run at its own rates, 9600 and
 * 115200, on the held descriptor. With flags 0 the power lines are switched
 * as by rf_fw_download (line B on for the probe, the reset pulse); with
 * TAGWELL_LOAD_NO_RESET nothing switches them. Every exit but
 * TAGWELL_FW_NOT_STARTED closes the tty (g_port -1) and leaves the power as
 * it was. Returns a TAGWELL_FW_ result; the outcome record as for
 * rf_fw_download, with TAGWELL_LOAD_RESET_NEEDED beside
 * TAGWELL_FW_RESET_NEEDED, and NOT_OPEN or BAD_ARGUMENT with
 * TAGWELL_FW_NOT_STARTED. */
TAGWELL_API int tagwell_load_firmware(int flags);

/* The image bytes the load in progress has sent so far (the last load's once
 * it ended; 0 before its transfer); *image_bytes, when not null, receives the
 * image's size (0 without an image). Unlike every other function it may be
 * called from another thread while a load runs, for a progress bar. */
TAGWELL_API int tagwell_load_progress(int *image_bytes);

TAGWELL_END_DECLS

#endif
