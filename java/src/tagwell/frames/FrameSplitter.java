package tagwell.frames;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.EnumSet;
import java.util.List;
import java.util.Set;

/**
 * Splits the bytes that a reader class's {@code Read} returns into whole frames, fed in whatever pieces the
 * reads bring.
 *
 * <p>A frame split across reads is kept until its rest comes; one read may yield several frames. A header
 * byte anywhere starts a candidate; it is a frame when its length is one the family allows (at most
 * {@link Frame#READER_LONGEST} or {@link Frame#MAGIC_LONGEST} bytes), all of it has come and it verifies
 * (checksum; Magic end mark). A candidate that fails gives its bytes back: only its header byte is
 * skipped, and the search goes on from the byte after it, so a good frame hidden behind a false header is
 * still found. A candidate whose rest has not come is waited for, unless a whole frame already follows its
 * header and ends where the held bytes end or where another header starts (a module sends its frames back
 * to back, so the candidate would have had to hold that frame); {@link #finish()} gives back what is still
 * waited for. {@link #skippedBytes()} and {@link Frame#skippedBefore()} say how many bytes were skipped.
 *
 * <pre>{@code
 * FrameSplitter splitter = new FrameSplitter(Family.MAGIC);
 * byte[] chunk = new byte[256];
 * int n = module.Read(chunk, 0, chunk.length);
 * for (Frame frame : splitter.feed(chunk, 0, Math.max(n, 0))) {
 *     Answer answer = Answers.decode(frame);
 *     if (answer instanceof InventoryTag) { ... }
 * }
 * }</pre>
 *
 * <p>A splitter holds state and is not thread-safe; use one per stream.
 */
public final class FrameSplitter {
    private final Family[] families;
    private byte[] pending = new byte[256];
    private int count;
    private int skippedRun;
    private long skipped;

    /** A splitter that finds frames of both families. */
    public FrameSplitter() {
        this(EnumSet.allOf(Family.class));
    }

    /**
     * A splitter that finds frames of one family only and skips anything else: a terminal carries one module.
     *
     * @param family the family of the terminal's module
     */
    public FrameSplitter(Family family) {
        this(EnumSet.of(family));
    }

    private FrameSplitter(Set<Family> families) {
        this.families = families.toArray(new Family[0]);
    }

    /**
     * Takes {@code length} bytes of {@code data} from {@code offset} and returns the frames they complete,
     * in stream order (an empty list when none is complete yet). A trailing incomplete frame is kept for
     * the next call.
     *
     * @param data the bytes a read brought
     * @param offset where in data they start
     * @param length how many there are
     * @return the frames completed, in stream order; empty when none
     * @throws NullPointerException when data is null
     * @throws IndexOutOfBoundsException when offset or length is negative or they reach past data's end;
     * nothing is taken then
     */
    public List<Frame> feed(byte[] data, int offset, int length) {
        if (data == null) {
            throw new NullPointerException("data");
        }
        if (offset < 0 || length < 0 || length > data.length - offset) {
            throw new IndexOutOfBoundsException(
                    "offset " + offset + ", length " + length + " for " + data.length + " bytes");
        }
        if (length > pending.length - count) {
            pending = Arrays.copyOf(pending, Math.max(pending.length * 2, count + length));
        }
        System.arraycopy(data, offset, pending, count, length);
        count += length;
        return split(false);
    }

    /**
     * Takes all of {@code data}; see {@link #feed(byte[], int, int)}.
     *
     * @param data the bytes a read brought
     * @return the frames completed, in stream order; empty when none
     */
    public List<Frame> feed(byte[] data) {
        return feed(data, 0, data == null ? 0 : data.length);
    }

    /**
     * Ends the stream: gives up waiting for the rest of a pending frame, returns the whole frames still to be
     * found in the bytes held, and skips what remains, so that the splitter starts empty.
     *
     * @return the frames still found, in stream order; empty when none
     */
    public List<Frame> finish() {
        List<Frame> frames = split(true);
        skip(count);
        count = 0;
        return frames;
    }

    /**
     * The bytes held waiting for the rest of a frame.
     *
     * @return the count, 0 when no frame is begun
     */
    public int pendingBytes() {
        return count;
    }

    /**
     * How many more bytes would complete the frame begun in the held bytes: the rest of it when its length
     * is known, else the bytes up to its length field (two for a reader frame, five for a Magic frame), 1
     * when the held bytes start no frame. Reading no more than this from a line that collects until the
     * asked count has come (the reader class's {@code Read}) returns as soon as a frame is whole.
     *
     * @return at least 1
     */
    public int bytesWanted() {
        if (count == 0) {
            int head = Integer.MAX_VALUE;
            for (Family family : families) {
                head = Math.min(head, headLength(family));
            }
            return head;
        }
        for (Family family : families) {
            if ((pending[0] & 0xFF) != family.header()) {
                continue;
            }
            int head = headLength(family);
            if (count < head) {
                return head - count;
            }
            int length = family == Family.READER ? (pending[1] & 0xFF) + 2
                    : ((pending[3] & 0xFF) << 8 | (pending[4] & 0xFF)) + Frame.MAGIC_MIN_LENGTH;
            return Math.max(1, length - count);
        }
        return 1;
    }

    private static int headLength(Family family) {
        return family == Family.READER ? 2 : 5;
    }

    /**
     * All bytes skipped since the splitter was made, the ones {@link #finish()} dropped included.
     *
     * @return the count
     */
    public long skippedBytes() {
        return skipped;
    }

    private List<Frame> split(boolean ending) {
        List<Frame> frames = new ArrayList<>();
        int position = 0;
        while (position < count) {
            int verdict = -1;
            Family found = null;
            for (Family family : families) {
                int judged = Frame.judge(pending, position, count - position, family);
                if (judged >= 0) {
                    verdict = judged;
                    found = family;
                    break;
                }
            }
            if (verdict > 0) {
                frames.add(Frame.take(pending, position, verdict, found, skippedRun));
                skippedRun = 0;
                position += verdict;
            } else if (verdict == 0 && !ending && !wholeFrameBehind(position)) {
                break;
            } else {
                skip(1);
                position++;
            }
        }
        System.arraycopy(pending, position, pending, 0, count - position);
        count -= position;
        return frames;
    }

    /**
     * Whether a whole frame starts after {@code position} and ends at the end of the held bytes or just before
     * another header: a module sends its frames back to back, so the incomplete frame at {@code position}
     * would have had to hold that frame inside it.
     */
    private boolean wholeFrameBehind(int position) {
        for (int at = position + 1; at < count; at++) {
            for (Family family : families) {
                int length = Frame.judge(pending, at, count - at, family);
                if (length > 0 && (at + length == count || startsAHeader(at + length))) {
                    return true;
                }
            }
        }
        return false;
    }

    private boolean startsAHeader(int at) {
        for (Family family : families) {
            if ((pending[at] & 0xFF) == family.header()) {
                return true;
            }
        }
        return false;
    }

    private void skip(int bytes) {
        skippedRun += bytes;
        skipped += bytes;
    }
}
