package tagwell.uhf;

import java.util.ArrayDeque;
import java.util.Arrays;
import java.util.Iterator;
import java.util.function.BooleanSupplier;
import java.util.function.Predicate;
import tagwell.frames.Family;
import tagwell.frames.Frame;
import tagwell.frames.FrameSplitter;

/**
 * The frames the library holds for {@code Read}, shared by every thread of one {@link UhfReader}: one thread at
 * a time takes the next entry (a whole frame, or a run of bytes that starts none), and each frame goes where
 * it belongs, inventory frames to the running inventory (dropped when none runs), every other frame to the
 * answers that tag operations wait for. So a session's thread and a tag operation beside it never take each
 * other's frames.
 */
final class FrameLine {
    /** Where the entries come from: {@link NativeLine#nextFrame}. */
    interface Source {
        /** The next entry into {@code into}: its length, 0 when none came in time, -1 when the line failed. */
        int next(byte[] into, int waitMillis);
    }

    /** What {@link Source#next} returns when the line is closed. */
    static final int CLOSED = -2;
    private static final int MAX_ANSWERS = 64;
    private static final int MAX_INVENTORY = 4096;

    private final Source source;
    private final Family family;
    private final Predicate<Frame> inventoryFrame;
    private final Object readLock = new Object();
    private final byte[] entry = new byte[NativeLine.LONGEST_ENTRY];
    private final ArrayDeque<Frame> answers = new ArrayDeque<>();
    private final ArrayDeque<Frame> inventory = new ArrayDeque<>();
    private int inventoryTakers;
    private volatile boolean closed = true;
    private volatile boolean closedUnder;
    private volatile boolean failed;
    /** Bytes that made no whole frame of the family: skipped, or held waiting for a frame's rest. */
    private volatile long strayBytes;
    /** Joins the runs of bytes that start no frame, across entries; under readLock. */
    private FrameSplitter carry;
    private volatile long lastBytesNanos = System.nanoTime() - 60_000_000_000L;

    FrameLine(Source source, Family family, Predicate<Frame> inventoryFrame) {
        this.source = source;
        this.family = family;
        this.inventoryFrame = inventoryFrame;
        this.carry = new FrameSplitter(family);
    }

    /** The family whose frames the line takes. */
    Family family() {
        return family;
    }

    /** Starts afresh on a line just opened. */
    void opened() {
        synchronized (readLock) {
            synchronized (this) {
                answers.clear();
                inventory.clear();
            }
            carry = new FrameSplitter(family);
            strayBytes = 0;
            closedUnder = false;
            failed = false;
            closed = false;
        }
    }

    /** Stops reading: waits end at once from now on, and no read reaches the closed port. */
    void closing() {
        closed = true;
    }

    /** Whether nothing more comes: closed by this reader, closed under it, or failed. */
    boolean isClosed() {
        return closed || closedUnder || failed;
    }

    /** Whether the line was found closed while this reader had it open (the other class closed it). */
    boolean closedUnder() {
        return closedUnder && !closed;
    }

    /** Whether the line failed (a read error or a hang-up) while this reader had it open. */
    boolean failed() {
        return failed && !closed;
    }

    /**
     * Bytes that made no whole frame of the family (garbage, broken or cut-off frames), and those waiting for
     * the rest of one.
     */
    long strayBytes() {
        return strayBytes;
    }

    /** Whether any byte came within the last {@code nanos}. */
    boolean bytesWithin(long nanos) {
        return System.nanoTime() - lastBytesNanos < nanos;
    }

    /** Whether inventory frames are kept for {@link #nextInventory}: while a session or an inventory call runs. */
    synchronized void takeInventory(boolean take) {
        inventoryTakers += take ? 1 : -1;
        if (inventoryTakers == 0) {
            inventory.clear();
        }
    }

