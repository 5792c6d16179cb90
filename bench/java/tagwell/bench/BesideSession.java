package tagwell.bench;

import java.util.Arrays;
import java.util.Locale;
import tagwell.uhf.Bank;
import tagwell.uhf.InventorySession;
import tagwell.uhf.MagicFamily;
import tagwell.uhf.ReaderFamily;
import tagwell.uhf.TagTarget;
import tagwell.uhf.UhfReader;

/**
 * Row 10: {@code readMemory} beside a running session inside tagwell-sim, on its paced line: the time it takes
 * over the same read on a quiet line, against what the module's round in progress and two notifications on the
 * line may cost it. The reads start at varied moments of the rounds. Prints its ROW line.
 *
 * <pre>
 * tagwell-sim --module reader|magic --tags FILE --round-ms R --tag-ms T -- java ... tagwell.bench.BesideSession \
 *     reader|magic EPC TAGS R T
 * </pre>
 */
public final class BesideSession {
    /** Ten bit times at 115200 bit/s, in ms. */
    private static final double BYTE_MILLIS = 10.0 * 1000 / 115200;
    /** The longest notification of a 12-byte EPC, in bytes (the Magic one). */
    private static final int NOTIFICATION_BYTES = 24;

    private BesideSession() {}

    private interface Read {
        void run() throws Exception;
    }

    /** The median of {@code times} reads in ms, each after a pause of 0 to 22 ms. */
    private static double median(int times, Read read) throws Exception {
        double[] took = new double[times];
        for (int i = 0; i < times; i++) {
            Thread.sleep(i * 7 % 23);
            long start = System.nanoTime();
            read.run();
            took[i] = (System.nanoTime() - start) / 1e6;
        }
        Arrays.sort(took);
        return took[times / 2];
    }

    public static void main(String[] args) throws Exception {
        boolean magic = args[0].equals("magic");
        TagTarget tag = TagTarget.ofHex(args[1]);
        int tags = Integer.parseInt(args[2]);
        double round = Integer.parseInt(args[3]) + tags * (double) Integer.parseInt(args[4]);
        boolean shortRun = "1".equals(System.getenv("TAGWELL_BENCH_SHORT"));
        int times = shortRun ? 5 : 61;
        String id = magic ? "10b" : "10a";
        String what = (magic ? "Magic" : "reader") + " readMemory beside a running session, time over its exchange "
                + "on a quiet line, paced";
        double bound = round + 2 * NOTIFICATION_BYTES * BYTE_MILLIS;
        String measured;
        String ratio = "";
        String verdict;
        try (UhfReader reader = magic ? new MagicFamily() : new ReaderFamily()) {
            reader.open();
            Read read = () -> reader.readMemory(tag, Bank.TID, 0, 2);
            median(5, read); // compiled before it is measured
            double quiet = median(times, read);
            double beside;
            long delivered;
            try (InventorySession session = reader.startInventory(t -> { })) {
                while (session.tagsDelivered() < tags) {
                    Thread.sleep(1);
                }
                beside = median(times, read);
                delivered = session.tagsDelivered();
            }
            double over = beside - quiet;
            measured = String.format(Locale.ROOT, "%.1f ms over (%.1f ms beside, %.1f alone; %d tags delivered)",
                    over, beside, quiet, delivered);
            ratio = String.format(Locale.ROOT, "%.3f", over / bound);
            verdict = over <= bound ? "ok" : shortRun ? "over target (short run, not judged)" : "FAILED: over target";
        } catch (Exception e) {
            measured = "";
            verdict = "FAILED: " + e;
        }
        String against = String.format(Locale.ROOT, "round %.0f ms + 2 notifications %.1f ms", round,
                2 * NOTIFICATION_BYTES * BYTE_MILLIS);
        System.out.println("ROW\t" + id + "\t" + what + "\t" + measured + "\t" + against + "\t" + ratio + "\t<= 1.0\t"
                + verdict);
        System.out.flush();
        System.exit(0);
    }
}
