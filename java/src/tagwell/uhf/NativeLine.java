package tagwell.uhf;

/**
 * The library's line as the typed API sees it beside the two classes: the record of what the last call came
 * to, and the frames the library's waits held for {@code Read}, handed over whole.
 */
final class NativeLine {
    static {
        System.loadLibrary("tagwell");
    }

    /** The longest entry {@link #nextFrame} hands over: a whole frame, or a run of bytes that starts none. */
    static final int LONGEST_ENTRY = 1024;
    /** The longest one {@link #nextFrame} call waits for the line, in ms. */
    static final int LONGEST_WAIT_MS = 10;

    private NativeLine() {
    }

    /**
     * Copies the record of the last call (kind, command, module code, errno, load stage, bytes received, the
     * first of them or -1, and the header of the family whose whole frames they all were or -1; as many as
     * {@code into} has room for) and returns its kind. The record stays as it was.
     */
    static native int lastOutcome(int[] into);

    /**
     * The next entry the library holds for {@code Read} (a whole frame of the family, or a run of bytes that
     * starts none) into {@code into} from index 0, waiting at most {@code waitMillis} (at most
     * {@value #LONGEST_WAIT_MS}) for the line to bring one. Returns its length, 0 when nothing came in time, -1
     * when the line failed, {@link FrameLine#CLOSED} (-2) when it is closed. The record of the last call stays
     * as it was.
     */
    static native int nextFrame(boolean magic, byte[] into, int waitMillis);
}
