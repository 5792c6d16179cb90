package tagwell.uhf;

import java.util.function.Consumer;

/**
 * What an {@link InventorySession} tells its app: each tag read, then once how the session ended. Both run on
 * the session's executor ({@link UhfReader#startInventory(java.util.concurrent.Executor, InventoryListener)}),
 * one call at a time, in order: every tag the session read, then {@link #onEnd}.
 *
 * <p>Anything a method throws, an {@link Error} included, ends the session: the module's stream is stopped,
 * the tags still queued are dropped, and {@link #onEnd} gets {@link SessionEnd.Kind#LISTENER_FAILED} with what
 * was thrown as the cause.
 */
@FunctionalInterface
public interface InventoryListener extends Consumer<TagRead> {
    /**
     * One tag read.
     *
     * @param tag the tag and how it was read
     */
    void onTag(TagRead tag);

    /**
     * Called once, after the last {@link #onTag}, when the session has ended. Does nothing unless overridden.
     *
     * @param end why the session ended, with the cause
     */
    default void onEnd(SessionEnd end) {
    }

    /**
     * {@link #onTag}, so that a listener serves where a {@code Consumer<TagRead>} is asked for.
     *
     * @param tag the tag and how it was read
     */
    @Override
    default void accept(TagRead tag) {
        onTag(tag);
    }
}
