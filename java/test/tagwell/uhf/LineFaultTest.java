package tagwell.uhf;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static tagwell.uhf.Sim.assertFails;

import java.util.Arrays;
import java.util.List;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;
import org.junit.jupiter.api.function.Executable;
import tagwell.frames.Hex;

/**
 * One family (TAGWELL_FAMILY) under one tagwell-sim --fault: TAGWELL_EXPECT names the reason every call
 * fails with, or "none" for a fault the calls ride out.
 */
@Timeout(120)
class LineFaultTest {
    private UhfReader reader;

    @BeforeAll
    static void insideTheSimulator() {
        Sim.requireSimulator();
    }

    @BeforeEach
    void open() throws UhfException {
        reader = "magic".equals(System.getenv("TAGWELL_FAMILY")) ? new MagicFamily() : new ReaderFamily();
        reader.open();
    }

    @AfterEach
    void close() {
        reader.close();
        Sim.assertNoThreadLeft();
    }

    @Test
    void everyKindOfCallEndsAsTheFaultSaysInBoundedTime() throws Throwable {
        TagTarget tag = TagTarget.ofHex(Sim.TAG_1);
        Executable[] calls = {
            reader::outputPowerDbm, () -> reader.setOutputPowerDbm(20), reader::firmwareVersion,
            () -> reader.readMemory(tag, Bank.TID, 0, 2), () -> reader.writeMemory(tag, Bank.USER, 0, new byte[2]),
        };
        String expected = System.getenv("TAGWELL_EXPECT");
        if ("none".equals(expected)) {
            for (Executable call : calls) {
                call.execute();
            }
            assertEquals(3, reader.inventory().size());
            reader.setOutputPowerDbm(19);
            assertEquals(19, reader.outputPowerDbm(), 1e-9);
            assertEquals(3, reader.inventory().size());
            assertEquals("E280", Hex.of(reader.readMemory(tag, Bank.TID, 0, 2)).substring(0, 4));
            return;
        }
        Reason reason = Reason.valueOf(expected);
        for (Executable call : calls) {
            // The longest: a Magic answer's 2 s, then the check of the line.
            assertFails(reason, 6000, call);
        }
        // A getter's 0x11 is the value 17 only on a line seen whole: here it is not, even where the check's
        // command brings some whole frames (the Magic inventory's first tags, the reader's filled buffer).
        if (reader instanceof MagicFamily) {
            assertFails(reason, 6000, ((MagicFamily) reader)::channel);
        } else {
            ReaderFamily module = (ReaderFamily) reader;
            module.raw().Inventory(module.address(), 1, new byte[9]);
            assertFails(reason, 6000, reader::outputPowerDbm);
        }
        if (reader instanceof ReaderFamily || reason == Reason.NO_ANSWER) {
            assertFails(reason, 6000, reader::inventory);
            return;
        }
        // A Magic round has no count and no end: a broken notification is a tag not read, the others stand.
        List<TagRead> tags = reader.inventory();
        assertTrue(tags.size() < 3, tags::toString);
        for (TagRead read : tags) {
            assertTrue(Arrays.asList(Sim.TAG_1, Sim.TAG_2, Sim.TAG_3).contains(read.epcHex()), read::toString);
        }
    }
}
