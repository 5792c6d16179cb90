package tagwell.frames;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertInstanceOf;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static tagwell.frames.TestFrames.magic;
import static tagwell.frames.TestFrames.reader;

import java.util.List;
import java.util.Random;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

class AnswersTest {
    static final String EPC = "E20034120000000000000001";

    static <T extends Answer> T decode(Class<T> type, byte[] bytes) {
        Frame frame = Frame.of(bytes);
        assertNotNull(frame, Hex.spaced(bytes));
        return assertInstanceOf(type, Answers.decode(frame), Hex.spaced(bytes));
    }

    @Test
    void readsTheReaderInventoryForms() {
        InventoryTag real = decode(InventoryTag.class, reader(0x01, 0x89, "05 3000" + EPC + "4A"));
        assertEquals(EPC, real.epcHex());
        assertEquals(0x3000, real.pc());
        assertEquals(0x4A, real.rssi());
        assertEquals(0x05, real.frequencyAntenna());
        assertEquals(1, real.antenna());
        assertEquals(-1, real.readCount());
        assertEquals(-1, real.crc());

        InventoryEnd end = decode(InventoryEnd.class, reader(0x01, 0x89, "00 0032 FFFFFFFE"));
        assertEquals(0, end.antenna());
        assertEquals(-1, end.tagCount());
        assertEquals(0x32, end.readRate());
        assertEquals(0xFFFFFFFEL, end.totalReads());

        InventoryEnd round = decode(InventoryEnd.class, reader(0x01, 0x80, "01 0003 0032 00000064"));
        assertEquals(1, round.antenna());
        assertEquals(3, round.tagCount());
        assertEquals(100, round.totalReads());

        for (int command : new int[] {0x90, 0x91}) {
            InventoryTag buffered = decode(InventoryTag.class, reader(0x01, command, "0002 10 3000" + EPC + "1A2B C8 06 07"));
            assertEquals(EPC, buffered.epcHex());
            assertEquals(0x3000, buffered.pc());
            assertEquals(0x1A2B, buffered.crc());
            assertEquals(200, buffered.rssi());
            assertEquals(2, buffered.antenna());
            assertEquals(7, buffered.readCount());
            assertEquals(2, buffered.bufferTagCount());
        }
    }

    @Test
    void readsTheReaderTagOperationForms() {
        // Two words read, readLen in words.
        TagData words = decode(TagData.class, reader(0x01, 0x81, "0001 14 3000" + EPC + "1A2B 11223344 02 00 01"));
        assertEquals(EPC, words.epcHex());
        assertEquals("11223344", words.dataHex());
        assertEquals(0x1A2B, words.crc());
        assertEquals(1, words.readCount());
        assertEquals(1, words.tagCount());
        // The same answer with readLen in bytes: the PC's EPC length (6 words) tells.
        TagData bytes = decode(TagData.class, reader(0x01, 0x81, "0001 14 3000" + EPC + "1A2B 11223344 04 00 01"));
        assertEquals(EPC, bytes.epcHex());
        assertEquals("11223344", bytes.dataHex());

        for (int command : new int[] {0x82, 0x83, 0x84}) {
            TagOperation done = decode(TagOperation.class, reader(0x01, command, "0001 10 3000" + EPC + "1A2B 10 01 02"));
            assertEquals(command, done.command());
            assertEquals(EPC, done.epcHex());
            assertTrue(done.succeeded());
            assertEquals(1, done.antenna());
            assertEquals(2, done.operationCount());
            TagOperation refused = decode(TagOperation.class, reader(0x01, command, "0001 10 3000" + EPC + "1A2B 16 01 01"));
            assertFalse(refused.succeeded());
            assertEquals(0x16, refused.code());
        }
    }

    @Test
    void readsTheMagicForms() {
        InventoryTag seen = decode(InventoryTag.class, magic(0x02, 0x22, "C4 3000" + EPC + "1A2B"));
        assertEquals(EPC, seen.epcHex());
        assertEquals(-60, seen.rssi());
        assertEquals(0x3000, seen.pc());
        assertEquals(0x1A2B, seen.crc());
        assertEquals(-1, seen.antenna());
        assertEquals(-1, seen.readCount());
        assertEquals(0x27, decode(InventoryTag.class, magic(0x02, 0x27, "3A 3000" + EPC + "1A2B")).command());
        assertEquals(58, decode(InventoryTag.class, magic(0x02, 0x27, "3A 3000" + EPC + "1A2B")).rssi());

        TagData read = decode(TagData.class, magic(0x01, 0x39, "0E 3000" + EPC + "AABBCCDD"));
        assertEquals(EPC, read.epcHex());
        assertEquals(0x3000, read.pc());
        assertEquals("AABBCCDD", read.dataHex());

        for (int command : new int[] {0x49, 0x82, 0x65}) {
            TagOperation done = decode(TagOperation.class, magic(0x01, command, "0E 3000" + EPC + "00"));
            assertEquals(EPC, done.epcHex());
            assertTrue(done.succeeded());
            assertEquals(-1, done.operationCount());
        }
    }

