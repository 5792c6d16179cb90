package android.hardware.uhf;

/**
 * A UHF reader module that speaks reader frames (header 0xA0), driven by libtagwell.
 *
 * <p>The methods may be called from several threads: each call runs whole, one at a time
 * (the library holds one process-wide lock for the length of every call).
 */
public class reader {
    static {
        System.loadLibrary("tagwell");
    }

    /** Powers the module and opens the tty at path (115200 baud): 0 when open, 1 when already open, below 0 on failure. */
    public native int Open(String path);

    /** Switches the module's line C off and closes the tty and the power-control device. */
    public native int Close();

    /** Discards bytes queued in the tty. */
    public native int Clean();

    /** Collects up to size bytes into destination at offset; returns the count. */
    public native int Read(byte[] destination, int offset, int size);
}
