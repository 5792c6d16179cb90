package tagwell.frames;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static tagwell.frames.TestFrames.concat;
import static tagwell.frames.TestFrames.magic;
import static tagwell.frames.TestFrames.reader;
import static tagwell.frames.TestFrames.with;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

class FrameSplitterTest {
    static final String EPC = "E20034120000000000000001";
    // As captured from the line: a transmit-power answer and a setting's status.
    static final byte[] POWER = Hex.parse("BB 01 B7 00 02 07 D0 91 7E");
    static final byte[] SET_OK = Hex.parse("A0 04 01 76 10 D5");
    static final byte[] MAGIC_TAG = magic(0x02, 0x22, "C4 3000" + EPC + "1A2B");
    static final byte[] MAGIC_STOP = magic(0x01, 0x28, "00");
    static final byte[] READER_TAG = reader(0x01, 0x89, "05 3000" + EPC + "4A");
    static final byte[] READER_END = reader(0x01, 0x89, "00 0032 00000064");
    static final byte[][] FRAMES = {MAGIC_TAG, SET_OK, POWER, READER_TAG, MAGIC_STOP, READER_END};
    static final byte[] STREAM = concat(FRAMES);

    static List<byte[]> bytesOf(List<Frame> frames) {
        List<byte[]> bytes = new ArrayList<>();
        for (Frame frame : frames) {
            bytes.add(frame.toBytes());
        }
        return bytes;
    }

    static void assertFrames(List<byte[]> expected, List<Frame> actual) {
        assertEquals(expected.size(), actual.size(), () -> "frames: " + actual);
        for (int i = 0; i < expected.size(); i++) {
            assertEquals(Hex.spaced(expected.get(i)), Hex.spaced(actual.get(i).toBytes()), "frame " + i);
        }
    }

    @Test
    void findsTheSameFramesWhereverTheReadsCutTheStream() {
        for (int piece = 1; piece <= STREAM.length; piece++) {
            FrameSplitter splitter = new FrameSplitter();
            List<Frame> frames = new ArrayList<>();
            for (int at = 0; at < STREAM.length; at += piece) {
                frames.addAll(splitter.feed(STREAM, at, Math.min(piece, STREAM.length - at)));
            }
            assertFrames(Arrays.asList(FRAMES), frames);
            assertEquals(0, splitter.skippedBytes(), "pieces of " + piece);
            assertEquals(0, splitter.pendingBytes(), "pieces of " + piece);
        }
    }

    @Test
    void returnsEveryFrameOfALongReadInOrder() {
        byte[][] copies = new byte[40][];
        Arrays.fill(copies, STREAM);
        List<Frame> frames = new FrameSplitter().feed(concat(copies));
        assertEquals(40 * FRAMES.length, frames.size());
        assertArrayEquals(READER_END, frames.get(frames.size() - 1).toBytes());
        assertEquals(Family.MAGIC, frames.get(0).family());
        assertEquals(Family.READER, frames.get(1).family());
    }

