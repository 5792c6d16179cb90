package tagwell.uhf;

/**
 * A call on a {@link UhfReader} that did not do what it asked: {@link #reason()} says why, and
 * {@link #moduleCode()} gives the module's own error code when the module answered with one.
 */
public class UhfException extends Exception {
    private static final long serialVersionUID = 1L;

    private final Reason reason;
    private final int moduleCode;

    /** A failure for which the module gave no code. */
    public UhfException(Reason reason, String message) {
        this(reason, -1, message);
    }

    /** A failure with the module's error code (0 to 255), or -1 when it gave none. */
    public UhfException(Reason reason, int moduleCode, String message) {
        super(message + (moduleCode >= 0 ? String.format(" (module code %02X)", moduleCode) : "")
                + " [" + reason + "]");
        if (reason == null) {
            throw new NullPointerException("reason");
        }
        this.reason = reason;
        this.moduleCode = moduleCode;
    }

    /** Why the call failed. */
    public Reason reason() {
        return reason;
    }

    /** The module's error code, 0 to 255, or -1 when the module gave none. */
    public int moduleCode() {
        return moduleCode;
    }
}
