package tagwell.uhf;

/** The four memory banks of an EPC tag, numbered 0 to 3 in both families' commands. */
public enum Bank {
    /** The kill password (words 0 and 1) and the access password (words 2 and 3). */
    RESERVED(0),
    /** The CRC word, the PC word and the EPC. */
    EPC(1),
    /** The tag's identifier, written by its maker. */
    TID(2),
    /** Memory for the application. */
    USER(3);

    private final int code;

    Bank(int code) {
        this.code = code;
    }

    /**
     * The bank's number in the commands.
     *
     * @return 0 to 3
     */
    public int code() {
        return code;
    }
}
