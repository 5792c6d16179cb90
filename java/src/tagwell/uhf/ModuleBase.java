package tagwell.uhf;

import java.util.Collections;
import java.util.List;
import java.util.concurrent.Executor;
import java.util.function.Consumer;
import java.util.function.IntSupplier;
import java.util.function.Predicate;
import tagwell.frames.Frame;

/** What both families share: the open state, the frame line, the inventory session and the failure reports. */
abstract class ModuleBase implements UhfReader {
    static final int RESULT_OK = 0x10;
    static final int RESULT_FAIL = 0x11;
    static final long MILLIS = 1_000_000L;
    /**
     * The longest one inventory round may go on while its tags keep coming: about 7,000 tags at a module's
     * usual pace. Silence ends a round far sooner.
     */
    static final long ROUND_LIMIT_NANOS = 30_000 * MILLIS;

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
    /** Held from a native call to the reading of the record it left, so that no typed call comes between. */
    private final Object nativeCall = new Object();
    /** The record of the calling thread's last native call through {@link #call}. */
    private final ThreadLocal<Outcome> lastCall = new ThreadLocal<>();

    ModuleBase(FrameLine line) {
        this.line = line;
    }

    /** The class's Open: 0 when opened, 1 when it was open, below 0 on failure. */
    abstract int rawOpen();

    /** The class's Clean, after an Open: nothing of an earlier connection is an answer to this one. */
    abstract void rawClean();

    abstract void rawClose();

