package tagwell.uhf;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicReference;
import java.util.function.Consumer;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;
import org.junit.jupiter.api.condition.EnabledIfEnvironmentVariable;

/**
 * How a session ends, for the family TAGWELL_FAMILY, each end reaching onEnd once on the session's executor
 * after every tag. TAGWELL_CASE: "plain" (the ends an app brings about, on a quiet line), "silence" (tagwell-sim
 * --fault silence), "hangup" (--fault hangup=MS), "beside" (tag operations beside a paced
 * session, --trace, for check_beside_trace.cmake), "count" (--trace: the tags delivered are printed for
 * check_session_trace.cmake, which counts the module's tag answers in the trace).
 */
@Timeout(60)
class SessionTest {
    private static final String FAMILY = System.getenv("TAGWELL_FAMILY");
    private static final String APP_THREAD = "app main";

    private ModuleBase reader;
    private ExecutorService app;

    @BeforeAll
    static void insideTheSimulator() {
        Sim.requireSimulator();
    }

    @BeforeEach
    void open() throws UhfException {
        reader = "magic".equals(FAMILY) ? new MagicFamily() : new ReaderFamily();
        reader.open();
        app = Executors.newSingleThreadExecutor(task -> new Thread(task, APP_THREAD));
    }

    @AfterEach
    void close() throws InterruptedException {
        reader.close();
        app.shutdown();
        assertTrue(app.awaitTermination(10, TimeUnit.SECONDS));
        Sim.assertNoThreadLeft();
    }

    /** The session's stop bound: the family's answer bound plus 100 ms, with room for a busy machine. */
    private long stopBoundMillis() {
        return (reader.answerNanos() / ModuleBase.MILLIS + 100) + 250 * Sim.SCALE;
    }

    /** Stops the session and checks that the stop returned within its bound ({@code where}: the message's end). */
    private void stopWithinBound(InventorySession session, String where) {
        long start = System.nanoTime();
        session.stop();
        long took = (System.nanoTime() - start) / ModuleBase.MILLIS;
        assertTrue(took < stopBoundMillis(), "stop took " + took + " ms" + where);
    }

    /** A listener's wait for the test to let it go on. */
    private static void await(CountDownLatch latch) {
        try {
            latch.await();
        } catch (InterruptedException e) {
            throw new IllegalStateException(e);
        }
    }

    /** What a listener saw: its calls in order, each with the thread it ran on. */
    private static final class Recorder implements InventoryListener {
        final List<String> calls = Collections.synchronizedList(new ArrayList<>());
        final List<SessionEnd> ends = Collections.synchronizedList(new ArrayList<>());
        final CountDownLatch ended = new CountDownLatch(1);
        final Consumer<TagRead> onEachTag;
        volatile long tags;

        Recorder(Consumer<TagRead> onEachTag) {
            this.onEachTag = onEachTag;
        }

        @Override
        public void onTag(TagRead tag) {
            calls.add("tag on " + Thread.currentThread().getName());
            onEachTag.accept(tag);
            tags++;
        }

        @Override
        public void onEnd(SessionEnd end) {
            calls.add("end on " + Thread.currentThread().getName());
            ends.add(end);
            ended.countDown();
        }

        /** Waits for the end, then checks it came once, last, after every tag, all on {@code thread}. */
        SessionEnd awaitEnd(String thread) throws InterruptedException {
            assertTrue(ended.await(15 * Sim.SCALE, TimeUnit.SECONDS), "onEnd never came: " + calls.size() + " calls");
            Thread.sleep(50); // a second onEnd would come now
            assertEquals(1, ends.size(), ends::toString);
            SessionEnd end = ends.get(0);
            synchronized (calls) {
                assertEquals("end on " + thread, calls.get(calls.size() - 1));
                for (String call : calls.subList(0, calls.size() - 1)) {
                    assertEquals("tag on " + thread, call);
                }
            }
            assertEquals(tags, end.tagsDelivered(), "tags counted by the listener and by the end");
            return end;
        }

        /** {@link #awaitEnd(String)}, and the end is of this kind. */
        SessionEnd awaitEnd(String thread, SessionEnd.Kind kind) throws InterruptedException {
            SessionEnd end = awaitEnd(thread);
            assertEquals(kind, end.kind(), end::toString);
            return end;
        }
    }

    /** No tag answer of the session is left unread on the line, and the module's stream has stopped. */
    private void assertNothingLeftOnTheLine() {
        reader.line.takeInventory(true);
        try {
            assertNull(reader.line.nextInventory(System.nanoTime() + 300 * ModuleBase.MILLIS),
                    "a tag answer left on the line after the session's end, or the stream still runs");
        } finally {
            reader.line.takeInventory(false);
        }
    }

