package tagwell.uhf;

import tagwell.frames.Family;

/** What a call came to, as the library recorded it (include/tagwell/outcome.h). */
final class Outcome {
    static final int NONE = 0;
    static final int ANSWERED = 1;
    static final int SENT = 2;
    static final int NO_ANSWER = 3;
    static final int BAD_CHECKSUM = 4;
    static final int OTHER_FRAMES = 5;
    static final int WRONG_FORM = 6;
    static final int ERROR_FRAME = 7;
    static final int LINE_FAILED = 8;
    static final int NOT_OPEN = 9;
    static final int BAD_ARGUMENT = 10;
    static final int OPENED = 11;
    static final int NO_SUCH_TTY = 12;
    static final int PERMISSION_DENIED = 13;
    static final int LINE_BUSY = 14;
    static final int NO_POWER_CONTROL = 15;
    static final int OPEN_FAILED = 16;
    static final int LOAD = 17;

    static final int LOAD_FIRMWARE_ANSWERED = 1;
    static final int LOAD_LOADED = 2;
    static final int LOAD_NO_SYNC = 3;
    static final int LOAD_NO_START = 4;
    static final int LOAD_TRANSFER_FAILED = 5;
    static final int LOAD_NO_IMAGE = 6;
    static final int LOAD_LINE_BUSY = 7;

    final int kind;
    final int command;
    final int code;
    final int error;
    final int stage;
    final int received;
    /** The first byte the call's wait received, or -1. */
    final int firstByte;
    /** The header of the family whose whole frames were all the wait received (A0 or BB), or -1. */
    final int framesOf;

    /** The record of the last call, as {@link NativeLine#lastOutcome} gives it. */
    static Outcome last() {
        int[] fields = new int[8];
        NativeLine.lastOutcome(fields);
        return new Outcome(fields);
    }

    Outcome(int[] fields) {
        kind = fields[0];
        command = fields[1];
        code = fields[2];
        error = fields[3];
        stage = fields[4];
        received = fields[5];
        firstByte = fields.length > 6 ? fields[6] : -1;
        framesOf = fields.length > 7 ? fields[7] : -1;
    }

    /**
     * What the call's failure says of a module of the other family: {@code "the line speaks Magic frames"}
     * when all it received were whole frames of the family other than {@code mine}, else null. Only a call
     * that got no answer of its own is judged.
     */
    String otherFamily(Family mine) {
        if (kind != NO_ANSWER && kind != OTHER_FRAMES) {
            return null;
        }
        Family other = mine == Family.READER ? Family.MAGIC : Family.READER;
        if (received == 0 || framesOf != other.header()) {
            return null;
        }
        return other == Family.MAGIC ? "the line speaks Magic frames" : "the line speaks reader frames";
    }

    /** Whether the call's answer came whole and verified. */
    boolean answered() {
        return kind == ANSWERED;
    }

    /**
     * Why a call that did not get its answer failed. {@code wasOpen}: the typed API had the line open, so a
     * closed line is one closed under the call.
     */
    Reason reason(boolean wasOpen) {
        switch (kind) {
            case BAD_CHECKSUM:
            case OTHER_FRAMES:
            case WRONG_FORM:
                return Reason.BAD_ANSWER;
            case ERROR_FRAME:
                return Reason.MODULE_ERROR;
            case LINE_FAILED:
                return Reason.LINE_FAILED;
            case NOT_OPEN:
                return wasOpen ? Reason.LINE_CLOSED : Reason.NOT_OPEN;
            case NO_SUCH_TTY:
                return Reason.NO_SUCH_TTY;
            case PERMISSION_DENIED:
                return Reason.PERMISSION_DENIED;
            case LINE_BUSY:
                return Reason.LINE_BUSY;
            case NO_POWER_CONTROL:
                return Reason.NO_POWER_CONTROL;
            case OPEN_FAILED:
                return Reason.LINE_FAILED;
            default:
                // No answer (the wait's silence), or a record that says nothing of one: bytes that came
                // and made no answer are a garbled one, none at all silence.
                return received > 0 ? Reason.BAD_ANSWER : Reason.NO_ANSWER;
        }
    }

    /** The record in words, for an exception's message. */
    String describe() {
        switch (kind) {
            case NO_ANSWER:
                return "the module does not answer";
            case BAD_CHECKSUM:
                return "the answer failed its checksum";
            case OTHER_FRAMES:
                return "no whole answer came, only other frames or bytes";
            case WRONG_FORM:
                return "the answer came in a form the method does not take";
            case ERROR_FRAME:
                return "the module sent its error answer";
            case LINE_FAILED:
                return "the line failed (errno " + error + ")";
            case NOT_OPEN:
                return "the line was closed";
            case NO_SUCH_TTY:
                return "the terminal has no such tty (errno " + error + ")";
            case PERMISSION_DENIED:
                return "this process may not open the tty (errno " + error + ")";
            case LINE_BUSY:
                return "another process holds the line";
            case NO_POWER_CONTROL:
                return "no power-control device opens (errno " + error + ")";
            case OPEN_FAILED:
                return "the line's settings could not be set (errno " + error + ")";
            default:
                return received > 0 ? "bytes came, but no whole answer" : "the module does not answer";
        }
    }
}
