package tagwell.bench;

import java.io.IOException;
import java.lang.management.ManagementFactory;
import java.lang.management.ThreadMXBean;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import tagwell.uhf.InventorySession;
import tagwell.uhf.MagicFamily;
import tagwell.uhf.UhfException;

/** The CPU a typed inventory session spends on each tag of a stream, on the session's own thread. */
public final class SessionCpu {
    private SessionCpu() {}

    /** How often the calling thread has slept and been woken (its voluntary context switches); 0 if unknown. */
    static long wakes() {
        String key = "voluntary_ctxt_switches:";
        try {
            for (String line : Files.readAllLines(Paths.get("/proc/thread-self/status"))) {
                if (line.startsWith(key)) {
                    return Long.parseLong(line.substring(key.length()).trim());
                }
            }
        } catch (IOException | NumberFormatException e) {
            return 0;
        }
        return 0;
    }

    /**
     * Opens the Magic module on the line already open, runs a session whose tags are handed over on its own
     * thread (a direct executor) until {@code expected} tags have come, and stops it; the line stays open.
     *
     * @return the tags counted, the session thread's CPU time in ns from the first tag to the last counted,
     *     whether the session stopped cleanly (1) or not (0), and how often the session thread was woken
     *     between those two tags; null when no tag came within {@code timeoutMillis}
     */
    public static long[] run(long expected, long timeoutMillis) throws UhfException, InterruptedException {
        ThreadMXBean threads = ManagementFactory.getThreadMXBean();
        MagicFamily magic = new MagicFamily();
        magic.open();
        CountDownLatch done = new CountDownLatch(1);
        long[] figures = new long[4];
        long[] first = new long[1];
        InventorySession session = magic.startInventory(Runnable::run, tag -> {
            long count = ++figures[0];
            if (count == 1) {
                figures[3] = wakes();
                first[0] = threads.getCurrentThreadCpuTime();
            } else if (count == expected) {
                figures[1] = threads.getCurrentThreadCpuTime() - first[0];
                figures[3] = wakes() - figures[3];
                done.countDown();
            }
        });
        boolean came = done.await(timeoutMillis, TimeUnit.MILLISECONDS);
        session.stop();
        figures[2] = session.failure() == null ? 1 : 0;
        return came ? figures : null;
    }
}
