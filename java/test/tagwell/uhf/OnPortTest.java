package tagwell.uhf;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.List;
import java.util.Set;
import java.util.TreeSet;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;

/**
 * One family (TAGWELL_FAMILY) on a plain machine's serial port: tagwell-sim --tty /dev/ttyUSB0, without the
 * terminal's power devices, at the rate TAGWELL_RATE.
 */
@Timeout(120)
class OnPortTest {
    private static final String PORT = "/dev/ttyUSB0";

    @BeforeAll
    static void insideTheSimulator() {
        Sim.requireSimulator();
    }

    private static int rate() {
        return Integer.parseInt(System.getenv("TAGWELL_RATE"));
    }

    private static UhfReader onPort(String path, int rate) {
        return "magic".equals(System.getenv("TAGWELL_FAMILY")) ? MagicFamily.onPort(path, rate)
                : ReaderFamily.onPort(path, rate, ReaderFamily.BROADCAST_ADDRESS);
    }

    @Test
    void opensThePortWithoutPowerControlAndRunsAnInventory() throws UhfException {
        try (UhfReader reader = onPort(PORT, rate())) {
            reader.open();
            List<TagRead> tags = reader.inventory();
            Set<String> epcs = new TreeSet<>();
            for (TagRead tag : tags) {
                epcs.add(tag.epcHex());
            }
            assertEquals(Set.of(Sim.TAG_1, Sim.TAG_2, Sim.TAG_3), epcs);
            reader.setOutputPowerDbm(20);
            assertEquals(20, reader.outputPowerDbm(), 0.01);
        }
    }

    @Test
    void detectFindsTheFamilyOnThePortAndNothingOnAPortThatIsNotThere() throws UhfException {
        boolean magic = "magic".equals(System.getenv("TAGWELL_FAMILY"));
        try (UhfReader found = UhfReader.detect(PORT, rate())) {
            assertEquals(magic ? MagicFamily.class : ReaderFamily.class, found.getClass());
            assertFalse(found.isOpen());
            found.open();
            assertEquals(3, found.inventory().size());
        }
        UhfException missing = assertThrows(UhfException.class, () -> UhfReader.detect("/dev/ttyUSB1", rate()));
        assertEquals(Reason.NO_SUCH_TTY, missing.reason());
    }

    @Test
    void aPortThatIsNotThereOrIsHeldSaysWhy() throws UhfException {
        UhfException missing = assertThrows(UhfException.class, () -> onPort("/dev/ttyUSB1", rate()).open());
        assertEquals(Reason.NO_SUCH_TTY, missing.reason());
        UhfException terminal = assertThrows(UhfException.class, () -> onPort("/dev/ttyMSM0", rate()).open());
        assertEquals(Reason.NO_SUCH_TTY, terminal.reason(), "the terminal's tty is not on this machine");
        UhfReader first = onPort(PORT, rate());
        first.open();
        assertTrue(first.isOpen());
        first.close();
        assertFalse(first.isOpen());
        assertThrows(IllegalArgumentException.class, () -> onPort(PORT, 0));
    }
}
