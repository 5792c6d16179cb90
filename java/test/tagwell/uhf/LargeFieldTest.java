package tagwell.uhf;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.HashMap;
import java.util.List;
import java.util.Map;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;

/**
 * One family (TAGWELL_FAMILY) inside tagwell-sim on its paced line with a field of TAGWELL_TAGS tags, so many
 * that one round takes the module longer than an answer may: the round keeps talking, and the call must wait
 * for all of it.
 */
@Timeout(120)
class LargeFieldTest {
    @BeforeAll
    static void insideTheSimulator() {
        Sim.requireSimulator();
    }

    @Test
    void inventorySeesEveryTagOfARoundLongerThanTheAnswerBound() throws UhfException {
        int expected = Integer.parseInt(System.getenv("TAGWELL_TAGS"));
        boolean magic = "magic".equals(System.getenv("TAGWELL_FAMILY"));
        try (ModuleBase reader = magic ? new MagicFamily() : new ReaderFamily()) {
            reader.open();
            long start = System.nanoTime();
            List<TagRead> tags = reader.inventory();
            long took = System.nanoTime() - start;
            Map<String, TagRead> byEpc = new HashMap<>();
            for (TagRead tag : tags) {
                assertNull(byEpc.put(tag.epcHex(), tag), () -> "seen twice: " + tag);
                assertEquals(1, tag.count(), tag::toString);
            }
            assertEquals(expected, byEpc.size());
            // The field is large enough only when its round outlasts the answer bound.
            assertTrue(took > reader.answerNanos(), () -> "the round took only " + took / 1_000_000 + " ms");
            // The line is the calls' again: nothing of the round is left to be taken for an answer.
            reader.setOutputPowerDbm(20);
            assertEquals(20, reader.outputPowerDbm(), 0.01);
        }
    }
}
