package tagwell.demo;

import java.util.List;
import java.util.Set;
import java.util.concurrent.ConcurrentHashMap;
import tagwell.uhf.Bank;
import tagwell.uhf.FirmwareLoad;
import tagwell.uhf.InventorySession;
import tagwell.uhf.MagicFamily;
import tagwell.uhf.ReaderFamily;
import tagwell.uhf.TagRead;
import tagwell.uhf.TagTarget;
import tagwell.uhf.UhfException;
import tagwell.uhf.UhfReader;

/** The same module's round through the typed API, tagwell.uhf: what the raw round did, in a few calls. */
final class TypedDemo {
    private static final long SESSION_MILLIS = 300;

    private final Report report;
    private final boolean magic;

    TypedDemo(Report report, boolean magic) {
        this.report = report;
        this.magic = magic;
    }

    int run() {
        String what = magic ? "Magic module, typed" : "reader module, typed";
        report.title("The same module through tagwell.uhf (" + (magic ? "MagicFamily" : "ReaderFamily") + ")");
        UhfReader reader = magic ? new MagicFamily() : new ReaderFamily();
        try {
            if (magic) {
                report.step("MagicFamily.init(): the firmware");
                FirmwareLoad load = ((MagicFamily) reader).init();
                report.check(load == FirmwareLoad.RUNNING || load == FirmwareLoad.LOADED, load.toString(),
                        "init gave " + load);
            }
            report.step("open()");
            reader.open();
            report.ok("open");
            step("firmwareVersion()", () -> report.ok(reader.firmwareVersion()));
            step("setOutputPowerDbm(26), outputPowerDbm()", () -> {
                reader.setOutputPowerDbm(26);
                double dBm = reader.outputPowerDbm();
                report.check(dBm == 26, dBm + " dBm", "read back " + dBm + " dBm");
            });
            List<TagRead> tags = null;
            report.step("inventory(): one round, each tag once, RSSI in dBm");
            try {
                tags = reader.inventory();
                for (TagRead tag : tags) {
                    report.line(tag.epcHex() + "  " + tag.rssiDbm() + " dBm (byte " + tag.rssiRaw() + "), read "
                            + tag.count() + "x");
                }
                report.check(!tags.isEmpty(), tags.size() + " tags", "no tag answered");
            } catch (UhfException e) {
                report.fail(e.getMessage());
            }
            if (tags != null && !tags.isEmpty()) {
                TagTarget first = TagTarget.of(tags.get(0).epc());
                step("readMemory(" + first + ", TID, 0, 6)", () -> report.ok(
                        tagwell.frames.Hex.spaced(reader.readMemory(first, Bank.TID, 0, 6))));
            }
            step("startInventory(listener) for " + SESSION_MILLIS + " ms, then stop()", () -> {
                Set<String> seen = ConcurrentHashMap.newKeySet();
                long reads;
                try (InventorySession session = reader.startInventory(tag -> seen.add(tag.epcHex()))) {
                    Thread.sleep(SESSION_MILLIS);
                    reads = session.tagsDelivered();
                }
                report.check(!seen.isEmpty(), reads + " reads of " + seen.size() + " tags, delivered to the listener",
                        "the session delivered nothing");
            });
        } catch (UhfException e) {
            report.fail(e.getMessage());
        } finally {
            report.step("close()");
            reader.close();
            report.ok("closed");
        }
        return report.finish(what);
    }

    private interface Step {
        void run() throws UhfException, InterruptedException;
    }

    private void step(String header, Step step) {
        report.step(header);
        try {
            step.run();
        } catch (UhfException e) {
            report.fail(e.reason() + ": " + e.getMessage());
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            report.fail("interrupted");
        }
    }
}
