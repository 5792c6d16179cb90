package tagwell.uhf;

import java.util.ArrayDeque;
import java.util.Iterator;
import java.util.List;
import java.util.function.BooleanSupplier;
import java.util.function.Predicate;
import tagwell.frames.Family;
import tagwell.frames.Frame;
import tagwell.frames.FrameSplitter;

/**
 * The frames that a reader class's {@code Read} returns, shared by every thread of one {@link UhfReader}: one
 * thread at a time reads the line, and each frame goes where it belongs, inventory frames to the running
 * inventory (dropped when none runs), every other frame to the answers that tag operations wait for. So a
 * session's thread and a tag operation beside it never take each other's frames.
 */
final class FrameLine {
    /** What the line's frames are read with: the class's {@code Read}. */
    interface Source {
        int read(byte[] destination, int offset, int size);
    }

    private static final int CHUNK = 256;
    private static final int PACED_READ = 64;
    private static final int MAX_ANSWERS = 64;
    private static final int MAX_INVENTORY = 4096;

    private final Source source;
    private final Family family;
    private final Predicate<Frame> inventoryFrame;
    private final Object readLock = new Object();
    private final byte[] chunk = new byte[CHUNK];
    private FrameSplitter splitter;
    private final ArrayDeque<Frame> answers = new ArrayDeque<>();
    private final ArrayDeque<Frame> inventory = new ArrayDeque<>();
    private int inventoryTakers;
    private volatile boolean closed = true;
    private volatile long bytesRead;
    private volatile long framesFound;
    private volatile long lastFrameNanos = System.nanoTime() - 60_000_000_000L;
    private volatile long lastBytesNanos = lastFrameNanos;

    FrameLine(Source source, Family family, Predicate<Frame> inventoryFrame) {
        this.source = source;
        this.family = family;
        this.inventoryFrame = inventoryFrame;
        this.splitter = new FrameSplitter(family);
    }

    /** Starts afresh on a line just opened. */
    void opened() {
        synchronized (readLock) {
            splitter = new FrameSplitter(family);
            synchronized (this) {
                answers.clear();
                inventory.clear();
            }
            closed = false;
        }
    }

    /** Stops reading: waits end at once from now on, and no read reaches the closed port. */
    void closing() {
        closed = true;
    }

    boolean isClosed() {
        return closed;
    }

    long bytesRead() {
        return bytesRead;
    }

    /** The bytes that began no whole frame: skipped, or held waiting for a rest that has not come. */
    long brokenBytes() {
        synchronized (readLock) {
            return splitter.skippedBytes() + splitter.pendingBytes();
        }
    }

    long framesFound() {
        return framesFound;
    }

    /** Whether a whole frame came within the last {@code nanos}. */
    boolean frameWithin(long nanos) {
        return System.nanoTime() - lastFrameNanos < nanos;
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
     * One read of the line, unless {@code ready} already holds once this thread has the line (another thread
     * may have read what it waits for). Returns the bytes read.
     */
    int poll(BooleanSupplier ready) {
        synchronized (readLock) {
            if (closed || ready.getAsBoolean()) {
                return 0;
            }
            // No more than a frame's rest, and no great count on a length byte's word: the reader class's
            // Read collects until the count has come or the line falls silent.
            int size = Math.min(PACED_READ, splitter.bytesWanted());
            if (family == Family.MAGIC) {
                // One read takes what is there: no need to ask for a frame's exact rest.
                size = CHUNK;
            }
            int count = source.read(chunk, 0, size);
            if (count <= 0) {
                return 0;
            }
            count = Math.min(count, size);
            long now = System.nanoTime();
            bytesRead += count;
            lastBytesNanos = now;
            List<Frame> frames = splitter.feed(chunk, 0, count);
            if (!frames.isEmpty()) {
                framesFound += frames.size();
                lastFrameNanos = now;
                route(frames);
            }
            return count;
        }
    }

    private synchronized void route(List<Frame> frames) {
        for (Frame frame : frames) {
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
            if (closed) {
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
