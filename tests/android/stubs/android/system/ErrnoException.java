package android.system;

/** A stand-in for the framework's ErrnoException. */
public final class ErrnoException extends Exception {
    private static final long serialVersionUID = 1L;
}
