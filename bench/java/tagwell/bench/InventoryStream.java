package tagwell.bench;

import android.hardware.uhf.magic.reader;
import java.util.Arrays;
import java.util.List;
import tagwell.frames.Answer;
import tagwell.frames.Answers;
import tagwell.frames.Family;
import tagwell.frames.Frame;
import tagwell.frames.FrameSplitter;
import tagwell.frames.InventoryTag;

/** A continuous inventory as an app runs it: Read in a loop, the bytes split into frames and decoded. */
public final class InventoryStream {
    private static final int RESULT_OK = 0x10;

    private InventoryStream() {}

    /**
     * Starts a continuous inventory of {@code rounds} rounds and reads until {@code expected} notifications
     * have come or {@code quietReads} reads in a row bring nothing.
     *
     * @param epcs the EPCs (upper-case hex) of the tags in the field
     * @return notifications of a tag in {@code epcs}, notifications of any other tag, other frames, bytes the
     *     splitter skipped, nanoseconds from the start to the last notification, and the bytes read; null
     *     when MultiInventory was not sent whole
     */
    public static long[] run(reader module, int rounds, long expected, int quietReads, String[] epcs) {
        List<String> field = Arrays.asList(epcs);
        FrameSplitter splitter = new FrameSplitter(Family.MAGIC);
        byte[] chunk = new byte[256];
        long known = 0;
        long unknown = 0;
        long others = 0;
        long bytes = 0;
        long start = System.nanoTime();
        long last = start;
        if (module.MultiInventory(rounds) != RESULT_OK) {
            return null;
        }
        for (int quiet = 0; known + unknown < expected && quiet < quietReads; ) {
            int n = module.Read(chunk, 0, chunk.length);
            if (n <= 0) {
                quiet++;
                continue;
            }
            quiet = 0;
            bytes += n;
            for (Frame frame : splitter.feed(chunk, 0, n)) {
                Answer answer = Answers.decode(frame);
                if (answer instanceof InventoryTag) {
                    if (field.contains(((InventoryTag) answer).epcHex())) {
                        known++;
                    } else {
                        unknown++;
                    }
                    last = System.nanoTime();
                } else {
                    others++;
                }
            }
        }
        return new long[] {known, unknown, others, splitter.skippedBytes(), last - start, bytes};
    }
}
