package tagwell.uhf;

/** The library's line on any serial port, for the families' {@code onPort} factories. */
final class NativePort {
    static {
        System.loadLibrary("tagwell");
    }

    private NativePort() {
    }

    /**
     * Opens and claims {@code path} at {@code rate} bit/s, raw 8N1, without power control (the library's
     * tagwell_open_line). Returns 0 when opened, 1 when a line was open already, below 0 when refused; the
     * outcome record says why.
     */
    static native int openLine(String path, int rate);

    /**
     * Asks on {@code path} at {@code rate} bit/s in each family's terms, without power control, and closes the
     * line again (the library's tagwell_detect). Returns 1 for the reader family, 2 for the Magic family, 0 when
     * neither answered, below 0 when the line did not open; the outcome record says why.
     */
    static native int detect(String path, int rate);

    private static final int DETECT_READER = 1;
    private static final int DETECT_MAGIC = 2;

    /** {@link UhfReader#detect}. */
    static UhfReader detected(String path, int rate) throws UhfException {
        if (path == null) {
            throw new NullPointerException("path");
        }
        if (rate <= 0) {
            throw new IllegalArgumentException("a rate in bit/s, not " + rate);
        }
        int found;
        Outcome outcome;
        synchronized (NativePort.class) {
            found = detect(path, rate);
            outcome = Outcome.last();
        }
        if (found == DETECT_READER) {
            return ReaderFamily.onPort(path, rate, ReaderFamily.BROADCAST_ADDRESS);
        }
        if (found == DETECT_MAGIC) {
            return MagicFamily.onPort(path, rate);
        }
        Reason reason = outcome.reason(false);
        if (found < 0 && (reason == Reason.NO_ANSWER || reason == Reason.BAD_ANSWER)) {
            reason = Reason.LINE_FAILED; // an open the record says nothing of
        }
        throw new UhfException(reason, -1, outcome.error, found < 0 ? path + " did not open: " + outcome.describe()
                : "no module of either family answers on " + path + " at " + rate + " bit/s");
    }
}
