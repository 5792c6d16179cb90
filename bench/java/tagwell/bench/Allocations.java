package tagwell.bench;

/**
 * Marks the calls of the library's methods for the allocation counter of row 7a: what the calling
 * thread allocates between enter and exit is counted. The bench registers the natives.
 */
final class Allocations {
    private Allocations() {}

    static native void enter();

    static native void exit();
}
