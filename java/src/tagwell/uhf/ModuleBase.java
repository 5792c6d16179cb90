package tagwell.uhf;

import java.util.List;
import java.util.function.Consumer;
import java.util.function.Predicate;
import tagwell.frames.Frame;

/** What both families share: the open state, the frame line, the inventory session and the failure reports. */
abstract class ModuleBase implements UhfReader {
    static final int RESULT_OK = 0x10;
    static final int RESULT_FAIL = 0x11;
    static final long MILLIS = 1_000_000L;

    private final Object state = new Object();
    private volatile boolean open;
    private InventorySession session; // guarded by state
    private boolean inRound; // guarded by state
    final FrameLine line;
    /**
     * Held for an exchange of several calls (a tag operation, an inventory round, the line check), so that
     * two threads' exchanges neither mix their steps nor take each other's answers.
     */
    final Object exchange = new Object();

    ModuleBase(FrameLine line) {
        this.line = line;
    }

    /** The class's Open: 0 when opened, 1 when it was open, below 0 on failure. */
    abstract int rawOpen();

    abstract void rawClose();

    /** Sends a command whose answer comes back through Read, to tell a silent module from a garbled one. */
    abstract boolean sendProbe();

    /** How long an answer to a tag operation may take. */
    abstract long answerNanos();

    /** Starts the module's stream on the caller's thread. */
    abstract void startStream() throws UhfException;

    /** Stops the module's stream at once, from the session's own thread (its listener closing the reader). */
    abstract void haltStream();

    /** The session's loop: reads tags until the session stops, then stops the module's stream. */
    abstract void runSession(InventorySession session) throws UhfException;

    /** One inventory round, with inventory frames kept for it. */
    abstract List<TagRead> round() throws UhfException;

    abstract String name();

    @Override
    public void open() throws UhfException {
        synchronized (state) {
            if (open) {
                return;
            }
            int result = rawOpen();
            if (result != 0 && result != 1) {
                throw new UhfException(Reason.LINE_BUSY, "the " + name() + " line did not open (Open returned "
                        + result + "): another process holds it, or the terminal has no such tty");
            }
            line.opened();
            open = true;
        }
    }

    @Override
    public boolean isOpen() {
        return open;
    }

    @Override
    public void close() {
        InventorySession running;
        synchronized (state) {
            if (!open) {
                return;
            }
            running = session;
        }
        if (running != null) {
            if (running.onSessionThread()) {
                haltStream();
            }
            running.stop();
        }
        synchronized (state) {
            if (!open) {
                return;
            }
            open = false;
            line.closing();
            rawClose();
        }
    }

    @Override
    public List<TagRead> inventory() throws UhfException {
        synchronized (state) {
            requireOpen();
            if (session != null) {
                throw new IllegalStateException("an inventory session runs: its listener gets the tags");
            }
            inRound = true;
            line.takeInventory(true);
        }
        try {
            synchronized (exchange) {
                return round();
            }
        } finally {
            line.takeInventory(false);
            synchronized (state) {
                inRound = false;
            }
        }
    }

    @Override
    public InventorySession startInventory(Consumer<TagRead> listener) throws UhfException {
        if (listener == null) {
            throw new NullPointerException("listener");
        }
        synchronized (state) {
            requireOpen();
            if (session != null || inRound) {
                throw new IllegalStateException("an inventory runs already");
            }
            line.takeInventory(true);
            try {
                startStream();
            } catch (UhfException | RuntimeException e) {
                line.takeInventory(false);
                throw e;
            }
            InventorySession[] started = new InventorySession[1];
            started[0] = new InventorySession("tagwell " + name() + " inventory", listener, this::runSession, () -> {
                line.takeInventory(false);
                synchronized (state) {
                    if (session == started[0]) {
                        session = null;
                    }
                }
            });
            session = started[0];
            session.begin();
            return session;
        }
    }

    boolean sessionRunning() {
        synchronized (state) {
            return session != null;
        }
    }

    void requireOpen() throws UhfException {
        if (!open) {
            throw new UhfException(Reason.NOT_OPEN, "the " + name() + " is not open");
        }
    }