    /**
     * Takes the next entry the library holds, waiting a few ms at most for the line to bring one, unless
     * {@code ready} already holds once this thread has the line (another thread may have taken what it waits
     * for). Returns the bytes taken.
     */
    int poll(BooleanSupplier ready) {
        synchronized (readLock) {
            if (isClosed() || ready.getAsBoolean()) {
                return 0;
            }
            return readEntry(NativeLine.LONGEST_WAIT_MS);
        }
    }

    /**
     * Takes every entry the library holds now, without waiting for the line: before a command whose native
     * method discards them, so that frames another thread has not yet taken still reach it.
     */
    void takeHeld() {
        synchronized (readLock) {
            // The line may bring more while this runs: a bound keeps a stream from holding the caller here.
            for (int taken = 0; taken < MAX_ANSWERS && !isClosed() && readEntry(0) > 0; taken++) {
                continue;
            }
        }
    }

    /** One entry from the source, routed; under readLock. */
    private int readEntry(int waitMillis) {
        int count = source.next(entry, waitMillis);
        if (count == CLOSED) {
            closedUnder = true;
            return 0;
        }
        if (count < 0) {
            failed = true;
            return 0;
        }
        if (count == 0) {
            return 0;
        }
        lastBytesNanos = System.nanoTime();
        // The library hands over whole frames and runs of bytes that start none; only a frame of this
        // family whose checksum holds is one.
        Frame frame = carry.pendingBytes() == 0 ? Frame.of(Arrays.copyOf(entry, count)) : null;
        if (frame != null && frame.family() == family) {
            route(frame);
            return count;
        }
        // What a Java call set aside at its first write is held as it came: several frames in one entry at
        // times, or a frame cut where another thread's write found it, its rest in the entries after. They
        // are joined, so that no frame is lost as stray bytes.
        for (Frame whole : carry.feed(entry, 0, count)) {
            route(whole);
        }
        strayBytes = carry.skippedBytes() + carry.pendingBytes();
        return count;
    }

    private synchronized void route(Frame frame) {
        if (inventoryFrame.test(frame)) {
            if (inventoryTakers > 0) {
                if (inventory.size() == MAX_INVENTORY) {
                    inventory.removeFirst();
                }
                inventory.addLast(frame);
            }
        } else {
            if (answers.size() == MAX_ANSWERS) {
                answers.removeFirst();
            }
            answers.addLast(frame);
        }
    }

    /** The first answer frame that {@code match} accepts, held or read before {@code deadline} (nanoTime); else null. */
    Frame awaitAnswer(Predicate<Frame> match, long deadline) {
        return await(answers, match, deadline);
    }

    /** The next inventory frame, held or read before {@code deadline}; the line is read at least once. Else null. */
    Frame nextInventory(long deadline) {
        return await(inventory, frame -> true, deadline);
    }

    /** The first held answer frame that {@code match} accepts, without reading the line; else null. */
    Frame takeAnswer(Predicate<Frame> match) {
        return take(answers, match);
    }

    /** Drops the held answers that {@code match} accepts (left over from a call that gave up on them). */
    synchronized void dropAnswers(Predicate<Frame> match) {
        answers.removeIf(match);
    }

    private Frame await(ArrayDeque<Frame> queue, Predicate<Frame> match, long deadline) {
        do {
            Frame frame = take(queue, match);
            if (frame != null) {
                return frame;
            }
            if (isClosed()) {
                return null;
            }
            poll(() -> holds(queue, match));
            frame = take(queue, match);
            if (frame != null) {
                return frame;
            }
        } while (System.nanoTime() - deadline < 0);
        return null;
    }

    private synchronized Frame take(ArrayDeque<Frame> queue, Predicate<Frame> match) {
        for (Iterator<Frame> it = queue.iterator(); it.hasNext();) {
            Frame frame = it.next();
            if (match.test(frame)) {
                it.remove();
                return frame;
            }
        }
        return null;
    }

    private synchronized boolean holds(ArrayDeque<Frame> queue, Predicate<Frame> match) {
        for (Frame frame : queue) {
            if (match.test(frame)) {
                return true;
            }
        }
        return false;
    }
}
