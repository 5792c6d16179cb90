/*
 * What the last call on the line came to.
 *
 * Every Java method, and the C functions that open the line, wait for an
 * answer or load the firmware, record what happened: the answer came, the
 * module was silent, an answer came damaged, only frames of other commands
 * came, the module sent its error answer, the line failed, the open was
 * refused and why, how far a firmware load got. A status such as RESULT_FAIL
 * says only that a call failed; this record says why, without a second
 * command sent to find out. The record is overwritten by the next call: read
 * it right after the call it describes, under the same one-call-at-a-time
 * rule as the rest (export.h).
 *
 * A native caller:
 *
 *     struct tagwell_outcome outcome;
 *     if (openportserial(NULL, TAGWELL_RATE_115200) != 0 &&
 *         tagwell_last_outcome(&outcome) == TAGWELL_OUTCOME_LINE_BUSY)
 *         ... another process holds the module's tty ...
 *
 * Who writes what: the opens (openport, openportserial, either class's Open)
 * OPENED or the refusal with its errno; writeport SENT, NOT_OPEN,
 * BAD_ARGUMENT or LINE_FAILED (errno; ETIMEDOUT for a line that stopped
 * taking bytes); the wait for an answer, when one follows the write, what
 * the line brought; rf_fw_download, tagwell_load_firmware and init LOAD with
 * the stage. Every Java method starts the record afresh (NONE).
 */
#ifndef TAGWELL_OUTCOME_H
#define TAGWELL_OUTCOME_H

#include <tagwell/export.h>

TAGWELL_BEGIN_DECLS

/* tagwell_outcome.kind */
enum {
    TAGWELL_OUTCOME_NONE = 0,      /* nothing recorded yet, or the call did no I/O */
    TAGWELL_OUTCOME_ANSWERED = 1,  /* the call's answer came whole and verified */
    TAGWELL_OUTCOME_SENT = 2,      /* a send-only call wrote its whole frame */
    TAGWELL_OUTCOME_NO_ANSWER = 3, /* silence: no byte came within the call's bound */
    TAGWELL_OUTCOME_BAD_CHECKSUM =
        4, /* a frame of the call's command came with a bad checksum or end mark */
    TAGWELL_OUTCOME_OTHER_FRAMES =
        5, /* bytes came, but only frames of other commands or bytes that start none */
    TAGWELL_OUTCOME_WRONG_FORM =
        6, /* the answer came in a form (length) the method does not take */
    TAGWELL_OUTCOME_ERROR_FRAME = 7, /* the module's error answer; code holds its error code */
    TAGWELL_OUTCOME_LINE_FAILED =
        8, /* a read or write failed or the line hung up; error holds errno */
    TAGWELL_OUTCOME_NOT_OPEN = 9,      /* the line was not open */
    TAGWELL_OUTCOME_BAD_ARGUMENT = 10, /* refused before anything was sent */
    TAGWELL_OUTCOME_OPENED = 11,       /* the line was opened (or was open already) */
    TAGWELL_OUTCOME_NO_SUCH_TTY = 12,  /* open refused: no tty of that name; error holds errno */
    TAGWELL_OUTCOME_PERMISSION_DENIED = 13, /* open refused: the tty may not be opened; errno */
    TAGWELL_OUTCOME_LINE_BUSY = 14,         /* open refused: another process holds the line */
    TAGWELL_OUTCOME_NO_POWER_CONTROL = 15,  /* open refused: no power-control device opens */
    TAGWELL_OUTCOME_OPEN_FAILED = 16,       /* open refused otherwise (line settings); errno */
    TAGWELL_OUTCOME_LOAD = 17               /* a firmware load ended; stage says how */
};

/* tagwell_outcome.stage, for TAGWELL_OUTCOME_LOAD */
enum {
    TAGWELL_LOAD_FIRMWARE_ANSWERED =
        1,                            /* the running firmware answered the probe: nothing loaded */
    TAGWELL_LOAD_LOADED = 2,          /* the boot loader took the whole image */
    TAGWELL_LOAD_NO_SYNC = 3,         /* the boot loader never answered its wake-up */
    TAGWELL_LOAD_NO_START = 4,        /* the boot loader never answered the start request */
    TAGWELL_LOAD_TRANSFER_FAILED = 5, /* the line stopped taking the image or its end */
    TAGWELL_LOAD_NO_IMAGE = 6,        /* the probe went unanswered and the library has no image */
    TAGWELL_LOAD_LINE_BUSY = 7,       /* another process holds the line: nothing switched or sent */
    TAGWELL_LOAD_RESET_NEEDED =
        8 /* no reset asked, and the boot loader did not answer its wake-up */
};

struct tagwell_outcome {
    int kind;     /* a TAGWELL_OUTCOME_ value */
    int command;  /* the command code of the request, or -1 when the call sent none */
    int code;     /* the module's error code (TAGWELL_OUTCOME_ERROR_FRAME), else 0 */
    int error;    /* errno of a line failure or refused open, else 0 */
    int stage;    /* a TAGWELL_LOAD_ value for TAGWELL_OUTCOME_LOAD, else 0 */
    int received; /* bytes the line brought during the call's wait */
};

/* Copies the record of the last call into *into (when not null) and returns
 * its kind. */
TAGWELL_API int tagwell_last_outcome(struct tagwell_outcome *into);

TAGWELL_END_DECLS

#endif
