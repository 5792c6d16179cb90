package tagwell.uhf;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static tagwell.uhf.Sim.ABSENT;
import static tagwell.uhf.Sim.TAG_1;
import static tagwell.uhf.Sim.TAG_2;
import static tagwell.uhf.Sim.TAG_2_ACCESS;
import static tagwell.uhf.Sim.TAG_2_KILL;
import static tagwell.uhf.Sim.TAG_3;
import static tagwell.uhf.Sim.assertFails;
import static tagwell.uhf.Sim.assertNoThreadLeft;
import static tagwell.uhf.Sim.within;

import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.atomic.AtomicReference;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.MethodOrderer;
import org.junit.jupiter.api.Order;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.TestMethodOrder;
import org.junit.jupiter.api.Timeout;
import org.junit.jupiter.api.function.Executable;
import tagwell.frames.Hex;

/**
 * What both families do alike, against a simulated module holding the tags of java/test/tags.txt. The kill
 * runs last: it takes a tag out of the field for good.
 */
@TestMethodOrder(MethodOrderer.OrderAnnotation.class)
@Timeout(60)
abstract class UhfReaderContract {
    UhfReader reader;

    abstract UhfReader newReader();

    /** The tag file's RSSI of each tag as this family reads it, in dBm. */
    abstract Map<String, Double> expectedDbm();

    /** The family's power range and step. */
    abstract PowerRange expectedRange();

    /** A power this family's steps can set, and read back exactly. */
    abstract double oddPower();

    @BeforeAll
    static void insideTheSimulator() {
        Sim.requireSimulator();
    }

    @BeforeEach
    void open() throws UhfException {
        reader = newReader();
        reader.open();
    }

    @AfterEach
    void close() {
        reader.close();
        assertFalse(reader.isOpen());
        assertNoThreadLeft();
    }

    @Test
    void callsOnAClosedReaderFailAsNotOpenAndOpenTwiceKeepsTheLine() throws Exception {
        UhfReader closed = newReader();
        Executable[] calls = {
            closed::firmwareVersion, closed::outputPowerDbm, () -> closed.setOutputPowerDbm(20), closed::inventory,
            () -> closed.startInventory(tag -> { }), () -> closed.readMemory(TagTarget.ofHex(TAG_1), Bank.TID, 0, 2),
            () -> closed.writeMemory(TagTarget.ofHex(TAG_1), Bank.USER, 0, new byte[2]),
            () -> closed.lock(TagTarget.ofHex(TAG_1), LockArea.USER, LockAction.LOCK),
            () -> closed.kill(TagTarget.ofHex(TAG_1), new byte[4]),
        };
        for (Executable call : calls) {
            assertFails(Reason.NOT_OPEN, 100, call);
        }
        reader.open();
        assertTrue(reader.isOpen());
        reader.firmwareVersion();
        reader.close();
        reader.close();
        assertFails(Reason.NOT_OPEN, 100, reader::outputPowerDbm);
    }

    /** Closes the line through another object of the family's raw class, under the reader. */
    private void closeUnderneath() {
        if (reader instanceof ReaderFamily) {
            new android.hardware.uhf.reader().Close();
        } else {
            new android.hardware.uhf.magic.reader().Close();
        }
    }

    @Test
    void aLineClosedUnderTheReaderEndsItsSessionAndItsCallsAsLineClosed() throws Exception {
        InventorySession session = reader.startInventory(tag -> { });
        Thread.sleep(100);
        closeUnderneath();
        assertTrue(within(3000, () -> !session.isRunning()), "the session went on on a closed line");
        assertTrue(session.failure() instanceof UhfException, () -> String.valueOf(session.failure()));
        assertEquals(Reason.LINE_CLOSED, ((UhfException) session.failure()).reason(), session.failure()::getMessage);
        assertFails(Reason.LINE_CLOSED, 500, reader::outputPowerDbm);
        assertFails(Reason.LINE_CLOSED, 500, () -> reader.readMemory(TagTarget.ofHex(TAG_1), Bank.TID, 0, 2));
        assertTrue(reader.isOpen(), "the reader keeps its own state until close()");
    }

