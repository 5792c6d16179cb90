package tagwell.uhf;

/**
 * What {@link UhfReader#lock} does to a {@link LockArea}. A permanent action cannot be undone. Each action
 * carries its code in both families' lock commands.
 */
public enum LockAction {
    /** Writable (readable, for a password) without the access password. */
    UNLOCK(0, 0),
    /** Writable (readable, for a password) only with the access password. */
    LOCK(1, 2),
    /** Unlocked for good. */
    PERMANENT_UNLOCK(2, 1),
    /** Locked for good: the area can never be written again. */
    PERMANENT_LOCK(3, 3);

    private final int lockCode;
    private final int lockBits;

    LockAction(int lockCode, int lockBits) {
        this.lockCode = lockCode;
        this.lockBits = lockBits;
    }

    /** The action's byte in the reader family's lock command (LockTag). */
    int lockCode() {
        return lockCode;
    }

    /** The action's two bits in the Magic lock's payload: the lock bit, then the permanent bit. */
    int lockBits() {
        return lockBits;
    }
}
