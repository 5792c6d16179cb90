package tagwell.uhf;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;

/**
 * The typed class of TAGWELL_FAMILY on a module of the other family (tagwell-sim --module OTHER, paced): a
 * call that gets only the other family's frames says which family the line speaks, from its record alone; a
 * silent module tells nothing.
 */
@Timeout(60)
class WrongFamilyTest {
    private static final boolean MAGIC = "magic".equals(System.getenv("TAGWELL_FAMILY"));

    @Test
    void aCallThatGetsOnlyTheOtherFamilysFramesNamesThatFamily() throws Exception {
        Sim.requireSimulator();
        try (UhfReader reader = MAGIC ? new MagicFamily() : new ReaderFamily()) {
            reader.open();
            UhfException silent = assertThrows(UhfException.class, reader::outputPowerDbm);
            assertEquals(Reason.NO_ANSWER, silent.reason(), silent::getMessage);
            assertFalse(silent.getMessage().contains("the line speaks"), silent::getMessage);

            // The module streams its own frames, started through the other family's class on the same line.
            if (MAGIC) {
                // A round at a time: about a second of rounds, queued.
                android.hardware.uhf.reader other = new android.hardware.uhf.reader();
                for (int round = 0; round < 40; round++) {
                    assertEquals(0x10, other.InventoryReal(0xFF, 1));
                }
            } else {
                assertEquals(0x10, new android.hardware.uhf.magic.reader().MultiInventory(0xFFFF));
            }
            UhfException thrown = assertThrows(UhfException.class, reader::outputPowerDbm);
            String expected = MAGIC ? "the line speaks reader frames" : "the line speaks Magic frames";
            assertTrue(thrown.getMessage().contains(expected), thrown::getMessage);
            assertEquals(Reason.BAD_ANSWER, thrown.reason(), thrown::getMessage);
            if (!MAGIC) {
                new android.hardware.uhf.magic.reader().StopMultiInventory();
            }
        }
    }
}