    @Test
    void powerSetReadsBack() throws UhfException {
        for (double dBm : new double[] {20, oddPower(), 17, 0}) {
            reader.setOutputPowerDbm(dBm);
            assertEquals(dBm, reader.outputPowerDbm(), 1e-9, "set " + dBm);
        }
    }

    @Test
    void thePowerRangeIsTheFamilysAndAValueBetweenStepsIsRefusedAlike() throws UhfException {
        PowerRange range = reader.outputPowerRangeDbm();
        assertEquals(expectedRange().minDbm(), range.minDbm(), 0);
        assertEquals(expectedRange().maxDbm(), range.maxDbm(), 0);
        assertEquals(expectedRange().stepDbm(), range.stepDbm(), 0);
        reader.setOutputPowerDbm(range.maxDbm());
        assertEquals(range.maxDbm(), reader.outputPowerDbm(), 1e-9);
        // On a step within the tolerance: taken as that step.
        reader.setOutputPowerDbm(20 + range.stepDbm() + 1e-10);
        assertEquals(20 + range.stepDbm(), reader.outputPowerDbm(), 1e-9);
        double[] refused = {20 + range.stepDbm() / 2, 20 + range.stepDbm() * 0.4, 20 + 1e-8,
            range.maxDbm() + range.stepDbm(), range.minDbm() - range.stepDbm()};
        for (double dBm : refused) {
            IllegalArgumentException thrown = assertThrows(IllegalArgumentException.class,
                    () -> reader.setOutputPowerDbm(dBm), "set " + dBm);
            assertTrue(thrown.getMessage().contains(range.toString()), thrown::getMessage);
            assertFalse(range.contains(dBm), "contains " + dBm);
        }
        assertEquals(20 + range.stepDbm(), reader.outputPowerDbm(), 1e-9, "a refused value reached the module");
    }

    @Test
    void badArgumentsAreRefusedBeforeAnythingIsSent() throws UhfException {
        reader.setOutputPowerDbm(21);
        TagTarget tag = TagTarget.ofHex(TAG_1);
        Executable[] calls = {
            () -> reader.setOutputPowerDbm(-0.5), () -> reader.setOutputPowerDbm(99), () -> reader.setOutputPowerDbm(Double.NaN),
            () -> reader.readMemory(tag, Bank.USER, 0, 0), () -> reader.readMemory(tag, Bank.USER, -1, 1),
            () -> reader.readMemory(tag, Bank.USER, 0, 1000),
            () -> reader.writeMemory(tag, Bank.USER, 0, new byte[0]), () -> reader.writeMemory(tag, Bank.USER, 0, new byte[3]),
            () -> reader.writeMemory(tag, Bank.USER, 0, new byte[40]), () -> reader.kill(tag, new byte[3]),
            () -> TagTarget.of(new byte[0]), () -> TagTarget.of(new byte[33]), () -> tag.withPassword(new byte[5]),
        };
        for (Executable call : calls) {
            assertThrows(IllegalArgumentException.class, call);
        }
        // None of them reached the module: the power is as set.
        assertEquals(21, reader.outputPowerDbm(), 1e-9);
    }

    @Test
    void inventoryFindsEveryTagOfTheTagFileOnceWithItsRssiInDbm() throws UhfException {
        List<TagRead> tags = reader.inventory();
        assertThrows(UnsupportedOperationException.class, () -> tags.remove(0));
        Map<String, TagRead> byEpc = new HashMap<>();
        for (TagRead tag : tags) {
            assertNull(byEpc.put(tag.epcHex(), tag), "seen twice: " + tag);
            assertTrue(tag.count() >= 1, tag::toString);
        }
        assertEquals(expectedDbm().keySet(), byEpc.keySet());
        for (Map.Entry<String, Double> expected : expectedDbm().entrySet()) {
            TagRead tag = byEpc.get(expected.getKey());
            assertEquals(expected.getValue(), tag.rssiDbm(), 1e-9, tag::toString);
            assertEquals(tag.epcHex(), Hex.of(tag.epc()));
            assertEquals(tag.epc().length / 2 << 11, tag.pc(), tag::toString);
        }
    }

