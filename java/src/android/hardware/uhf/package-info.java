/**
 * The reader family's fixed binding, {@link android.hardware.uhf.reader}: one native method per module
 * command, with the library's status codes. The typed API, {@code tagwell.uhf.ReaderFamily}, is built on it.
 */
package android.hardware.uhf;