    static Stream<Arguments> statuses() {
        return Stream.of(
                Arguments.of("reader setting done", reader(0x01, 0x76, "10"), 0x10, true),
                Arguments.of("reader setting refused", reader(0x01, 0x76, "11"), 0x11, false),
                Arguments.of("reader ReadTag found no tag", reader(0x01, 0x81, "36"), 0x36, false),
                Arguments.of("reader InventoryReal error", reader(0x01, 0x89, "22"), 0x22, false),
                Arguments.of("Magic setting done", magic(0x01, 0xB6, "00"), 0x00, true),
                Arguments.of("Magic StopMultiInventory done", magic(0x01, 0x28, "00"), 0x00, true),
                Arguments.of("Magic no tag", magic(0x01, 0xFF, "15"), Status.MAGIC_NO_TAG, false),
                Arguments.of("Magic error 00 is still an error", magic(0x01, 0xFF, "00"), 0x00, false));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("statuses")
    void readsStatusAndErrorFrames(String name, byte[] bytes, int code, boolean succeeded) {
        Status status = decode(Status.class, bytes);
        assertEquals(code, status.code());
        assertEquals(succeeded, status.succeeded());
    }

    static Stream<Arguments> undecoded() {
        return Stream.of(
                Arguments.of("a reader value getter", reader(0x01, 0x77, "1E")),
                Arguments.of("no access match set", reader(0x01, 0x86, "01")),
                Arguments.of("a Magic value getter", magic(0x01, 0xAA, "05")),
                Arguments.of("a Magic command frame", magic(0x00, 0xB6, "00")),
                Arguments.of("a buffer frame whose dataLen is one too long", reader(0x01, 0x90, "0001 11 3000" + EPC + "1A2B C8 06 07")),
                Arguments.of("a buffer frame whose dataLen is too short for PC and CRC", reader(0x01, 0x90, "0001 03 300011 C8 06 07")),
                Arguments.of("a ReadTag whose readLen exceeds its data", reader(0x01, 0x81, "0001 08 3000 1A2B 11223344 05 00 01")),
                Arguments.of("a write outcome missing its count", reader(0x01, 0x82, "0001 10 3000" + EPC + "1A2B 10 01")),
                Arguments.of("an InventoryReal frame too short for PC and RSSI", reader(0x01, 0x89, "05 30 00")),
                Arguments.of("a notification too short for PC and CRC", magic(0x02, 0x22, "C4 3000 1A")),
                Arguments.of("a ReadLable whose pcLen runs past the frame", magic(0x01, 0x39, "10 3000" + EPC)),
                Arguments.of("a ReadLable whose pcLen leaves out the PC", magic(0x01, 0x39, "01 30")),
                Arguments.of("a Magic outcome whose pcLen disagrees with PL", magic(0x01, 0x49, "0C 3000" + EPC + "00")),
                Arguments.of("a Magic error frame of two bytes", magic(0x01, 0xFF, "1500")));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("undecoded")
    void leavesOtherAndInconsistentFramesUndecoded(String name, byte[] bytes) {
        Frame frame = Frame.of(bytes);
        assertNotNull(frame);
        assertNull(Answers.decode(frame));
    }

    @Test
    void anyFrameDecodesWithoutThrowing() {
        Random random = new Random(13);
        int[] commands = {0x80, 0x81, 0x82, 0x83, 0x84, 0x89, 0x90, 0x91, 0x22, 0x27, 0x39, 0x49, 0x65, 0xFF, 0xB6};
        for (int i = 0; i < 20000; i++) {
            byte[] data = new byte[random.nextInt(40)];
            random.nextBytes(data);
            if (data.length > 2) {
                data[2] = (byte) random.nextInt(data.length + 4); // a dataLen or pcLen near the truth
            }
            int command = commands[random.nextInt(commands.length)];
            byte[] bytes = random.nextBoolean() ? reader(0x01, command, Hex.of(data)) : magic(1 + random.nextInt(2), command, Hex.of(data));
            List<Frame> frames = new FrameSplitter().feed(bytes);
            assertEquals(1, frames.size(), Hex.spaced(bytes));
            Answers.decode(frames.get(0));
        }
    }
}
