package tagwell.frames;

/**
 * A one-byte outcome: a reader module's answer to a setting command or its short error frame (for example
 * to a ReadTag that found no tag), or a Magic module's answer to a setting command or its error frame
 * ({@code BB 01 FF 00 01 code cs 7E}).
 */
public final class Status extends Answer {
    /** The reader modules' code for success. */
    public static final int READER_SUCCESS = 0x10;
    /** The Magic modules' code for success. */
    public static final int MAGIC_SUCCESS = 0x00;
    /** The command code of a Magic error frame. */
    public static final int MAGIC_ERROR = 0xFF;
    /** The Magic modules' error code when an inventory found no tag. */
    public static final int MAGIC_NO_TAG = 0x15;

    private final int code;

    Status(Frame frame, int code) {
        super(frame);
        this.code = code;
    }

    /**
     * The status or error code, 0 to 255.
     *
     * @return the code as the module sent it
     */
    public int code() {
        return code;
    }

    /**
     * Whether the code reports success: 10 from reader modules, 00 in a Magic answer that is no error frame.
     *
     * @return true for the family's success code
     */
    public boolean succeeded() {
        return family() == Family.READER ? code == READER_SUCCESS : command() != MAGIC_ERROR && code == MAGIC_SUCCESS;
    }

    /**
     * Whether this is a Magic error frame (command FF).
     *
     * @return true for an error frame, false for a status answer
     */
    public boolean isErrorFrame() {
        return family() == Family.MAGIC && command() == MAGIC_ERROR;
    }

    @Override
    public String toString() {
        return String.format("%s %02X: %s (%02X)", isErrorFrame() ? "error" : "status", command(),
                succeeded() ? "ok" : "failed", code);
    }
}