    @Test
    void writtenMemoryReadsBackAndTheTidIsTheTagFiles() throws UhfException {
        TagTarget tag = TagTarget.ofHex(TAG_1);
        assertArrayEquals(Hex.parse("E28068940000501234567890"), reader.readMemory(tag, Bank.TID, 0, 6));
        reader.writeMemory(tag, Bank.USER, 1, Hex.parse("BEEF 1234"));
        assertArrayEquals(Hex.parse("0102 BEEF 1234 0708"), reader.readMemory(tag, Bank.USER, 0, 4));
        // The password guards the second tag; with it the tag reads and writes.
        TagTarget guarded = TagTarget.ofHex(TAG_2).withPassword(TAG_2_ACCESS);
        reader.writeMemory(guarded, Bank.USER, 0, Hex.parse("ABCD"));
        assertArrayEquals(Hex.parse("ABCD"), reader.readMemory(guarded, Bank.USER, 0, 1));
    }

    @Test
    void tagOperationsFromTwoThreadsEachGetTheirOwnTagsAnswer() throws Exception {
        TagTarget first = TagTarget.ofHex(TAG_1);
        TagTarget third = TagTarget.ofHex(TAG_3);
        AtomicReference<Throwable> failure = new AtomicReference<>();
        Thread other = new Thread(() -> {
            try {
                for (int i = 0; i < 10; i++) {
                    assertArrayEquals(Hex.parse("CAFE0001"), reader.readMemory(third, Bank.USER, 0, 2));
                }
            } catch (Throwable e) {
                failure.set(e);
            }
        });
        other.start();
        for (int i = 0; i < 10; i++) {
            assertArrayEquals(Hex.parse("E2806894"), reader.readMemory(first, Bank.TID, 0, 2));
        }
        other.join();
        assertNull(failure.get());
    }

    @Test
    void tagOperationsReportTheModulesRefusal() {
        TagTarget absent = TagTarget.ofHex(ABSENT);
        TagTarget wrongPassword = TagTarget.ofHex(TAG_2).withPassword(new byte[] {9, 9, 9, 9});
        TagTarget tag = TagTarget.ofHex(TAG_1);
        // Each failure names the typed method, then the module's command: "readMemory (ReadTag): ...".
        Object[][] cases = {
            {Reason.NO_TAG, "readMemory", (Executable) () -> reader.readMemory(absent, Bank.TID, 0, 2)},
            {Reason.NO_TAG, "writeMemory", (Executable) () -> reader.writeMemory(absent, Bank.USER, 0, new byte[2])},
            {Reason.WRONG_PASSWORD, "readMemory", (Executable) () -> reader.readMemory(wrongPassword, Bank.USER, 0, 1)},
            {Reason.WRONG_PASSWORD, "writeMemory",
                (Executable) () -> reader.writeMemory(wrongPassword, Bank.USER, 0, new byte[2])},
            {Reason.WRONG_PASSWORD, "lock", (Executable) () -> reader.lock(wrongPassword, LockArea.USER, LockAction.LOCK)},
            {Reason.WRONG_PASSWORD, "kill", (Executable) () -> reader.kill(TagTarget.ofHex(TAG_2), new byte[] {1, 2, 3, 4})},
            {Reason.MEMORY_OVERRUN, "readMemory", (Executable) () -> reader.readMemory(tag, Bank.TID, 4, 8)},
        };
        for (Object[] row : cases) {
            UhfException thrown = assertFails((Reason) row[0], 3000, (Executable) row[2]);
            assertTrue(thrown.moduleCode() >= 0, thrown::getMessage);
            assertTrue(thrown.getMessage().matches(row[1] + " \\([A-Za-z]+\\): .*"), thrown::getMessage);
        }
    }

