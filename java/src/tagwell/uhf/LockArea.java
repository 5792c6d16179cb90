package tagwell.uhf;

/**
 * What {@link UhfReader#lock} locks: one of a tag's passwords or one of its banks. Each area carries its code
 * in both families' lock commands.
 */
public enum LockArea {
    /** The kill password (reserved bank, words 0 and 1). */
    KILL_PASSWORD(5, 4),
    /** The access password (reserved bank, words 2 and 3). */
    ACCESS_PASSWORD(4, 3),
    /** The EPC bank. */
    EPC(3, 2),
    /** The TID bank. */
    TID(2, 1),
    /** The user bank. */
    USER(1, 0);

    private final int lockCode;
    private final int lockPair;

    LockArea(int lockCode, int lockPair) {
        this.lockCode = lockCode;
        this.lockPair = lockPair;
    }

    /** The area's byte in the reader family's lock command (LockTag): 1 user to 5 kill password. */
    int lockCode() {
        return lockCode;
    }

    /** The area's pair of bits in the Magic lock's payload, counted from the low end: 0 user to 4 kill password. */
    int lockPair() {
        return lockPair;
    }
}
