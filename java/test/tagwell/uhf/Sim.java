package tagwell.uhf;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import java.util.ArrayList;
import java.util.List;
import java.util.function.BooleanSupplier;
import org.junit.jupiter.api.function.Executable;

/** What the tests share: the tags of java/test/tags.txt, waits with a deadline, and the thread check. */
final class Sim {
    static final String TAG_1 = "E2806894000050123456789A";
    static final String TAG_2 = "3034F4D21C00004000000B1D";
    static final String TAG_3 = "AD10202403180001";
    static final byte[] TAG_2_ACCESS = {0x11, 0x22, 0x33, 0x44};
    static final byte[] TAG_2_KILL = {0x55, 0x66, 0x77, (byte) 0x88};
    static final String ABSENT = "0000111122223333";

    /** TAGWELL_TIME_SCALE stretches the bounds on a slow machine. */
    static final long SCALE = Long.parseLong(System.getenv().getOrDefault("TAGWELL_TIME_SCALE", "1"));

    private Sim() {
    }

    /** Fails unless the program runs inside tagwell-sim: without it a test could reach a real device. */
    static void requireSimulator() {
        if (System.getenv("LD_PRELOAD") == null || !System.getenv("LD_PRELOAD").contains("umockdev")) {
            fail("run inside tagwell-sim: no simulated terminal around this JVM");
        }
    }

    /** Waits until condition holds, up to millis (scaled); false when it never did. */
    static boolean within(long millis, BooleanSupplier condition) throws InterruptedException {
        long deadline = System.nanoTime() + millis * SCALE * 1_000_000L;
        while (!condition.getAsBoolean()) {
            if (System.nanoTime() - deadline > 0) {
                return false;
            }
            Thread.sleep(5);
        }
        return true;
    }

    /** The threads of tagwell.uhf still alive (sessions name theirs "tagwell ..."). */
    static List<String> tagwellThreads() {
        List<String> names = new ArrayList<>();
        for (Thread thread : Thread.getAllStackTraces().keySet()) {
            if (thread.isAlive() && thread.getName().startsWith("tagwell")) {
                names.add(thread.getName());
            }
        }
        return names;
    }

    /** No tagwell thread is left, once a listener's last hand-over (which stop does not wait for) is done. */
    static void assertNoThreadLeft() {
        try {
            within(2000, () -> tagwellThreads().isEmpty());
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
        assertEquals(new ArrayList<String>(), tagwellThreads(), "threads left behind");
    }

    /** The call fails with this reason within millis (scaled). */
    static UhfException assertFails(Reason reason, long millis, Executable call) {
        long start = System.nanoTime();
        UhfException thrown = assertThrows(UhfException.class, call);
        long took = (System.nanoTime() - start) / 1_000_000L;
        assertEquals(reason, thrown.reason(), thrown::getMessage);
        assertTrue(took < millis * SCALE, "took " + took + " ms");
        return thrown;
    }
}