    @Test
    @EnabledIfEnvironmentVariable(named = "TAGWELL_CASE", matches = "plain")
    void aStopOnTheAppsThreadIsBoundedAndEveryTagThenTheEndReachItsExecutor() throws Exception {
        Recorder listener = new Recorder(tag -> { });
        InventorySession session = reader.startInventory(app, listener);
        assertTrue(Sim.within(5000, () -> session.tagsDelivered() >= 10));
        stopWithinBound(session, "");
        SessionEnd end = listener.awaitEnd(APP_THREAD, SessionEnd.Kind.STOPPED);
        assertNull(end.cause());
        assertNull(session.failure());
        assertFalse(session.isRunning());
        assertNothingLeftOnTheLine();
        // The line is the calls' again.
        reader.setOutputPowerDbm(22);
        assertEquals(22, reader.outputPowerDbm(), 1e-9);
    }

    @Test
    @EnabledIfEnvironmentVariable(named = "TAGWELL_CASE", matches = "plain")
    void aStopFromTheListenerOnTheExecutorsOnlyThreadEndsTheSession() throws Exception {
        AtomicReference<InventorySession> running = new AtomicReference<>();
        CountDownLatch started = new CountDownLatch(1);
        Recorder listener = new Recorder(tag -> {
            await(started);
            running.get().stop();
        });
        running.set(reader.startInventory(app, listener));
        started.countDown();
        listener.awaitEnd(APP_THREAD, SessionEnd.Kind.STOPPED);
        assertNothingLeftOnTheLine();
    }

    @Test
    @EnabledIfEnvironmentVariable(named = "TAGWELL_CASE", matches = "plain")
    void aBlockingListenerHoldsNeitherTheStopNorTheTagsQueuedBehindIt() throws Exception {
        CountDownLatch release = new CountDownLatch(1);
        Recorder listener = new Recorder(tag -> await(release));
        InventorySession session = reader.startInventory(app, listener);
        Thread.sleep(300);
        stopWithinBound(session, " beside a blocked listener");
        assertEquals(0, session.tagsDelivered());
        assertFalse(listener.ended.await(100, TimeUnit.MILLISECONDS), "the end came before the queued tags");
        release.countDown();
        SessionEnd end = listener.awaitEnd(APP_THREAD, SessionEnd.Kind.STOPPED);
        assertTrue(end.tagsDelivered() >= 3, "tags queued behind the blocked listener: " + end.tagsDelivered());
        assertNothingLeftOnTheLine();
    }

    @Test
    @EnabledIfEnvironmentVariable(named = "TAGWELL_CASE", matches = "plain")
    void anErrorFromTheListenerEndsTheSessionWithItAsTheCauseAndStopsTheStream() throws Exception {
        AssertionError broke = new AssertionError("listener broke");
        Recorder listener = new Recorder(tag -> {
            throw broke;
        });
        InventorySession session = reader.startInventory(app, listener);
        SessionEnd end = listener.awaitEnd(APP_THREAD, SessionEnd.Kind.LISTENER_FAILED);
        assertSame(broke, end.cause());
        assertSame(broke, session.failure());
        assertTrue(Sim.within(stopBoundMillis(), () -> !session.isRunning()), "the session went on");
        assertNothingLeftOnTheLine();
        // The reader is still usable and a new session may start.
        reader.startInventory(tag -> { }).stop();
    }

    @Test
    @EnabledIfEnvironmentVariable(named = "TAGWELL_CASE", matches = "plain")
    void aLineClosedUnderTheSessionAndTheReadersCloseEachEndItOnce() throws Exception {
        Recorder underneath = new Recorder(tag -> { });
        InventorySession session = reader.startInventory(app, underneath);
        assertTrue(Sim.within(5000, () -> session.tagsDelivered() >= 1));
        if (reader instanceof ReaderFamily) {
            new android.hardware.uhf.reader().Close();
        } else {
            new android.hardware.uhf.magic.reader().Close();
        }
        SessionEnd end = underneath.awaitEnd(APP_THREAD, SessionEnd.Kind.LINE_CLOSED);
        assertTrue(end.cause() instanceof UhfException, end::toString);

        reader.close();
        reader.open();
        Recorder closed = new Recorder(tag -> { });
        reader.startInventory(app, closed);
        assertTrue(Sim.within(5000, () -> closed.tags >= 1));
        reader.close();
        closed.awaitEnd(APP_THREAD, SessionEnd.Kind.STOPPED);
    }

