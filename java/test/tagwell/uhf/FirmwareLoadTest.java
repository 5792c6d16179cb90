package tagwell.uhf;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;

/**
 * One row of init's table, inside tagwell-sim --trace: the simulator's fault and whether the module starts in
 * its boot loader, the library with or without an image, and TAGWELL_HOLDER for another process holding the
 * line; TAGWELL_EXPECT names the result. The result is printed between "[init-trace]" marks for
 * check_init_trace.cmake, which holds it against the trace: LOADED needs the whole image in it, and a result
 * that loaded nothing no boot-loader byte.
 */
@Timeout(120)
class FirmwareLoadTest {
    @BeforeAll
    static void insideTheSimulator() {
        Sim.requireSimulator();
    }

    @Test
    void initTellsWhatItDidAndALoadedModuleAnswers() throws Exception {
        FirmwareLoad expected = FirmwareLoad.valueOf(System.getenv("TAGWELL_EXPECT"));
        Process holder = null;
        if (System.getenv("TAGWELL_LINE_HOLDER") != null) {
            holder = new ProcessBuilder(System.getenv("TAGWELL_LINE_HOLDER"), "serial")
                    .redirectError(ProcessBuilder.Redirect.INHERIT).start();
            BufferedReader said = new BufferedReader(new InputStreamReader(holder.getInputStream(),
                    StandardCharsets.US_ASCII));
            assertEquals("opened 0", said.readLine(), "the other process holds the line");
        }
        try (MagicFamily module = new MagicFamily()) {
            System.err.println("[init-trace] begin");
            System.err.flush();
            FirmwareLoad load = module.init();
            System.err.println("[init-trace] result " + load);
            System.err.flush();
            assertEquals(expected, load);
            if (load == FirmwareLoad.LOADED) {
                assertEquals(FirmwareLoad.RUNNING, module.init());
                module.open();
                assertEquals(3, module.inventory().size());
            }
        } finally {
            if (holder != null) {
                holder.getOutputStream().close();
                assertEquals(0, holder.waitFor());
            }
        }
        Sim.assertNoThreadLeft();
    }

    /** The busy load as the record and as the native result give it; a bare 0 is never taken as LOADED. */
    @Test
    void aBusyLineIsLineBusyAndABareZeroClaimsNoLoad() {
        int[] busyStage = {Outcome.LOAD, -1, 0, 0, Outcome.LOAD_LINE_BUSY, 0};
        assertEquals(FirmwareLoad.LINE_BUSY, MagicFamily.loadResult(-5, new Outcome(busyStage)));
        int[] busyOpen = {Outcome.LINE_BUSY, -1, 0, 11, 0, 0};
        assertEquals(FirmwareLoad.LINE_BUSY, MagicFamily.loadResult(-5, new Outcome(busyOpen)));
        int[] none = {Outcome.NONE, -1, 0, 0, 0, 0};
        assertEquals(FirmwareLoad.LINE_BUSY, MagicFamily.loadResult(-5, new Outcome(none)));
        assertThrows(IllegalStateException.class, () -> MagicFamily.loadResult(0, new Outcome(none)));
    }
}