    /**
     * Why a call whose method returned RESULT_FAIL failed. The status alone does not say; the module is asked
     * once more with a command whose answer comes through Read, which shows whether it answers at all.
     */
    UhfException failed(String what) {
        try {
            requireAnswering(what);
        } catch (UhfException e) {
            return e;
        }
        return new UhfException(Reason.BAD_ANSWER, what + ": the module's answer was not whole or failed its checksum");
    }

    /**
     * Returns when the module is seen to answer in good form; else throws why not. A method's RESULT_FAIL
     * (0x11) is then the module's own byte: a value of 17, or its failure code.
     */
    void requireAnswering(String what) throws UhfException {
        if (!open) {
            throw new UhfException(Reason.NOT_OPEN, what + ": the " + name() + " was closed");
        }
        Reason reason = diagnose();
        if (reason == Reason.NO_ANSWER) {
            throw new UhfException(reason, what + ": the module does not answer");
        }
        if (reason != null) {
            throw new UhfException(reason, what + ": the module's answer was not whole or failed its checksum");
        }
    }

    /**
     * Whether the module answers with whole frames: null when it does, {@link Reason#BAD_ANSWER} when only
     * broken ones come, {@link Reason#NO_ANSWER} when nothing comes. Beside a running session its traffic tells.
     */
    Reason diagnose() {
        long window = 1000 * MILLIS;
        if (sessionRunning()) {
            return line.frameWithin(window) ? null : line.bytesWithin(window) ? Reason.BAD_ANSWER : Reason.NO_ANSWER;
        }
        synchronized (exchange) {
            return check();
        }
    }

    private Reason check() {
        long frames = line.framesFound();
        long bytes = line.bytesRead();
        long broken = line.brokenBytes();
        if (!sendProbe()) {
            return Reason.NO_ANSWER;
        }
        long deadline = System.nanoTime() + 600 * MILLIS;
        while (line.framesFound() == frames && System.nanoTime() - deadline < 0 && !line.isClosed()) {
            line.poll(() -> false);
        }
        if (line.framesFound() > frames) {
            // The rest of the probe's answer, so that it meets no later call.
            long before;
            do {
                before = line.bytesRead();
                line.poll(() -> false);
            } while (line.bytesRead() > before && System.nanoTime() - deadline < 0);
        }
        if (line.framesFound() > frames && line.brokenBytes() == broken) {
            return null;
        }
        return line.bytesRead() > bytes ? Reason.BAD_ANSWER : Reason.NO_ANSWER;
    }

    /** The module's answer frame that {@code match} accepts, within the family's time; else the failure. */
    Frame answer(Predicate<Frame> match, String what) throws UhfException {
        long bytes = line.bytesRead();
        Frame frame = line.awaitAnswer(match, System.nanoTime() + answerNanos());
        if (frame != null) {
            return frame;
        }
        if (!open) {
            throw new UhfException(Reason.NOT_OPEN, what + ": the " + name() + " was closed");
        }
        if (line.bytesRead() > bytes) {
            throw new UhfException(Reason.BAD_ANSWER, what + ": no whole answer came, only other bytes");
        }
        throw new UhfException(Reason.NO_ANSWER, what + ": the module does not answer");
    }

    static void checkWords(int wordAddress, int wordCount, int maxAddress, int maxWords) {
        if (wordAddress < 0 || wordAddress > maxAddress) {
            throw new IllegalArgumentException("a word address of 0 to " + maxAddress + ", not " + wordAddress);
        }
        if (wordCount < 1 || wordCount > maxWords) {
            throw new IllegalArgumentException("a word count of 1 to " + maxWords + ", not " + wordCount);
        }
    }

    static void checkData(byte[] data, int maxBytes) {
        if (data == null) {
            throw new NullPointerException("data");
        }
        if (data.length == 0 || data.length % 2 != 0 || data.length > maxBytes) {
            throw new IllegalArgumentException(
                    "whole words of data, 2 to " + maxBytes + " bytes, not " + data.length);
        }
    }

    static void checkTarget(TagTarget tag, Object bank) {
        if (tag == null) {
            throw new NullPointerException("tag");
        }
        if (bank == null) {
            throw new NullPointerException("bank");
        }
    }
}