    @Test
    @EnabledIfEnvironmentVariable(named = "TAGWELL_CASE", matches = "silence")
    void aSilentModuleEndsTheSessionAsSilentAndItsStopIsBounded() throws Exception {
        Recorder listener = new Recorder(tag -> { });
        long start = System.nanoTime();
        InventorySession session = reader.startInventory(app, listener);
        if (reader instanceof ReaderFamily) {
            // Three rounds unanswered, each waited out for the answer bound.
            SessionEnd end = listener.awaitEnd(APP_THREAD);
            long took = (System.nanoTime() - start) / ModuleBase.MILLIS;
            long round = reader.answerNanos() / ModuleBase.MILLIS;
            assertTrue(took >= 3 * round - 100, "ended after " + took + " ms, before three silent rounds");
            assertTrue(took < 3 * round + 1000 * Sim.SCALE, "ended after " + took + " ms");
            assertEquals(SessionEnd.Kind.MODULE_SILENT, end.kind(), end::toString);
            return;
        }
        Thread.sleep(200);
        stopWithinBound(session, " on a silent module");
        SessionEnd end = listener.awaitEnd(APP_THREAD, SessionEnd.Kind.MODULE_SILENT);
        assertEquals(Reason.NO_ANSWER, ((UhfException) end.cause()).reason());
    }

    @Test
    @EnabledIfEnvironmentVariable(named = "TAGWELL_CASE", matches = "silence")
    void aStopDuringASilentRoundIsBounded() throws Exception {
        if (!(reader instanceof ReaderFamily)) {
            return; // a silent Magic module's stop goes unanswered: the test above
        }
        Recorder listener = new Recorder(tag -> { });
        InventorySession session = reader.startInventory(app, listener);
        Thread.sleep(200);
        stopWithinBound(session, "");
        listener.awaitEnd(APP_THREAD, SessionEnd.Kind.STOPPED);
    }

    @Test
    @EnabledIfEnvironmentVariable(named = "TAGWELL_CASE", matches = "hangup")
    void aLineThatHangsUpEndsTheSessionAsLineFailed() throws Exception {
        Recorder listener = new Recorder(tag -> { });
        reader.startInventory(app, listener);
        SessionEnd end = listener.awaitEnd(APP_THREAD, SessionEnd.Kind.LINE_FAILED);
        assertEquals(Reason.LINE_FAILED, ((UhfException) end.cause()).reason());
    }

    @Test
    @EnabledIfEnvironmentVariable(named = "TAGWELL_CASE", matches = "count")
    void everyTagTheModuleSentReachesTheListener() throws Exception {
        CountDownLatch release = new CountDownLatch(1);
        Recorder listener = new Recorder(tag -> await(release));
        System.err.println("[session-trace] begin");
        System.err.flush();
        InventorySession session = reader.startInventory(app, listener);
        Thread.sleep(1000);
        session.stop();
        release.countDown();
        SessionEnd end = listener.awaitEnd(APP_THREAD, SessionEnd.Kind.STOPPED);
        System.err.println("[session-trace] delivered " + end.tagsDelivered());
        System.err.flush();
    }
    /**
     * Tag operations beside a running session, on the paced line of tagwell-sim --trace, at varied moments of
     * the rounds: each gets its own answer, the session keeps delivering without a stall, and, printed for
     * check_beside_trace.cmake, every tag the module sent reaches the listener and (reader family) no round
     * begins inside an operation. How long an operation takes beside a session is bench row 10.
     */
    @Test
    @EnabledIfEnvironmentVariable(named = "TAGWELL_CASE", matches = "beside")
    void tagOperationsBesideASessionTakeNoneOfItsTagsAndNoRoundBeginsInsideThem() throws Exception {
        TagTarget tag = TagTarget.ofHex(Sim.TAG_1);
        byte[] tid = reader.readMemory(tag, Bank.TID, 0, 2);
        // The longest the session went without a tag while the reads ran: a round whose end a read broke
        // would stall it for the answer bound.
        long[] last = {0};
        long[] longestGap = {0};
        Recorder listener = new Recorder(t -> {
            if (last[0] != 0) {
                longestGap[0] = Math.max(longestGap[0], t.nanoTime() - last[0]);
            }
            last[0] = t.nanoTime();
        });
        System.err.println("[session-trace] begin");
        System.err.flush();
        InventorySession session = reader.startInventory(app, listener);
        assertTrue(Sim.within(5000, () -> session.tagsDelivered() >= 5));
        // Enough reads that some write lands inside a frame the line is bringing.
        for (int i = 0; i < 40; i++) {
            Thread.sleep(i * 7 % 23);
            assertArrayEquals(tid, reader.readMemory(tag, Bank.TID, 0, 2));
        }
        long before = session.tagsDelivered();
        assertTrue(Sim.within(2000, () -> session.tagsDelivered() > before), "the session stopped delivering");
        session.stop();
        SessionEnd end = listener.awaitEnd(APP_THREAD, SessionEnd.Kind.STOPPED);
        System.err.println("[session-trace] delivered " + end.tagsDelivered());
        System.err.flush();
        long gap = longestGap[0] / ModuleBase.MILLIS;
        assertTrue(gap < reader.answerNanos() / ModuleBase.MILLIS / 2, "the session went " + gap + " ms without a tag");
    }
}
