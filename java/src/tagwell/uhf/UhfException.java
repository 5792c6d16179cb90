package tagwell.uhf;

/**
 * A call on a {@link UhfReader} that did not do what it asked: {@link #reason()} says why, and
 * {@link #moduleCode()} gives the module's own error code when the module answered with one.
 */
public class UhfException extends Exception {
    private static final long serialVersionUID = 1L;

    /** Why the call failed. */
    private final Reason reason;
    /** The module's error code, or -1. */
    private final int moduleCode;
    /** The system's error number, or 0. */
    private final int errorNumber;

    /**
     * A failure for which the module gave no code.
     *
     * @param reason why the call failed
     * @param message what happened, in words
     */
    public UhfException(Reason reason, String message) {
        this(reason, -1, message);
    }

    /**
     * A failure with the module's error code (0 to 255), or -1 when it gave none.
     *
     * @param reason why the call failed
     * @param moduleCode the module's error code, 0 to 255, or -1 when it gave none
     * @param message what happened, in words
     */
    public UhfException(Reason reason, int moduleCode, String message) {
        this(reason, moduleCode, 0, message);
    }

    /**
     * A failure with the module's error code (or -1) and the system's error number of a failed line or a
     * refused open (or 0), which the message names.
     *
     * @param reason why the call failed
     * @param moduleCode the module's error code, 0 to 255, or -1 when it gave none
     * @param errorNumber the system's error number (errno), or 0
     * @param message what happened, in words
     */
    public UhfException(Reason reason, int moduleCode, int errorNumber, String message) {
        super(message + (moduleCode >= 0 ? String.format(" (module code %02X)", moduleCode) : "")
                + (errorNumber != 0 && !message.contains("errno") ? " (errno " + errorNumber + ")" : "")
                + " [" + reason + "]");
        if (reason == null) {
            throw new NullPointerException("reason");
        }
        this.reason = reason;
        this.moduleCode = moduleCode;
        this.errorNumber = errorNumber;
    }

    /**
     * Why the call failed.
     *
     * @return never null
     */
    public Reason reason() {
        return reason;
    }

    /**
     * The module's error code, 0 to 255, or -1 when the module gave none.
     *
     * @return 0 to 255, or -1
     */
    public int moduleCode() {
        return moduleCode;
    }

    /**
     * The system's error number (errno) of a {@link Reason#LINE_FAILED} line, or of an open refused as
     * {@link Reason#NO_SUCH_TTY}, {@link Reason#PERMISSION_DENIED} or {@link Reason#NO_POWER_CONTROL}; 0 when
     * none applies.
     *
     * @return the errno, or 0
     */
    public int errorNumber() {
        return errorNumber;
    }
}
