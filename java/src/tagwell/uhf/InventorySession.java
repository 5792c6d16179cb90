package tagwell.uhf;

import java.util.function.Consumer;

/**
 * A continuous inventory, started by {@link UhfReader#startInventory(Consumer)}: a thread of the session's
 * own reads the module's tag answers and calls the listener on that thread once for each tag read. Other
 * calls on the reader may be made from other threads while it runs.
 *
 * <p>{@link #stop()} (or {@link #close()}) stops the module's stream, hands the listener the tags the module
 * had already sent, and returns once the session's thread has ended. {@link UhfReader#close()} stops a running
 * session first. When the listener throws, a reader-family module leaves three rounds in a row unanswered, or
 * the line is closed under the session (by the raw class) or fails, the session ends by itself and
 * {@link #failure()} says why ({@link Reason#LINE_CLOSED}, {@link Reason#LINE_FAILED}). (A Magic module's stream has no rounds to miss:
 * while it is silent, the session asks it again for tags.)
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

    private final Consumer<TagRead> listener;
    private final Thread thread;
    private volatile boolean stopping;
    private volatile Exception failure;
    private volatile long delivered;

    InventorySession(String name, Consumer<TagRead> listener, Body body, Runnable ended) {
        if (listener == null) {
            throw new NullPointerException("listener");
        }
        this.listener = listener;
        this.thread = new Thread(() -> {
            try {
                body.run(this);
            } catch (UhfException | RuntimeException e) {
                if (failure == null) {
                    failure = e;
                }
            } finally {
                ended.run();
            }
        }, name);
        thread.setDaemon(true);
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

    /**
     * Hands one tag to the listener. A listener that throws ends the session: the module's stream is stopped
     * as by {@link #stop()}, and no more tags are handed over.
     */
    void deliver(TagRead tag) {
        if (failure != null) {
            return;
        }
        delivered++;
        try {
            listener.accept(tag);
        } catch (RuntimeException e) {
            failure = e;
            stopping = true;
        }
    }

    /**
     * Stops the module's stream and waits for the session's thread to end (a bounded time: the module's
     * answer to the stop and the tags it had already sent). Called on the session's own thread, from the
     * listener, it only asks the session to end. Calling it again does nothing.
     */
    public void stop() {
        stopping = true;
        if (onSessionThread()) {
            return;
        }
        boolean interrupted = false;
        while (thread.isAlive()) {
            try {
                thread.join();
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

    /** Whether the session's thread still runs. */
    public boolean isRunning() {
        return thread.isAlive();
    }

    /** How many tag reads the listener has been given. */
    public long tagsDelivered() {
        return delivered;
    }

    /**
     * Why the session ended by itself: a {@link UhfException} when the module stopped answering, or what the
     * listener threw; null while it runs and after a plain {@link #stop()}.
     */
    public Exception failure() {
        return failure;
    }
}
