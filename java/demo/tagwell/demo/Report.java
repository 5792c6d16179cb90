package tagwell.demo;

import java.io.PrintStream;
import java.util.ArrayList;
import java.util.List;

/** What the demo prints: a header per step, the step's outcome, and a summary at the end. */
final class Report {
    static final int RESULT_OK = 0x10;
    static final int RESULT_FAIL = 0x11;

    private final PrintStream out;
    private final List<String> failed = new ArrayList<>();
    private final List<String> unavailable = new ArrayList<>();
    private String step = "";
    private int steps;

    Report(PrintStream out) {
        this.out = out;
    }

    void title(String text) {
        out.println();
        out.println("=== " + text + " ===");
    }

    /** Starts a step: its header. */
    void step(String header) {
        step = header;
        steps++;
        out.println();
        out.println("--- " + header);
    }

    void line(String text) {
        out.println("    " + text);
    }

    /** The step went as it should. */
    void ok(String detail) {
        out.println("    ok: " + detail);
    }

    /** The step went wrong: said plainly, and counted. */
    void fail(String detail) {
        out.println("    FAILED: " + detail);
        failed.add(step);
    }

    /** Ends the step as ok or failed by whether it held. */
    boolean check(boolean held, String ok, String failure) {
        if (held) {
            ok(ok);
        } else {
            fail(failure);
        }
        return held;
    }

    /** A step the library of this build cannot take. */
    void unavailable(String what) {
        out.println("    not available in this build: " + what);
        unavailable.add(step);
    }

    boolean failedAny() {
        return !failed.isEmpty();
    }

    /** The summary line; returns the process's exit status. */
    int finish(String what) {
        out.println();
        String skipped = unavailable.isEmpty() ? "" : ", " + unavailable.size() + " not available in this build";
        if (failed.isEmpty()) {
            out.println("=== " + what + ": all " + (steps - unavailable.size()) + " steps ok" + skipped + " ===");
            return 0;
        }
        out.println("=== " + what + ": " + failed.size() + " of " + steps + " steps FAILED" + skipped + ": "
                + String.join("; ", failed) + " ===");
        return 1;
    }

    /** A method's returned status in words. */
    static String status(int value) {
        if (value == RESULT_OK) {
            return "RESULT_OK (0x10)";
        }
        if (value == RESULT_FAIL) {
            return "RESULT_FAIL (0x11)";
        }
        return String.format("%d (0x%02X)", value, value);
    }
}
