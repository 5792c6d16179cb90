/**
 * The Magic family's fixed binding, {@link android.hardware.uhf.magic.reader}: one native method per module
 * command, and the firmware load. The typed API, {@code tagwell.uhf.MagicFamily}, is built on it.
 */
package android.hardware.uhf.magic;