    /** The exception for the module's own error code, as the family's code table names it. */
    abstract UhfException moduleError(String what, int code);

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
            int result = call(this::rawOpen);
            if (result != 0 && result != 1) {
                Outcome outcome = lastCall.get();
                Reason reason = outcome.reason(false);
                if (reason == Reason.NO_ANSWER || reason == Reason.BAD_ANSWER) {
                    reason = Reason.LINE_FAILED; // an open the record says nothing of
                }
                throw new UhfException(reason, -1, outcome.error, "the " + name() + " line did not open (Open "
                        + "returned " + result + "): " + outcome.describe());
            }
            rawClean();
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
            running.stopAndWait();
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
            requireOpen("inventory");
            if (session != null) {
                throw new IllegalStateException("an inventory session runs: its listener gets the tags");
            }
            inRound = true;
            line.takeInventory(true);
        }
        try {
            synchronized (exchange) {
                return Collections.unmodifiableList(round());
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
        return startInventory(listener instanceof InventoryListener ? (InventoryListener) listener : listener::accept);
    }

    @Override
    public InventorySession startInventory(InventoryListener listener) throws UhfException {
        return start(null, listener);
    }

    @Override
    public InventorySession startInventory(Executor executor, InventoryListener listener) throws UhfException {
        if (executor == null) {
            throw new NullPointerException("executor");
        }
        return start(executor, listener);
    }

    private InventorySession start(Executor executor, InventoryListener listener) throws UhfException {
        if (listener == null) {
            throw new NullPointerException("listener");
        }
        String threadName = "tagwell " + name() + " inventory";
        Executor runner = executor != null ? executor : InventorySession.ownThreads(threadName + " listener");
        synchronized (state) {
            requireOpen("startInventory");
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
            started[0] = new InventorySession(threadName, listener, runner, this::runSession, () -> {
                line.takeInventory(false);
                synchronized (state) {
                    if (session == started[0]) {
                        session = null;
                    }
                }
            }, answerNanos() + 100 * MILLIS);
            session = started[0];
            session.begin();
            return session;
        }
    }

    /**
     * The typed method this thread runs, for the messages of its failures ("readMemory (ReadTag): ..."); set
     * by {@link #requireOpen(String)}.
     */
    private static final ThreadLocal<String> typedMethod = new ThreadLocal<>();

    /** {@code what}, a command of the module, named after the typed method that sent it. */
    static String label(String what) {
        String method = typedMethod.get();
        return method == null ? what : method + " (" + what + ")";
    }

    /** Names the typed method this thread runs, then refuses it when the reader is not open. */
    void requireOpen(String method) throws UhfException {
        typedMethod.set(method);
        requireOpen();
    }

    void requireOpen() throws UhfException {
        if (!open) {
            throw new UhfException(Reason.NOT_OPEN, "the " + name() + " is not open");
        }
    }

    /**
     * Runs one native method of the raw class and keeps the record it left for this thread ({@link #failed},
     * {@link #answered()}): the library's record belongs to its last call, whichever thread made it.
     */
    int call(IntSupplier method) {
        synchronized (nativeCall) {
            int result = method.getAsInt();
            lastCall.set(Outcome.last());
            return result;
        }
    }

    /** The record of this thread's last {@link #call}. */
    Outcome lastOutcome() {
        Outcome outcome = lastCall.get();
        return outcome != null ? outcome : new Outcome(new int[8]);
    }

    /** Whether this thread's last {@link #call} got its answer whole and verified. */
    boolean answered() {
        Outcome outcome = lastCall.get();
        return outcome != null && outcome.answered();
    }

    /**
     * Why this thread's last {@link #call}, whose method returned RESULT_FAIL or sent nothing, failed: what
     * the library recorded of it. Nothing is sent to find out.
     */
    UhfException failed(String what) {
        Outcome outcome = lastCall.get();
        if (outcome == null) {
            return new UhfException(Reason.NO_ANSWER, label(what) + ": the module does not answer");
        }
        if (outcome.kind == Outcome.ERROR_FRAME) {
            return moduleError(what, outcome.code);
        }
        if (!open) {
            return new UhfException(Reason.NOT_OPEN, label(what) + ": the " + name() + " was closed");
        }
        Reason reason = outcome.reason(true);
        String otherFamily = outcome.otherFamily(line.family());
        return new UhfException(reason, -1, reason == Reason.LINE_FAILED ? outcome.error : 0,
                label(what) + ": " + outcome.describe() + (otherFamily != null ? "; " + otherFamily : ""));
    }

    /**
     * A getter's byte. RESULT_FAIL (0x11) is the value 17 only when the module's answer came whole and
     * verified; else the call failed.
     */
    int value(int result, String what) throws UhfException {
        if (result == RESULT_FAIL && !answered()) {
            throw failed(what);
        }
        return result;
    }

    /**
     * The module's answer frame that {@code match} accepts, within the family's time; else the failure.
     * {@code strayMark}: {@link FrameLine#strayBytes()} as the exchange began; bytes that made no whole frame
     * since then make the failure a garbled answer rather than silence.
     */
    Frame answer(Predicate<Frame> match, String what, long strayMark) throws UhfException {
        Frame frame = line.awaitAnswer(match, System.nanoTime() + answerNanos());
        if (frame != null) {
            return frame;
        }
        throw lineFailure(what, strayMark);
    }

    /** A round whose tags kept coming past {@link #ROUND_LIMIT_NANOS}. */
    static UhfException roundTooLong(String what) {
        return new UhfException(Reason.BAD_ANSWER, label(what) + ": the round did not end within "
                + ROUND_LIMIT_NANOS / (1000 * MILLIS) + " s");
    }

    /** Why frames read through the line did not bring what {@code what} waited for. */
    UhfException lineFailure(String what, long strayMark) {
        if (!open) {
            return new UhfException(Reason.NOT_OPEN, label(what) + ": the " + name() + " was closed");
        }
        if (line.closedUnder()) {
            return new UhfException(Reason.LINE_CLOSED, label(what) + ": the line was closed under the call");
        }
        if (line.failed()) {
            return new UhfException(Reason.LINE_FAILED, label(what) + ": the line failed");
        }
        if (line.strayBytes() > strayMark) {
            return new UhfException(Reason.BAD_ANSWER, label(what) + ": no whole answer came, only bytes of broken frames");
        }
        return new UhfException(Reason.NO_ANSWER, label(what) + ": the module does not answer");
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