    static Stream<Arguments> garbled() {
        byte[] badChecksum = with(READER_TAG, READER_TAG.length - 1, READER_TAG[READER_TAG.length - 1] ^ 0x01);
        byte[] noEndMark = with(MAGIC_TAG, MAGIC_TAG.length - 1, 0x00);
        byte[] badMagicSum = with(MAGIC_TAG, 6, MAGIC_TAG[6] ^ 0x40);
        byte[] staleTail = Arrays.copyOfRange(MAGIC_TAG, MAGIC_TAG.length - 6, MAGIC_TAG.length);
        return Stream.of(
                Arguments.of("noise in front", concat(Hex.parse("00 FF 12"), SET_OK), new byte[][] {SET_OK}, 3),
                Arguments.of("the tail of an earlier frame", concat(staleTail, POWER), new byte[][] {POWER}, 6),
                Arguments.of("a bad checksum between good frames", concat(Hex.parse("00"), SET_OK, badChecksum, POWER),
                        new byte[][] {SET_OK, POWER}, 1 + badChecksum.length),
                Arguments.of("a Magic frame without its end mark", concat(noEndMark, SET_OK),
                        new byte[][] {SET_OK}, noEndMark.length),
                Arguments.of("a Magic frame with a bad checksum", concat(badMagicSum, MAGIC_STOP),
                        new byte[][] {MAGIC_STOP}, badMagicSum.length),
                Arguments.of("a false header whose length covers the next frame", concat(Hex.parse("A0 08"), POWER),
                        new byte[][] {POWER}, 2),
                Arguments.of("a Magic header with an unknown type", concat(Hex.parse("BB 05 22 00 20"), SET_OK),
                        new byte[][] {SET_OK}, 5),
                Arguments.of("a Magic header with an implausible length", concat(Hex.parse("BB 01 22 FF FF"), SET_OK),
                        new byte[][] {SET_OK}, 5),
                Arguments.of("reader lengths too short for a command", concat(Hex.parse("A0 00 A0 02"), POWER),
                        new byte[][] {POWER}, 4));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("garbled")
    void skipsWhatIsNoFrameAndCountsIt(String name, byte[] stream, byte[][] expected, int skipped) {
        FrameSplitter splitter = new FrameSplitter();
        List<Frame> frames = splitter.feed(stream, 0, stream.length);
        assertFrames(Arrays.asList(expected), frames);
        assertEquals(skipped, splitter.skippedBytes());
        assertEquals(skipped, frames.stream().mapToInt(Frame::skippedBefore).sum());
        assertEquals(0, splitter.pendingBytes());
    }

    @Test
    void keepsATruncatedFrameUntilItsRestComes() {
        FrameSplitter splitter = new FrameSplitter();
        int cut = MAGIC_TAG.length - 3;
        assertFrames(Arrays.asList(SET_OK), splitter.feed(concat(SET_OK, Arrays.copyOf(MAGIC_TAG, cut))));
        assertEquals(cut, splitter.pendingBytes());
        assertFrames(Arrays.asList(MAGIC_TAG), splitter.feed(MAGIC_TAG, cut, 3));
        assertEquals(0, splitter.pendingBytes());
        assertEquals(0, splitter.skippedBytes());
    }

    @Test
    void finishDropsATruncatedEndAndCountsIt() {
        FrameSplitter splitter = new FrameSplitter();
        int cut = MAGIC_TAG.length - 1;
        assertTrue(splitter.feed(MAGIC_TAG, 0, cut).isEmpty());
        assertTrue(splitter.finish().isEmpty());
        assertEquals(cut, splitter.skippedBytes());
        assertEquals(0, splitter.pendingBytes());
        List<Frame> next = splitter.feed(POWER);
        assertFrames(Arrays.asList(POWER), next);
        assertEquals(cut, next.get(0).skippedBefore());
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("falseHeads")
    void anAnswerBehindAFalseHeaderComesWithoutWaitingForFinish(String name, byte[] head) {
        FrameSplitter splitter = new FrameSplitter();
        assertFrames(Arrays.asList(SET_OK), splitter.feed(concat(head, SET_OK)));
        assertEquals(head.length, splitter.skippedBytes());
        assertEquals(0, splitter.pendingBytes());
        // The answer followed by the start of the next frame of either family, in the same read.
        for (byte[] next : new byte[][] {Arrays.copyOf(READER_END, 3), Arrays.copyOf(POWER, 4)}) {
            FrameSplitter followed = new FrameSplitter();
            assertFrames(Arrays.asList(SET_OK), followed.feed(concat(head, SET_OK, next)));
            assertEquals(next.length, followed.pendingBytes(), Hex.spaced(next));
        }
        // The same head in front of a frame that comes in two reads.
        FrameSplitter pieces = new FrameSplitter();
        byte[] stream = concat(head, POWER);
        assertTrue(pieces.feed(stream, 0, stream.length - 1).isEmpty());
        assertFrames(Arrays.asList(POWER), pieces.feed(stream, stream.length - 1, 1));
    }

    static Stream<Arguments> falseHeads() {
        return Stream.of(
                // A0 A0 announces 162 bytes: the answer begins at the byte after the stray header.
                Arguments.of("a lone reader header", Hex.parse("A0")),
                // A0 30 announces 50 bytes, A0 BB 189: a stray header and any byte after it.
                Arguments.of("stray reader header, length 48", Hex.parse("A0 30")),
                Arguments.of("stray reader header, length BB", Hex.parse("A0 BB 00")),
                Arguments.of("stray Magic head, PL 300", Hex.parse("BB 01 22 01 2C")),
                // A frame whose length byte was hit: its checksum can never be judged.
                Arguments.of("answer with its length byte corrupted", with(SET_OK, 1, 0x40)));
    }

    @Test
    void bytesWantedIsTheRestOfTheFrameBegun() {
        // {family (null: both), bytes fed, bytes wanted}
        Object[][] cases = {
            {null, "", 2}, {Family.MAGIC, "", 5}, {Family.READER, "", 2},
            {Family.READER, "A0", 1}, {Family.READER, "A0 04", 4}, {Family.READER, "A0 04 01 76", 2},
            {Family.MAGIC, "BB 01", 3}, {Family.MAGIC, "BB 01 B7 00 02", 4}, {null, "BB 01 B7 00 02 07 D0 91", 1},
        };
        for (Object[] row : cases) {
            FrameSplitter splitter = row[0] == null ? new FrameSplitter() : new FrameSplitter((Family) row[0]);
            splitter.feed(Hex.parse((String) row[1]));
            assertEquals((int) row[2], splitter.bytesWanted(), row[0] + " after " + row[1]);
        }
    }

    @Test
    void aLongFrameInPiecesIsNotGivenUpForAFrameInsideIt() {
        // A real frame whose data holds a whole frame, followed by more data: the splitter keeps waiting.
        byte[] inner = SET_OK;
        byte[] outer = reader(0x01, 0x81, Hex.spaced(concat(inner, Hex.parse("01 02 03"))));
        FrameSplitter splitter = new FrameSplitter();
        int cut = 4 + inner.length + 1;
        assertTrue(splitter.feed(outer, 0, cut).isEmpty());
        assertFrames(Arrays.asList(outer), splitter.feed(outer, cut, outer.length - cut));
        assertEquals(0, splitter.skippedBytes());
    }

    @Test
    void aSplitterForOneFamilySkipsTheOtherFamilysFrames() {
        FrameSplitter splitter = new FrameSplitter(Family.MAGIC);
        assertFrames(Arrays.asList(POWER), splitter.feed(concat(SET_OK, POWER)));
        assertEquals(SET_OK.length, splitter.skippedBytes());
    }

    @Test
    void refusesBadArgumentsAndTakesNothing() {
        FrameSplitter splitter = new FrameSplitter();
        splitter.feed(POWER, 0, 4);
        int[][] ranges = {{-1, 2}, {0, -1}, {0, POWER.length + 1}, {POWER.length, 1}, {2, Integer.MAX_VALUE}};
        for (int[] range : ranges) {
            assertThrows(IndexOutOfBoundsException.class, () -> splitter.feed(POWER, range[0], range[1]),
                    Arrays.toString(range));
        }
        assertThrows(NullPointerException.class, () -> splitter.feed(null, 0, 0));
        assertEquals(4, splitter.pendingBytes());
        assertFrames(Arrays.asList(POWER), splitter.feed(POWER, 4, POWER.length - 4));
    }

    @Test
    void aFrameOfWholeBytesIsTakenAndAnythingElseRefused() {
        Frame frame = Frame.of(SET_OK);
        assertNotNull(frame);
        assertEquals(Family.READER, frame.family());
        assertEquals(0x76, frame.command());
        assertEquals(0x01, frame.address());
        assertArrayEquals(new byte[] {0x10}, frame.data());
        assertEquals("reader 76: A0 04 01 76 10 D5", frame.toString());
        Frame power = Frame.of(POWER);
        assertNotNull(power);
        assertEquals(0x01, power.type());
        assertArrayEquals(Hex.parse("07D0"), power.data());
        assertNull(Frame.of(concat(SET_OK, Hex.parse("00"))));
        assertNull(Frame.of(Arrays.copyOf(POWER, POWER.length - 1)));
        assertNull(Frame.of(new byte[0]));
    }
}
