package tagwell.uhf;

/** Why a call on a {@link UhfReader} failed; {@link UhfException#reason()} gives it. */
public enum Reason {
    /** The reader is not open: {@link UhfReader#open()} was not called, failed, or {@link UhfReader#close()} came first. */
    NOT_OPEN,
    /** The line could not be opened: another process holds the tty. */
    LINE_BUSY,
    /** The line could not be opened: the terminal has no such tty. */
    NO_SUCH_TTY,
    /** The line could not be opened: this process may not open the tty. */
    PERMISSION_DENIED,
    /** The line could not be opened: no power-control device opens. */
    NO_POWER_CONTROL,
    /** A read or write on the line failed, or the line hung up. */
    LINE_FAILED,
    /** The line was closed under the call, by another call or the other class. */
    LINE_CLOSED,
    /** The module sent nothing within the call's time. */
    NO_ANSWER,
    /** The module sent bytes, but no whole answer to the call: a bad checksum, a short or garbled frame. */
    BAD_ANSWER,
    /** No tag answered the operation: none in the field, or none with the target's EPC. */
    NO_TAG,
    /** The tag refused the access or kill password. */
    WRONG_PASSWORD,
    /** The memory is locked against the operation. */
    MEMORY_LOCKED,
    /** The bank, address or word count lies outside the tag's memory. */
    MEMORY_OVERRUN,
    /** The module refused the command with an error code of its own ({@link UhfException#moduleCode()}). */
    MODULE_ERROR
}
