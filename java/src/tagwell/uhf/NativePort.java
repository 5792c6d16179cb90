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
}
