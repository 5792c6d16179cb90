package tagwell.frames;

import java.util.Arrays;

/**
 * One whole frame of either family whose checksum (and, for Magic frames, end mark) holds. Frames come out
 * of a {@link FrameSplitter} or from {@link #of(byte[])}; {@link Answers#decode(Frame)} reads their fields.
 * A frame is immutable: the accessors hand out copies.
 */
public final class Frame {
    /** The shortest reader frame: header, length, address, command and checksum, no data. */
    static final int READER_MIN_LENGTH = 5;
    /** The shortest Magic frame: header, type, command, PL, checksum and end mark, no parameters. */
    static final int MAGIC_MIN_LENGTH = 7;
    /** The longest reader frame a module sends: a length byte of 0xFF and the two bytes before it. */
    public static final int READER_LONGEST = 257;
    /**
     * The longest Magic frame a module sends, parameters and overhead together. A longer PL after a 0xBB is
     * garbage, and waiting for that many bytes would hold back the frames behind it.
     */
    public static final int MAGIC_LONGEST = 512;
    /** The largest Magic parameter count a frame may announce: {@link #MAGIC_LONGEST} less the overhead. */
    public static final int MAX_MAGIC_PARAMETERS = MAGIC_LONGEST - MAGIC_MIN_LENGTH;

    static final int MAGIC_END_MARK = 0x7E;

    private final Family family;
    private final byte[] bytes;
    private final int skippedBefore;

    private Frame(Family family, byte[] bytes, int skippedBefore) {
        this.family = family;
        this.bytes = bytes;
        this.skippedBefore = skippedBefore;
    }

    /**
     * What the bytes at {@code offset} hold, looking at no more than {@code available} bytes: the length of a
     * whole, valid frame that starts there; 0 when they start a plausible frame whose rest has not come yet;
     * -1 when no frame starts there (no header, an implausible length or type, a bad checksum or end mark).
     */
    static int judge(byte[] data, int offset, int available, Family family) {
        if (available < 1 || (data[offset] & 0xFF) != family.header()) {
            return -1;
        }
        if (available < 2) {
            return 0;
        }
        if (family == Family.READER) {
            int length = (data[offset + 1] & 0xFF) + 2;
            if (length < READER_MIN_LENGTH) {
                return -1;
            }
            if (available < length) {
                return 0;
            }
            return sum(data, offset, length) == 0 ? length : -1;
        }
        // Modules send 01 (answer) and 02 (notification); commands carry 00.
        if ((data[offset + 1] & 0xFF) > 0x02) {
            return -1;
        }
        if (available < 5) {
            return 0;
        }
        int parameters = (data[offset + 3] & 0xFF) << 8 | (data[offset + 4] & 0xFF);
        if (parameters > MAX_MAGIC_PARAMETERS) {
            return -1;
        }
        int length = parameters + MAGIC_MIN_LENGTH;
        if (available < length) {
            return 0;
        }
        boolean checked = sum(data, offset + 1, length - 3) == (data[offset + length - 2] & 0xFF);
        return checked && (data[offset + length - 1] & 0xFF) == MAGIC_END_MARK ? length : -1;
    }

    private static int sum(byte[] data, int offset, int length) {
        int sum = 0;
        for (int i = offset; i < offset + length; i++) {
            sum += data[i] & 0xFF;
        }
        return sum & 0xFF;
    }

    static Frame take(byte[] data, int offset, int length, Family family, int skippedBefore) {
        return new Frame(family, Arrays.copyOfRange(data, offset, offset + length), skippedBefore);
    }

    /**
     * The frame that the bytes hold, when they are exactly one whole frame of either family with a good
     * checksum (and end mark); otherwise null. For a reply obtained whole, without a splitter.
     *
     * @param bytes the bytes of one reply, as a single read brought them
     * @return the frame, or null
     */
    public static Frame of(byte[] bytes) {
        for (Family family : Family.values()) {
            if (judge(bytes, 0, bytes.length, family) == bytes.length) {
                return take(bytes, 0, bytes.length, family, 0);
            }
        }
        return null;
    }

    /**
     * The family the frame belongs to.
     *
     * @return {@link Family#READER} or {@link Family#MAGIC}
     */
    public Family family() {
        return family;
    }

    /**
     * The command code the frame answers (byte 3 of a reader frame, byte 2 of a Magic frame), 0 to 255.
     *
     * @return the command code, 0 to 255
     */
    public int command() {
        return bytes[family == Family.READER ? 3 : 2] & 0xFF;
    }

    /**
     * The reader address of a reader frame, 0 to 255; -1 for a Magic frame.
     *
     * @return the address, or -1
     */
    public int address() {
        return family == Family.READER ? bytes[2] & 0xFF : -1;
    }

    /**
     * The frame type of a Magic frame (01 answer, 02 notification); -1 for a reader frame.
     *
     * @return the frame type, or -1
     */
    public int type() {
        return family == Family.MAGIC ? bytes[1] & 0xFF : -1;
    }

    /**
     * The number of data bytes: those after the command of a reader frame, the PL parameters of a Magic frame.
     *
     * @return the count, 0 for a frame without data
     */
    public int dataLength() {
        return bytes.length - (family == Family.READER ? READER_MIN_LENGTH : MAGIC_MIN_LENGTH);
    }

    /**
     * A copy of the data bytes (see {@link #dataLength()}).
     *
     * @return a new array of {@link #dataLength()} bytes
     */
    public byte[] data() {
        int start = dataOffset();
        return Arrays.copyOfRange(bytes, start, start + dataLength());
    }

    int dataOffset() {
        return family == Family.READER ? 4 : 5;
    }

    /**
     * The frame's whole length in bytes, header to checksum (reader) or end mark (Magic).
     *
     * @return the length, at least 5 (reader) or 7 (Magic)
     */
    public int length() {
        return bytes.length;
    }

    /**
     * A copy of the whole frame, header included.
     *
     * @return a new array of {@link #length()} bytes
     */
    public byte[] toBytes() {
        return bytes.clone();
    }

    /**
     * How many bytes the splitter discarded between the previous frame (or the start) and this one.
     *
     * @return the count, 0 when the frame followed straight on
     */
    public int skippedBefore() {
        return skippedBefore;
    }

    byte[] raw() {
        return bytes;
    }

    /** The family, the command and the bytes, for example {@code "reader 76: A0 04 01 76 10 D5"}. */
    @Override
    public String toString() {
        return String.format("%s %02X: %s", family == Family.READER ? "reader" : "magic", command(),
                Hex.spaced(bytes));
    }

    /** Frames are equal when they are of the same family and hold the same bytes. */
    @Override
    public boolean equals(Object other) {
        return other instanceof Frame && ((Frame) other).family == family
                && Arrays.equals(((Frame) other).bytes, bytes);
    }

    @Override
    public int hashCode() {
        return family.hashCode() * 31 + Arrays.hashCode(bytes);
    }
}
