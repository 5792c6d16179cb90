package tagwell.uhf;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;

import java.util.ArrayDeque;
import java.util.Arrays;
import java.util.List;
import org.junit.jupiter.api.Test;
import tagwell.frames.Family;
import tagwell.frames.Frame;
import tagwell.frames.Hex;

/** The entries the library holds, as the frame line routes them: a frame cut across two entries is one frame. */
class FrameLineTest {
    private static final byte[] FIRST = Hex.parse("BB 02 22 00 11 D0 30 00 E2 80 68 94 00 00 50 12 34 56 78 9A 12 34 D7 7E");
    private static final byte[] SECOND = Hex.parse("BB 02 22 00 11 C3 30 00 E2 80 68 94 00 00 50 12 34 56 78 9A 12 34 CA 7E");

    /** A line whose library hands over the given entries, one a call, then nothing. */
    private static FrameLine line(byte[]... entries) {
        ArrayDeque<byte[]> left = new ArrayDeque<>(Arrays.asList(entries));
        FrameLine line = new FrameLine((into, waitMillis) -> {
            byte[] entry = left.poll();
            if (entry == null) {
                return 0;
            }
            System.arraycopy(entry, 0, into, 0, entry.length);
            return entry.length;
        }, Family.MAGIC, frame -> frame.type() == 0x02);
        line.opened();
        line.takeInventory(true);
        return line;
    }

    private static byte[] part(byte[] frame, int from, int to) {
        return Arrays.copyOfRange(frame, from, to);
    }

    private static byte[] join(byte[] first, byte[] second) {
        byte[] both = Arrays.copyOf(first, first.length + second.length);
        System.arraycopy(second, 0, both, first.length, second.length);
        return both;
    }

    @Test
    void entriesThatAreNoWholeFrameAreJoinedInArrivalOrder() {
        // Expected: the frames the line gives, in order, and the stray bytes left.
        Object[][] cases = {
            // A wait's unsplit rest held as an entry of its own, then the rest of its frame from the line.
            {new byte[][] {part(FIRST, 0, 10), part(FIRST, 10, 24), SECOND}, List.of(FIRST, SECOND), 0L},
            // The same cut with the next frame in the second entry, as a set-aside read brings it.
            {new byte[][] {part(FIRST, 0, 3), join(part(FIRST, 3, 24), SECOND)}, List.of(FIRST, SECOND), 0L},
            // A head whose rest never came, then a whole frame: the head is stray, the frame stands.
            {new byte[][] {part(FIRST, 0, 10), SECOND}, List.of(SECOND), 10L},
            // Stray bytes, then a frame in one entry.
            {new byte[][] {join(Hex.parse("00 11 BB 01"), FIRST)}, List.of(FIRST), 4L},
        };
        for (Object[] row : cases) {
            FrameLine line = line((byte[][]) row[0]);
            @SuppressWarnings("unchecked")
            List<byte[]> expected = (List<byte[]>) row[1];
            for (byte[] frame : expected) {
                Frame got = line.nextInventory(System.nanoTime() + 50_000_000L);
                assertArrayEquals(frame, got == null ? null : got.toBytes());
            }
            assertNull(line.nextInventory(System.nanoTime() + 50_000_000L));
            assertEquals((long) row[2], line.strayBytes());
        }
    }
}
