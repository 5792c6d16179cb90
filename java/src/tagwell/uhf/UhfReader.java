package tagwell.uhf;

import java.util.List;
import java.util.concurrent.Executor;
import java.util.function.Consumer;

/**
 * A UHF RFID reader module on the terminal's serial line, of either family: {@link ReaderFamily} for modules
 * of reader frames (header A0), {@link MagicFamily} for Magic modules (header BB). The methods here have the
 * same meaning for both; each family's class adds the settings that have no common form, and
 * {@code raw()} for anything else.
 *
 * <h2>Errors</h2>
 * A call that does not do what it asks throws {@link UhfException} with a {@link Reason}; every call ends in
 * a bounded time (the module's answer, or about half a second to a few seconds of silence). Arguments out of
 * range throw {@link IllegalArgumentException} before anything is sent. The outcome of a tag operation is the
 * module's own answer, never the mere sending of the command.
 *
 * <h2>Threads</h2>
 * Any thread may call any method. The library runs one call at a time (its process-wide lock), so calls
 * from several threads are serialised, and an {@link InventorySession}'s thread takes turns with them. The
 * session's listener runs on the session's thread.
 *
 * <pre>{@code
 * try (UhfReader reader = new ReaderFamily()) {
 *     reader.open();
 *     reader.setOutputPowerDbm(26);
 *     for (TagRead tag : reader.inventory()) {
 *         System.out.println(tag.epcHex() + " " + tag.rssiDbm() + " dBm");
 *     }
 * }
 * }</pre>
 */
public interface UhfReader extends AutoCloseable {
    /**
     * The loaded libtagwell's version, "MAJOR.MINOR.PATCH", which is this jar's own.
     *
     * @throws IllegalStateException when the library is of another version than the jar (ship both of one build)
     */
    static String libraryVersion() {
        return LibraryVersion.checked();
    }

    /** Opens the line (and, for the reader family, powers the module); nothing happens when it is open. */
    void open() throws UhfException;

    /** Stops a running inventory session, then closes the line; nothing happens when it is closed. */
    @Override
    void close();

    /** Whether {@link #open()} succeeded and {@link #close()} has not come since. */
    boolean isOpen();

    /** The module's firmware version as the module gives it (see each family). */
    String firmwareVersion() throws UhfException;

    /** The module's output power in dBm. */
    double outputPowerDbm() throws UhfException;

    /**
     * The output powers this module takes: its range and step (reader family 0 to 33 dBm in whole dB, Magic 0
     * to 30 dBm in steps of 0.01 dB). Sends nothing.
     *
     * @return the range and step
     */
    PowerRange outputPowerRangeDbm();

    /**
     * Sets the output power in dBm, one of {@link #outputPowerRangeDbm()}'s steps: a value outside the range
     * or between two steps (by more than 1e-9 dB) is refused alike in both families, never rounded.
     *
     * @throws IllegalArgumentException when dBm is outside the range or between steps; nothing is sent
     */
    void setOutputPowerDbm(double dBm) throws UhfException;

    /** One inventory round: every tag that answered, once, with its read count; an empty list when none did. */
    List<TagRead> inventory() throws UhfException;

    /**
     * Starts a continuous inventory whose tags go to {@code listener}, called for each tag read on a thread of
     * the session's own. One session at a time; {@link #inventory()} is refused while one runs. Blocks up to
     * the family's answer bound (the stream's start).
     *
     * @param listener called with each tag read
     * @return the running session
     * @throws IllegalStateException when a session runs already
     * @throws UhfException when the reader is not open or the module refused the start
     */
    InventorySession startInventory(Consumer<TagRead> listener) throws UhfException;

    /**
     * Starts a continuous inventory whose tags, then its end, go to {@code listener} on a thread of the
     * session's own; see {@link #startInventory(Executor, InventoryListener)}.
     *
     * @param listener told each tag read, then once how the session ended
     * @return the running session
     * @throws IllegalStateException when a session runs already
     * @throws UhfException when the reader is not open or the module refused the start
     */
    InventorySession startInventory(InventoryListener listener) throws UhfException;

    /**
     * Starts a continuous inventory whose tags, then its end, go to {@code listener} on {@code executor}, one
     * call at a time and in order (an Android app may pass its main thread's executor). {@link
     * InventorySession#stop()} never waits for those calls. Blocks up to the family's answer bound (the
     * stream's start).
     *
     * @param executor runs the listener's calls
     * @param listener told each tag read, then once how the session ended
     * @return the running session
     * @throws IllegalStateException when a session runs already
     * @throws UhfException when the reader is not open or the module refused the start
     */
    InventorySession startInventory(Executor executor, InventoryListener listener) throws UhfException;

    /**
     * Reads {@code wordCount} words (2 bytes each) of {@code bank} from word {@code wordAddress} of the tag.
     *
     * @throws IllegalArgumentException when the address or count is out of range
     */
    byte[] readMemory(TagTarget tag, Bank bank, int wordAddress, int wordCount) throws UhfException;

    /**
     * Writes {@code data} (whole words: an even count of bytes) to {@code bank} from word {@code wordAddress}.
     *
     * @throws IllegalArgumentException when the data is empty, odd or too long, or the address out of range
     */
    void writeMemory(TagTarget tag, Bank bank, int wordAddress, byte[] data) throws UhfException;

    /** Locks or unlocks one area of the tag; the target's password is the access password. */
    void lock(TagTarget tag, LockArea area, LockAction action) throws UhfException;

    /** Kills the tag for good with its kill password (4 bytes); the target's own password is not used. */
    void kill(TagTarget tag, byte[] killPassword) throws UhfException;
}