    @Test
    void aSessionHandsEveryTagToTheListenerOnItsOwnThreadUntilStopped() throws Exception {
        Set<String> seen = ConcurrentHashMap.newKeySet();
        Set<String> threads = ConcurrentHashMap.newKeySet();
        InventorySession session = reader.startInventory(tag -> {
            seen.add(tag.epcHex());
            threads.add(Thread.currentThread().getName());
        });
        assertThrows(IllegalStateException.class, () -> reader.startInventory(tag -> { }));
        assertThrows(IllegalStateException.class, reader::inventory);
        assertTrue(within(5000, () -> seen.containsAll(expectedDbm().keySet())), () -> "seen " + seen);
        assertTrue(within(5000, () -> session.tagsDelivered() >= 12), () -> "delivered " + session.tagsDelivered());
        session.stop();
        // stop() is bounded; the reading it asked to end ends by itself soon after, at the latest.
        assertTrue(within(5000, () -> !session.isRunning()), "the session's reading went on");
        assertNull(session.failure());
        assertEquals(1, threads.size());
        assertTrue(threads.iterator().next().startsWith("tagwell"), threads::toString);
        assertNoThreadLeft();
        // The line is the calls' again: nothing of the stream is taken for an answer.
        reader.setOutputPowerDbm(22);
        assertEquals(22, reader.outputPowerDbm(), 1e-9);
        assertEquals(expectedDbm().size(), reader.inventory().size());
    }

    @Test
    void callsBesideARunningSessionGetTheirOwnAnswers() throws Exception {
        Set<String> seen = ConcurrentHashMap.newKeySet();
        try (InventorySession session = reader.startInventory(tag -> seen.add(tag.epcHex()))) {
            assertTrue(within(5000, () -> session.tagsDelivered() >= 3));
            String version = reader.firmwareVersion();
            for (double dBm : new double[] {18, 25, oddPower()}) {
                reader.setOutputPowerDbm(dBm);
                assertEquals(dBm, reader.outputPowerDbm(), 1e-9);
                assertEquals(version, reader.firmwareVersion());
            }
            long before = session.tagsDelivered();
            assertTrue(within(5000, () -> session.tagsDelivered() >= before + 6), "the stream went on");
            assertNull(session.failure());
        }
        assertTrue(seen.containsAll(expectedDbm().keySet()), () -> "seen " + seen);
    }

    @Test
    void closeFromAnotherThreadEndsTheSessionAndLeavesNoThread() throws Exception {
        AtomicReference<Exception> closing = new AtomicReference<>();
        InventorySession session = reader.startInventory(tag -> { });
        assertTrue(within(5000, () -> session.tagsDelivered() >= 1));
        Thread closer = new Thread(() -> {
            try {
                reader.close();
            } catch (RuntimeException e) {
                closing.set(e);
            }
        });
        closer.start();
        closer.join(10_000 * Sim.SCALE);
        assertFalse(closer.isAlive(), "close did not return");
        assertNull(closing.get());
        assertFalse(session.isRunning());
        assertFalse(reader.isOpen());
        assertNoThreadLeft();
        assertFails(Reason.NOT_OPEN, 100, reader::outputPowerDbm);
    }

    @Test
    void closeFromTheListenerEndsTheSession() throws Exception {
        InventorySession session = reader.startInventory(tag -> reader.close());
        assertTrue(within(10_000, () -> !session.isRunning()), "the session did not end");
        // The listener's close ends the session's reading first, then closes the line.
        assertTrue(within(5000, () -> !reader.isOpen()), "the reader is still open");
        session.stop();
        assertNoThreadLeft();
    }

    @Test
    void aListenerThatThrowsEndsTheSessionAndIsReported() throws Exception {
        InventorySession session = reader.startInventory(tag -> {
            throw new IllegalStateException("listener broke");
        });
        assertTrue(within(10_000, () -> !session.isRunning()));
        assertTrue(session.failure() instanceof IllegalStateException, () -> "" + session.failure());
        // The reader is still usable and a new session may start.
        assertEquals(expectedDbm().size(), reader.inventory().size());
        reader.startInventory(tag -> { }).stop();
    }

    @Test
    @Order(Integer.MAX_VALUE)
    void aKilledTagLeavesTheField() throws UhfException {
        reader.lock(TagTarget.ofHex(TAG_2).withPassword(TAG_2_ACCESS), LockArea.ACCESS_PASSWORD, LockAction.LOCK);
        reader.kill(TagTarget.ofHex(TAG_2), TAG_2_KILL);
        for (TagRead tag : reader.inventory()) {
            assertFalse(tag.epcHex().equals(TAG_2), "still in the field");
        }
        assertFails(Reason.NO_TAG, 3000, () -> reader.readMemory(TagTarget.ofHex(TAG_2).withPassword(TAG_2_ACCESS),
                Bank.USER, 0, 1));
    }
}
