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
        -5 /* another process holds the module's tty: nothing switched, nothing sent */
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

TAGWELL_END_DECLS

#endif
