package tagwell.demo;

import android.hardware.uhf.magic.reader;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import tagwell.frames.Answer;
import tagwell.frames.Family;
import tagwell.frames.Hex;
import tagwell.frames.InventoryTag;
import tagwell.frames.Status;
import tagwell.frames.TagData;

/** The Magic module's round: the firmware load, power, inventories, and a read on a selected tag. */
final class MagicDemo {
    private static final String TTY = "/dev/ttyMSM0";
    private static final byte[] NO_PASSWORD = new byte[4];
    private static final byte TID_BANK = 2;
    private static final byte USER_BANK = 3;
    private static final int MAGIC_DONE = Status.MAGIC_SUCCESS;
    // A Magic Read waits up to 100 ms; three empty ones in a row end an answer.
    private static final int QUIET_READS = 3;
    private static final long ANSWER_MILLIS = 2000;

    private final reader module = new reader();
    private final Report report;
    private final QueuedAnswers queued = new QueuedAnswers(module::Read, Family.MAGIC, QUIET_READS);

    MagicDemo(Report report) {
        this.report = report;
    }

    int run() {
        report.title("A Magic module (frames BB ... 7E), through android.hardware.uhf.magic.reader");
        loadFirmware();
        report.step("Open");
        int opened = module.Open(TTY);
        if (!report.check(opened == 0, "the line is open (the first of the terminal's ttys)",
                "Open returned " + opened)) {
            return report.finish("Magic module");
        }
        transmitPower();
        List<InventoryTag> tags = singleInventory();
        continuousInventory();
        if (!tags.isEmpty()) {
            InventoryTag chosen = tags.get(0);
            if (select(chosen)) {
                readSelected("Read the TID of the selected tag", TID_BANK, 6, chosen);
                readSelected("Read 4 words of its user memory", USER_BANK, 4, chosen);
            }
        }
        report.step("Close");
        int closed = module.Close();
        report.check(closed == 0, "the line is closed", "Close returned " + closed);
        return report.finish("Magic module");
    }

    private void loadFirmware() {
        report.step("init: the module's firmware, loaded through its boot loader when it does not answer");
        report.line("(this takes a few seconds: a probe, a reset of the module, then the boot loader's exchange)");
        int result = module.init(TTY);
        switch (result) {
            case 0:
                report.ok("0: the firmware runs (it answered the probe, or the library sent it the image)");
                break;
            case -1:
                report.fail("-1: the boot loader never answered the sync request (FE)");
                break;
            case -2:
                report.fail("-2: the boot loader never answered the start request (DB)");
                break;
            case -3:
                report.fail("-3: the firmware did not answer and this library carries no firmware image");
                break;
            case -4:
                report.fail("-4: the line stopped taking the image or its end marker");
                break;
            default:
                report.fail(result + ": not a result init gives");
        }
    }

    private void transmitPower() {
        int wanted = 2600;
        report.step(String.format("Transmit power: set %.2f dBm and read it back", wanted / 100.0));
        int set = module.SetTransmissionPower(wanted);
        if (set != MAGIC_DONE) {
            report.fail("SetTransmissionPower returned " + Report.status(set));
            return;
        }
        int power = module.GetTransmissionPower();
        report.check(power == wanted, String.format("set, read back %.2f dBm", power / 100.0),
                "GetTransmissionPower returned " + Report.status(power) + ", not " + wanted);
    }

    private List<InventoryTag> singleInventory() {
        report.step("Single inventory");
        List<InventoryTag> tags = new ArrayList<>();
        int sent = module.Inventory();
        if (sent != Report.RESULT_OK) {
            report.fail("Inventory returned " + Report.status(sent));
            return tags;
        }
        // The tags' notifications come one after the other; an error frame says no tag answered.
        List<Answer> answers = queued.until(MagicDemo::isError, ANSWER_MILLIS);
        Table table = new Table("EPC", "PC", "RSSI");
        for (Answer answer : answers) {
            if (answer instanceof InventoryTag) {
                InventoryTag tag = (InventoryTag) answer;
                tags.add(tag);
                table.row(tag.epcHex(), String.format("%04X", tag.pc()), tag.rssi() + " dBm");
            }
        }
        if (tags.isEmpty()) {
            Status refused = QueuedAnswers.first(answers, Status.class);
            report.fail(refused != null ? String.format("no tag answered (error %02X)", refused.code())
                    : "nothing came back");
            return tags;
        }
        table.print(report);
        report.ok(tags.size() + " tags");
        return tags;
    }

    private static final class Seen {
        int rssi;
        int reads;
    }

