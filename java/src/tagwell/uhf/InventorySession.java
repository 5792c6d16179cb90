package tagwell.uhf;

import java.util.concurrent.ConcurrentLinkedQueue;
import java.util.concurrent.Executor;
import java.util.concurrent.atomic.AtomicBoolean;

/**
 * A continuous inventory, started by {@link UhfReader#startInventory(Executor, InventoryListener)}: a thread of
 * the session's own reads the module's tag answers and queues them; the listener gets them on the session's
 * executor, one call at a time and in order, then {@link InventoryListener#onEnd} once. Other calls on the
 * reader may be made from other threads while it runs.
 *
 * <p>{@link #stop()} (or {@link #close()}) asks the module's stream to stop and returns within the family's
 * answer bound plus 100 ms (about 1.1 s for the reader family, 2.1 s for the Magic one), whatever the module
 * or the listener does: it never waits for listener calls, so it may be called on the thread the executor
 * runs the listener on. The tags the module had sent by then still reach the listener after it returns, then
 * {@code onEnd}. {@link UhfReader#close()} stops a running session first and waits for its reading to end.
 *
 * <p>The session also ends by itself, and {@link #failure()} and {@link SessionEnd} say why: a reader-family
 * module leaves three rounds in a row unanswered or a Magic module its stop ({@link
 * SessionEnd.Kind#MODULE_SILENT}), the line is closed under the session by the raw class ({@link
 * SessionEnd.Kind#LINE_CLOSED}) or fails ({@link SessionEnd.Kind#LINE_FAILED}), or the listener throws ({@link
 * SessionEnd.Kind#LISTENER_FAILED}).
 *
 * <pre>{@code
 * try (InventorySession session = reader.startInventory(tag -> seen.add(tag.epcHex()))) {
 *     Thread.sleep(1000);
 * }
 * }</pre>
 */
public final class InventorySession implements AutoCloseable {
    /** The family's loop, run on the session's thread until {@link InventorySession#stopping()}. */
    interface Body {
        void run(InventorySession session) throws UhfException;
    }

    private final InventoryListener listener;
    private final Executor executor;
    private final Thread thread;
    private final long stopNanos;
    private final ConcurrentLinkedQueue<TagRead> queue = new ConcurrentLinkedQueue<>();
    /** Whether a run of {@link #handOver} is on the executor or queued to it. */
    private final AtomicBoolean handing = new AtomicBoolean();
    private final AtomicBoolean endGiven = new AtomicBoolean();
    private volatile boolean stopping;
    /** The session's thread has read its last tag. */
    private volatile boolean readingEnded;
    private volatile Throwable failure;
    private volatile Throwable listenerFailure;
    private volatile long delivered;

    InventorySession(String name, InventoryListener listener, Executor executor, Body body, Runnable ended,
            long stopNanos) {
        this.listener = listener;
        this.executor = executor;
        this.stopNanos = stopNanos;
        this.thread = new Thread(() -> {
            try {
                body.run(this);
            } catch (UhfException | RuntimeException e) {
                failure = e;
            } finally {
                ended.run();
                readingEnded = true;
                schedule();
            }
        }, name);
        thread.setDaemon(true);
    }

    /** An executor that runs each hand-over on a thread of its own, named after the session. */
    static Executor ownThreads(String name) {
        return task -> {
            Thread thread = new Thread(task, name);
            thread.setDaemon(true);
            thread.start();
        };
    }

    void begin() {
        thread.start();
    }

    boolean stopping() {
        return stopping;
    }

    boolean onSessionThread() {
        return Thread.currentThread() == thread;
    }

    /** Queues one tag for the listener (the session's thread); none once the listener failed. */
    void deliver(TagRead tag) {
        if (listenerFailure != null) {
            return;
        }
        queue.add(tag);
        schedule();
    }

    private void schedule() {
        if (!handing.compareAndSet(false, true)) {
            return;
        }
        try {
            executor.execute(this::handOver);
        } catch (RuntimeException e) {
            // An executor that refuses work fails the session as a listener would.
            handing.set(false);
            listenerFailed(e);
        }
    }

    private void listenerFailed(Throwable e) {
        if (listenerFailure == null) {
            listenerFailure = e;
        }
        stopping = true;
    }

