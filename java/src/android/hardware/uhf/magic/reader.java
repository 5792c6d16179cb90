package android.hardware.uhf.magic;

/**
 * A UHF reader module that speaks Magic frames (header 0xBB, end mark 0x7E), driven by libtagwell.
 *
 * <p>The methods may be called from several threads: each call runs whole, one at a time
 * (the library holds one process-wide lock for the length of every call).
 */
public class reader {
    static {
        System.loadLibrary("tagwell");
    }

    /** Opens the module's tty (the first of the terminal's ttys that exists) at 115200 baud; path is not consulted. */
    public native int Open(String path);

    /** Closes the tty, and the power-control device with line C off when it was open. */
    public native int Close();

    /** Discards bytes queued in the tty. */
    public native int Clean();

    /** One read of up to size bytes into destination at offset; returns what the read returned. */
    public native int Read(byte[] destination, int offset, int size);
}
