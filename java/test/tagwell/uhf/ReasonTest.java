package tagwell.uhf;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.EnumSet;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;
import org.junit.jupiter.api.function.Executable;

/**
 * One row of the typed API's table of reasons, inside tagwell-sim --trace: TAGWELL_FAMILY is the family the
 * program drives (the simulator's module may be the other one), TAGWELL_CASE what is wrong (a fault of the
 * simulator, another process holding the tty, a missing tty), TAGWELL_EXPECT the reason every call fails
 * with, or "none". Each call is marked on stderr with the commands it may send, between which the check of
 * the trace (check_reason_trace.cmake) counts the simulator's "lib -> module" lines: a call that failed sends
 * nothing more to learn why.
 */
@Timeout(120)
class ReasonTest {
    private static final String FAMILY = System.getenv("TAGWELL_FAMILY");
    private static final String CASE = System.getenv("TAGWELL_CASE");
    private static final String EXPECT = System.getenv("TAGWELL_EXPECT");

    @BeforeAll
    static void insideTheSimulator() {
        Sim.requireSimulator();
    }

    /** Marks a call's start with how many commands it sends, and "exact" when the module sees each as one. */
    private static void begin(String call, int commands) {
        System.err.println("[reason-trace] begin " + call + " " + commands + ("other-family".equals(CASE) ? "" : " exact"));
        System.err.flush();
    }

    private static void end(String call) {
        System.err.println("[reason-trace] end " + call);
        System.err.flush();
    }

    private static UhfReader reader() throws Exception {
        boolean magic = "magic".equals(FAMILY);
        if ("missing".equals(CASE)) {
            if (!magic) {
                return new ReaderFamily(Files.createTempDirectory("tagwell-reason").resolve("ttyNone").toString(),
                        ReaderFamily.BROADCAST_ADDRESS);
            }
            // The Magic probe's first tty is there but is no tty: a folder stands in its place.
            Path tty = Paths.get(System.getenv("UMOCKDEV_DIR"), "dev", "ttyMSM0");
            Files.delete(tty);
            Files.createDirectory(tty);
        }
        return magic ? new MagicFamily() : new ReaderFamily();
    }

    @Test
    void everyCallFailsWithTheReasonTheLibraryRecorded() throws Throwable {
        Process holder = null;
        if ("held".equals(CASE)) {
            holder = new ProcessBuilder(System.getenv("TAGWELL_LINE_HOLDER"), "serial")
                    .redirectError(ProcessBuilder.Redirect.INHERIT).start();
            BufferedReader said = new BufferedReader(new InputStreamReader(holder.getInputStream(),
                    StandardCharsets.US_ASCII));
            assertEquals("opened 0", said.readLine(), "the other process holds the line");
        }
        UhfReader reader = reader();
        try {
            if (!"none".equals(EXPECT) && EnumSet.of(Reason.LINE_BUSY, Reason.NO_SUCH_TTY, Reason.PERMISSION_DENIED,
                    Reason.NO_POWER_CONTROL).contains(Reason.valueOf(EXPECT))) {
                begin("open", 0);
                UhfException refused = assertThrows(UhfException.class, reader::open);
                end("open");
                System.err.println("[reason-trace] done");
                assertEquals(Reason.valueOf(EXPECT), refused.reason(), refused::getMessage);
                assertFalse(reader.isOpen());
                if (refused.reason() != Reason.LINE_BUSY) {
                    assertTrue(refused.errorNumber() != 0, refused::getMessage);
                }
                return;
            }
            reader.open();
            String[] names = {"outputPowerDbm", "setOutputPowerDbm", "firmwareVersion", "outputPowerDbm again"};
            Executable[] calls = {reader::outputPowerDbm, () -> reader.setOutputPowerDbm(20), reader::firmwareVersion,
                reader::outputPowerDbm};
            for (int i = 0; i < calls.length; i++) {
                begin(names[i], 1);
                if ("none".equals(EXPECT)) {
                    calls[i].execute();
                } else {
                    // The longest: a Magic answer's 2 s.
                    Sim.assertFails(Reason.valueOf(EXPECT), 3000, calls[i]);
                }
                end(names[i]);
            }
            System.err.println("[reason-trace] done");
            System.err.flush();
            if ("NO_ANSWER".equals(EXPECT) && "fault".equals(CASE)) {
                // A silent module's session ends as silence too: the reader's after three rounds unanswered,
                // the Magic one's with the stop unanswered.
                InventorySession session = reader.startInventory(tag -> { });
                if (reader instanceof MagicFamily) {
                    // The stop returns at its bound; the session ends once the stop's own wait is out.
                    session.stop();
                    assertTrue(Sim.within(3000, () -> !session.isRunning()), "the session did not end");
                } else {
                    assertTrue(Sim.within(6000, () -> !session.isRunning()), "the session did not end");
                }
                assertTrue(session.failure() instanceof UhfException, () -> String.valueOf(session.failure()));
                assertEquals(Reason.NO_ANSWER, ((UhfException) session.failure()).reason(),
                        session.failure()::getMessage);
            }
            if ("none".equals(EXPECT)) {
                assertEquals(20, reader.outputPowerDbm(), 1e-9);
                assertEquals(3, reader.inventory().size());
            }
        } finally {
            reader.close();
            if (holder != null) {
                holder.getOutputStream().close();
                assertEquals(0, holder.waitFor());
            }
        }
        Sim.assertNoThreadLeft();
    }
}
