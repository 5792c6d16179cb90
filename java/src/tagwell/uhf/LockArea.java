package tagwell.uhf;

/** What {@link UhfReader#lock} locks: one of a tag's passwords or one of its banks. */
public enum LockArea {
    KILL_PASSWORD, ACCESS_PASSWORD, EPC, TID, USER
}
