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
 * <h2>Threads and blocking</h2>
 * Every method that talks to the module blocks the calling thread until the module's answer comes, or for
 * the family's answer bound when it does not: 1 s for the reader family, 2 s for the Magic one, for each
 * command the method sends (a reader-family tag operation sends up to three). Each method's description
 * says its longest block. <b>On Android, call them off the main thread</b> (an executor of the app's own):
 * a main thread blocked for 5 s is an "application not responding". Only {@link #isOpen()}, {@link
 * #outputPowerRangeDbm()} and {@link InventorySession#stop()} (bounded by the answer bound plus 100 ms) are
 * quick enough for the main thread; the listener of a session may run there
 * ({@link #startInventory(Executor, InventoryListener)}).
 *
 * <p>Any thread may call any method. The library runs one call at a time (its process-wide lock), so calls
 * from several threads are serialised, and an {@link InventorySession}'s thread takes turns with them.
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
     * The loaded libtagwell's version, "MAJOR.MINOR.PATCH", which is this jar's own. Loads the library on its
     * first call; sends nothing.
     *
     * @return the library's version
     * @throws IllegalStateException when the library is of another version than the jar (ship both of one build)
     */
    static String libraryVersion() {
        return LibraryVersion.checked();
    }

    /**
     * What answers on a serial port: asks on {@code path} at {@code rate} bit/s in each family's terms, with
     * commands that change nothing and send no RF (the reader family's firmware version, then the Magic
     * family's transmit power), without power control, and closes the port again. Blocks up to both
     * families' answer bounds (about 3 s) when nothing answers.
     *
     * @param path the serial port, for example {@code /dev/ttyUSB0}
     * @param rate the port's rate in bit/s
     * @return an unopened reader of the family that answered, on that port ({@link ReaderFamily#onPort} at the
     *     broadcast address, or {@link MagicFamily#onPort})
     * @throws UhfException {@link Reason#NO_ANSWER} (or {@link Reason#BAD_ANSWER}) when neither family
     *     answers; the open's reason when the port does not open
     */
    static UhfReader detect(String path, int rate) throws UhfException {
        return NativePort.detected(path, rate);
    }

    /**
     * Opens the line (and, for the reader family, powers the module); nothing happens when it is open. Sends
     * no command; blocks for the tty's open and the module's power-up, well under a second.
     *
     * @throws UhfException when the line does not open: {@link Reason#NO_SUCH_TTY}, {@link
     *     Reason#PERMISSION_DENIED}, {@link Reason#LINE_BUSY} (another process holds it), {@link
     *     Reason#NO_POWER_CONTROL} or {@link Reason#LINE_FAILED}
     */
    void open() throws UhfException;

    /**
     * Stops a running inventory session and waits for its reading to end (up to the session's stop and the
     * module's answer to it, a few seconds at most), then closes the line; nothing happens when it is closed.
     */
    @Override
    void close();

    /**
     * Whether {@link #open()} succeeded and {@link #close()} has not come since. Never blocks.
     *
     * @return true while open
     */
    boolean isOpen();

    /**
     * The module's firmware version as the module gives it (see each family). Blocks up to the answer bound.
     *
     * @return the version
     * @throws UhfException when the module does not answer it (the reason says why)
     */
    String firmwareVersion() throws UhfException;

    /**
     * The module's output power in dBm. Blocks up to the answer bound.
     *
     * @return the power in dBm
     * @throws UhfException when the module does not answer it (the reason says why)
     */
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
     * Blocks up to the answer bound.
     *
     * @param dBm the power, one of the range's steps
     * @throws IllegalArgumentException when dBm is outside the range or between steps; nothing is sent
     * @throws UhfException when the module does not take it (the reason says why)
     */
    void setOutputPowerDbm(double dBm) throws UhfException;

    /**
     * One inventory round: every tag that answered, once, with its read count; an empty list when none did.
     * Blocks for the round: the module silent for the answer bound fails it, and while its tags keep coming
     * the round may go on, up to 30 s.
     *
     * @return the tags, an unmodifiable list
     * @throws IllegalStateException when a session runs
     * @throws UhfException when the round fails (the reason says why)
     */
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
     * Blocks up to three answer bounds on the reader family (the EPC match, the read, the match cancelled),
     * one on the Magic family.
     *
     * @param tag the tag, by EPC, with its access password
     * @param bank the memory bank
     * @param wordAddress the first word
     * @param wordCount how many words
     * @return the words read, 2 bytes each
     * @throws IllegalArgumentException when the address or count is out of range
     * @throws UhfException when the read fails: {@link Reason#NO_TAG}, {@link Reason#WRONG_PASSWORD}, ...
     */
    byte[] readMemory(TagTarget tag, Bank bank, int wordAddress, int wordCount) throws UhfException;

    /**
     * Writes {@code data} (whole words: an even count of bytes) to {@code bank} from word {@code wordAddress}.
     * Blocks as {@link #readMemory} does.
     *
     * @param tag the tag, by EPC, with its access password
     * @param bank the memory bank
     * @param wordAddress the first word
     * @param data the words to write
     * @throws IllegalArgumentException when the data is empty, odd or too long, or the address out of range
     * @throws UhfException when the write fails: {@link Reason#NO_TAG}, {@link Reason#MEMORY_LOCKED}, ...
     */
    void writeMemory(TagTarget tag, Bank bank, int wordAddress, byte[] data) throws UhfException;

    /**
     * Locks or unlocks one area of the tag; the target's password is the access password. Blocks as {@link
     * #readMemory} does.
     *
     * @param tag the tag, by EPC, with its access password
     * @param area what to lock
     * @param action how
     * @throws UhfException when the lock fails: {@link Reason#NO_TAG}, {@link Reason#WRONG_PASSWORD}, ...
     */
    void lock(TagTarget tag, LockArea area, LockAction action) throws UhfException;

    /**
     * Kills the tag for good with its kill password (4 bytes); the target's own password is not used. Blocks
     * as {@link #readMemory} does.
     *
     * @param tag the tag, by EPC
     * @param killPassword the tag's kill password, 4 bytes
     * @throws IllegalArgumentException when the password is not 4 bytes
     * @throws UhfException when the kill fails: {@link Reason#NO_TAG}, {@link Reason#WRONG_PASSWORD}, ...
     */
    void kill(TagTarget tag, byte[] killPassword) throws UhfException;
}