    private void continuousInventory() {
        long millis = 1000;
        report.step("Continuous inventory for about " + millis + " ms: MultiInventory, Read in a loop, "
                + "StopMultiInventory, Clean");
        int sent = module.MultiInventory(1000);
        if (sent != Report.RESULT_OK) {
            report.fail("MultiInventory returned " + Report.status(sent));
            return;
        }
        Map<String, Seen> seen = new LinkedHashMap<>();
        int notifications = 0;
        for (Answer answer : queued.during(millis)) {
            if (answer instanceof InventoryTag) {
                count(seen, (InventoryTag) answer);
                notifications++;
            }
        }
        int stopped = module.StopMultiInventory();
        String how = "";
        if (stopped != Report.RESULT_OK) {
            // The stop's answer came behind notifications still queued: read on up to it.
            stopped = Report.RESULT_FAIL;
            for (Answer answer : queued.until(MagicDemo::isStopAnswer, ANSWER_MILLIS)) {
                if (answer instanceof InventoryTag) {
                    count(seen, (InventoryTag) answer);
                    notifications++;
                } else if (isStopAnswer(answer)) {
                    stopped = ((Status) answer).succeeded() ? Report.RESULT_OK : Report.RESULT_FAIL;
                }
            }
            how = " (its answer came behind queued notifications, read off with Read)";
        }
        module.Clean();
        if (stopped != Report.RESULT_OK) {
            // Its answer is lost: once the line is clean, a stop is answered at once.
            stopped = module.StopMultiInventory();
            how = " (asked twice: notifications still queued cut the first answer; after Clean the second came at once)";
        }
        Table table = new Table("EPC", "RSSI", "reads");
        for (Map.Entry<String, Seen> entry : seen.entrySet()) {
            table.row(entry.getKey(), entry.getValue().rssi + " dBm", entry.getValue().reads);
        }
        if (table.size() > 0) {
            table.print(report);
        }
        if (stopped != Report.RESULT_OK) {
            report.fail("StopMultiInventory returned " + Report.status(stopped));
        } else if (notifications == 0) {
            report.fail("no notification came");
        } else {
            report.ok(notifications + " notifications of " + seen.size() + " tags; stopped" + how);
        }
    }

    private static void count(Map<String, Seen> seen, InventoryTag tag) {
        Seen entry = seen.computeIfAbsent(tag.epcHex(), epc -> new Seen());
        entry.rssi = tag.rssi();
        entry.reads++;
    }

    private static boolean isStopAnswer(Answer answer) {
        return answer instanceof Status && answer.command() == 0x28;
    }

    /** An error frame (FF): the module refused what was asked. */
    private static boolean isError(Answer answer) {
        return answer instanceof Status && ((Status) answer).isErrorFrame();
    }

    private boolean select(InventoryTag tag) {
        report.step("Select " + tag.epcHex());
        byte[] epc = tag.epc();
        // Whatever an earlier exchange left queued would be taken for Select's answer.
        module.Clean();
        // Bank 1 (EPC) from bit 32, past its CRC and PC words.
        int selected = module.Select(0x01, 0x20, (byte) (epc.length * 8), (byte) 0, epc);
        if (selected != Report.RESULT_OK) {
            report.fail("Select returned " + Report.status(selected));
            return false;
        }
        // Mode 02: the select goes ahead of reads, writes, locks and kills.
        int mode = module.SetSelect(0x02);
        return report.check(mode == MAGIC_DONE, "tag operations now reach this tag",
                "SetSelect returned " + Report.status(mode));
    }

    private void readSelected(String header, byte bank, int words, InventoryTag chosen) {
        report.step(header);
        // No EPC given: the command reaches the selected tag.
        int sent = module.ReadLable(NO_PASSWORD, 0, new byte[0], bank, 0, words);
        if (sent != Report.RESULT_OK) {
            report.fail("ReadLable returned " + Report.status(sent));
            return;
        }
        List<Answer> answers = queued.until(answer -> answer instanceof TagData || isError(answer), ANSWER_MILLIS);
        TagData data = QueuedAnswers.first(answers, TagData.class);
        if (data == null) {
            Status refused = QueuedAnswers.first(answers, Status.class);
            report.fail(refused != null && refused.isErrorFrame()
                    ? String.format("the module answered with error %02X", refused.code())
                    : "no answer came");
            return;
        }
        report.check(data.epcHex().equals(chosen.epcHex()), Hex.spaced(data.data()) + "   (tag " + data.epcHex() + ")",
                "tag " + data.epcHex() + " answered, not the selected " + chosen.epcHex());
    }
}
