package tagwell.bench;

import java.util.HashSet;
import java.util.List;
import java.util.Locale;
import java.util.Set;
import java.util.concurrent.ConcurrentHashMap;
import tagwell.uhf.InventorySession;
import tagwell.uhf.MagicFamily;
import tagwell.uhf.ReaderFamily;
import tagwell.uhf.TagRead;
import tagwell.uhf.UhfException;
import tagwell.uhf.UhfReader;

/**
 * Row 9: a field of many tags through the typed API inside tagwell-sim, on its paced line: one {@code
 * inventory()}, or a session until every tag has come, against the time the line and the module's own round
 * and tag times allow. Prints its ROW line.
 *
 * <pre>
 * tagwell-sim --module reader|magic --tags FILE -- java ... tagwell.bench.FieldAtScale \
 *     reader|magic inventory|session TAGS ROUND_MS TAG_MS
 * </pre>
 */
public final class FieldAtScale {
    /** Ten bit times at 115200 bit/s, in seconds. */
    private static final double BYTE_SECONDS = 10.0 / 115200;
    /** The longest a session may take to see every tag. */
    private static final long SESSION_LIMIT_NANOS = 60_000_000_000L;

    private FieldAtScale() {}

    public static void main(String[] args) throws Exception {
        boolean magic = args[0].equals("magic");
        boolean session = args[1].equals("session");
        int tags = Integer.parseInt(args[2]);
        // One round over the field: its own time, then each tag's.
        double module = (Integer.parseInt(args[3]) + tags * (double) Integer.parseInt(args[4])) / 1000;
        String family = magic ? "Magic" : "reader";
        String id = (magic ? "9b" : "9a") + (session ? "s" : "");
        // The bytes both ways for 12-byte EPCs: the requests, each tag's answer, the round's end.
        // A session's start and stop, or a single round's request; both read the field in real-time rounds.
        long bytes = magic ? (session ? 10 : 7) + 24L * tags : 6 + 21L * tags + 12;
        Set<String> seen = session ? ConcurrentHashMap.newKeySet() : new HashSet<>();
        String what;
        String failure = null;
        double took;
        try (UhfReader reader = magic ? new MagicFamily() : new ReaderFamily()) {
            reader.open();
            long start = System.nanoTime();
            if (session) {
                long delivered;
                try (InventorySession running = reader.startInventory(tag -> seen.add(tag.epcHex()))) {
                    while (seen.size() < tags && System.nanoTime() - start < SESSION_LIMIT_NANOS
                            && running.isRunning()) {
                        Thread.sleep(1);
                    }
                    took = (System.nanoTime() - start) / 1e9;
                    delivered = running.tagsDelivered();
                    if (running.failure() != null) {
                        failure = running.failure().toString();
                    }
                }
                what = family + " session of a " + tags + "-tag field until every tag came (" + delivered
                        + " reads), paced";
            } else {
                try {
                    List<TagRead> read = reader.inventory();
                    for (TagRead tag : read) {
                        seen.add(tag.epcHex());
                    }
                } catch (UhfException e) {
                    failure = e.reason() + ": " + e.getMessage();
                }
                took = (System.nanoTime() - start) / 1e9;
                what = family + " inventory() of a " + tags + "-tag field, paced";
            }
        }
        double line = bytes * BYTE_SECONDS;
        double reference = line + module;
        String measured = String.format(Locale.ROOT, "%.3f s, %d of %d tags%s", took, seen.size(), tags,
                failure != null ? " (" + failure + ")" : "");
        String against = String.format(Locale.ROOT, "line %.3f s + module %.3f s", line, module);
        String ratio = String.format(Locale.ROOT, "%.3f", reference / took);
        String verdict = seen.size() != tags ? "FAILED: " + (tags - seen.size()) + " tags not seen"
                : reference / took >= 0.9 ? "ok" : "under target";
        System.out.println(
                "ROW\t" + id + "\t" + what + "\t" + measured + "\t" + against + "\t" + ratio + "\t>= 0.9\t" + verdict);
        System.out.flush();
        System.exit(0);
    }
}
