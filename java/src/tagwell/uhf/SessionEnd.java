package tagwell.uhf;

/** Why an {@link InventorySession} ended, as {@link InventoryListener#onEnd} is told. */
public final class SessionEnd {
    /** What ended the session. */
    public enum Kind {
        /** {@link InventorySession#stop()} or the reader's {@link UhfReader#close()}: no cause. */
        STOPPED,
        /** The module stopped answering (a reader module three rounds in a row, a Magic module its stop). */
        MODULE_SILENT,
        /** The module answered with something the session cannot take (a garbled or refused answer). */
        MODULE_FAILED,
        /** The line failed (a hang-up, a read error). */
        LINE_FAILED,
        /** The line was closed under the session, by the raw class. */
        LINE_CLOSED,
        /** The listener threw: the cause is what it threw. */
        LISTENER_FAILED
    }

    private final Kind kind;
    private final Throwable cause;
    private final long tagsDelivered;

    SessionEnd(Kind kind, Throwable cause, long tagsDelivered) {
        this.kind = kind;
        this.cause = cause;
        this.tagsDelivered = tagsDelivered;
    }

    /**
     * What ended the session.
     *
     * @return the kind of end
     */
    public Kind kind() {
        return kind;
    }

    /**
     * What ended it: a {@link UhfException} for the module and the line, what the listener threw for {@link
     * Kind#LISTENER_FAILED}.
     *
     * @return the cause, or null for {@link Kind#STOPPED}
     */
    public Throwable cause() {
        return cause;
    }

    /**
     * The tags the listener was given before the end.
     *
     * @return how many {@link InventoryListener#onTag} calls returned
     */
    public long tagsDelivered() {
        return tagsDelivered;
    }

    @Override
    public String toString() {
        return cause == null ? kind.name() : kind + ": " + cause;
    }
}
