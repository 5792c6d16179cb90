/**
 * The typed API over both module families: start at {@link tagwell.uhf.UhfReader}.
 *
 * <p>{@link tagwell.uhf.ReaderFamily} drives modules of reader frames (header A0), {@link
 * tagwell.uhf.MagicFamily} Magic modules (header BB). A failed call throws {@link tagwell.uhf.UhfException}
 * with a {@link tagwell.uhf.Reason}, read from the library's record of the call; nothing is sent to find out
 * why. Sessions ({@link tagwell.uhf.InventorySession}) hand their tags and their end to an {@link
 * tagwell.uhf.InventoryListener} on the app's executor. Calls block for the module's answer: see {@link
 * tagwell.uhf.UhfReader} for how long, and for the thread to call them from on Android.
 */
package tagwell.uhf;
