package tagwell.uhf;

import static org.junit.jupiter.api.Assertions.assertEquals;

import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;

/**
 * init against a Magic module that starts in its boot loader (tagwell-sim --boot-loader): TAGWELL_EXPECT
 * names the outcome, LOADED with a library that carries an image, NO_IMAGE with one that carries none.
 */
@Timeout(120)
class FirmwareLoadTest {
    @BeforeAll
    static void insideTheSimulator() {
        Sim.requireSimulator();
    }

    @Test
    void initTellsWhatItDidAndALoadedModuleAnswers() throws UhfException {
        FirmwareLoad expected = FirmwareLoad.valueOf(System.getenv("TAGWELL_EXPECT"));
        try (MagicFamily module = new MagicFamily()) {
            assertEquals(expected, module.init());
            if (expected == FirmwareLoad.LOADED) {
                assertEquals(FirmwareLoad.RUNNING, module.init());
                module.open();
                assertEquals(3, module.inventory().size());
            }
        }
        Sim.assertNoThreadLeft();
    }
}
