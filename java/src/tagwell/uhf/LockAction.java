package tagwell.uhf;

/** What {@link UhfReader#lock} does to a {@link LockArea}. A permanent action cannot be undone. */
public enum LockAction {
    /** Writable (readable, for a password) without the access password. */
    UNLOCK,
    /** Writable (readable, for a password) only with the access password. */
    LOCK,
    /** Unlocked for good. */
    PERMANENT_UNLOCK,
    /** Locked for good: the area can never be written again. */
    PERMANENT_LOCK
}
