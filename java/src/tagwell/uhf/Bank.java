package tagwell.uhf;

/** The four memory banks of an EPC tag, numbered 0 to 3 in both families' commands. */
public enum Bank {
    /** The kill password (words 0 and 1) and the access password (words 2 and 3). */
    RESERVED,
    /** The CRC word, the PC word and the EPC. */
    EPC,
    /** The tag's identifier, written by its maker. */
    TID,
    /** Memory for the application. */
    USER;

    /** The bank's number in the commands, 0 to 3. */
    public int code() {
        return ordinal();
    }
}