    /** On the executor: the queued tags to the listener, then the end once reading has ended. */
    private void handOver() {
        while (true) {
            TagRead tag;
            while ((tag = queue.poll()) != null) {
                if (listenerFailure != null) {
                    continue;
                }
                try {
                    listener.onTag(tag);
                    delivered++;
                } catch (Throwable e) {
                    listenerFailed(e);
                }
            }
            if (readingEnded && queue.isEmpty() && endGiven.compareAndSet(false, true)) {
                try {
                    listener.onEnd(end());
                } catch (Throwable e) {
                    if (listenerFailure == null) {
                        listenerFailure = e;
                    }
                }
            }
            handing.set(false);
            // A tag or the end that came after the queue was found empty, while this run still counted as
            // handing, is this run's to hand over.
            boolean more = !queue.isEmpty() || (readingEnded && !endGiven.get());
            if (!more || !handing.compareAndSet(false, true)) {
                return;
            }
        }
    }

    private SessionEnd end() {
        Throwable listenerThrew = listenerFailure;
        if (listenerThrew != null) {
            return new SessionEnd(SessionEnd.Kind.LISTENER_FAILED, listenerThrew, delivered);
        }
        Throwable cause = failure;
        if (cause == null) {
            return new SessionEnd(SessionEnd.Kind.STOPPED, null, delivered);
        }
        SessionEnd.Kind kind = SessionEnd.Kind.MODULE_FAILED;
        if (cause instanceof UhfException) {
            switch (((UhfException) cause).reason()) {
                case NO_ANSWER:
                    kind = SessionEnd.Kind.MODULE_SILENT;
                    break;
                case LINE_FAILED:
                    kind = SessionEnd.Kind.LINE_FAILED;
                    break;
                case LINE_CLOSED:
                case NOT_OPEN:
                    kind = SessionEnd.Kind.LINE_CLOSED;
                    break;
                default:
                    break;
            }
        }
        return new SessionEnd(kind, cause, delivered);
    }

    /**
     * Asks the module's stream to stop and returns when the session's reading has ended, or after the
     * family's answer bound plus 100 ms at most (about 1.1 s reader, 2.1 s Magic); call it off the main
     * thread when that is too long. It never waits for the listener: tags not yet handed over when it returns
     * still go to the listener, then {@link InventoryListener#onEnd}. Calling it again does nothing more.
     */
    public void stop() {
        stopping = true;
        if (onSessionThread()) {
            return;
        }
        join(System.nanoTime() + stopNanos);
    }

    /** {@link #stop()}, then waits for the session's reading to end, however long the module takes. */
    void stopAndWait() {
        stopping = true;
        if (!onSessionThread()) {
            join(Long.MIN_VALUE);
        }
    }

    /** Joins the session's thread until it ended, or until {@code deadline} unless that is Long.MIN_VALUE. */
    private void join(long deadline) {
        boolean interrupted = false;
        while (thread.isAlive()) {
            long left = deadline == Long.MIN_VALUE ? 0 : deadline - System.nanoTime();
            if (deadline != Long.MIN_VALUE && left <= 0) {
                break;
            }
            try {
                if (deadline == Long.MIN_VALUE) {
                    thread.join();
                } else {
                    thread.join(Math.max(1, left / 1_000_000L));
                }
            } catch (InterruptedException e) {
                interrupted = true;
            }
        }
        if (interrupted) {
            Thread.currentThread().interrupt();
        }
    }

    /** {@link #stop()}. */
    @Override
    public void close() {
        stop();
    }

    /**
     * Whether the session still reads the module.
     *
     * @return true until its reading ended (the listener may still be handed the last tags)
     */
    public boolean isRunning() {
        return thread.isAlive();
    }

    /**
     * Whether {@link InventoryListener#onEnd} has been called.
     *
     * @return true once the listener was told the end
     */
    public boolean isEnded() {
        return endGiven.get();
    }

    /**
     * How many tag reads the listener has been given.
     *
     * @return the {@link InventoryListener#onTag} calls that returned
     */
    public long tagsDelivered() {
        return delivered;
    }

    /**
     * Why the session ended by itself: a {@link UhfException} when the module or the line failed, or what the
     * listener threw.
     *
     * @return the cause, or null while it runs and after a plain {@link #stop()}
     */
    public Throwable failure() {
        Throwable listenerThrew = listenerFailure;
        return listenerThrew != null ? listenerThrew : failure;
    }
}
