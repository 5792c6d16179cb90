package tagwell.demo;

import android.hardware.uhf.reader;
import java.util.Arrays;
import java.util.List;
import tagwell.frames.Answer;
import tagwell.frames.Family;
import tagwell.frames.Hex;
import tagwell.frames.InventoryEnd;
import tagwell.frames.InventoryTag;
import tagwell.frames.Status;
import tagwell.frames.TagData;
import tagwell.frames.TagOperation;

/** The reader module's round: settings, an inventory, and reads and a write on one tag. */
final class ReaderDemo {
    private static final String TTY = "/dev/ttyMSM0";
    private static final int ADDRESS = 0x01;
    private static final byte[] NO_PASSWORD = new byte[4];
    private static final int TID_BANK = 2;
    private static final int USER_BANK = 3;
    // What the module answers comes within a second; a reader Read returns after 400 ms of silence.
    private static final long ANSWER_MILLIS = 2000;

    private final reader module = new reader();
    private final Report report;
    private final QueuedAnswers queued = new QueuedAnswers(module::Read, Family.READER, 1);

    ReaderDemo(Report report) {
        this.report = report;
    }

    int run() {
        report.title("A reader module (frames A0 ... checksum), through android.hardware.uhf.reader");
        report.step("Open " + TTY);
        int opened = module.Open(TTY);
        if (!report.check(opened == 0, "the module is powered and the line open", "Open returned " + opened)) {
            return report.finish("reader module");
        }
        firmwareVersion();
        temperature();
        outputPower();
        frequencyRegion();
        List<InventoryTag> tags = inventory();
        if (!tags.isEmpty()) {
            InventoryTag chosen = tags.get(0);
            if (accessMatch(chosen)) {
                readBank("Read the TID of " + chosen.epcHex(), TID_BANK, 6);
                byte[] before = readBank("Read 4 words of its user memory", USER_BANK, 4);
                byte[] written = Hex.parse("1234 5678 9ABC DEF0");
                if (Arrays.equals(before, written)) {
                    written[0] ^= 0x5A; // so that the read-back proves the write
                }
                if (writeUser(written)) {
                    byte[] after = readBank("Read its user memory back", USER_BANK, 4);
                    if (after != null && !Arrays.equals(after, written)) {
                        report.fail("read back " + Hex.spaced(after) + ", wrote " + Hex.spaced(written));
                    }
                }
            }
        }
        report.step("Close");
        int closed = module.Close();
        report.check(closed == 0, "the module's line C is off and the line closed", "Close returned " + closed);
        return report.finish("reader module");
    }

    private void firmwareVersion() {
        report.step("Firmware version");
        byte[] version = new byte[2];
        int result = module.GetFirmwareVersion(ADDRESS, version);
        report.check(result == Report.RESULT_OK, "firmware " + version[0] + "." + version[1],
                "GetFirmwareVersion returned " + Report.status(result));
    }

    private void temperature() {
        report.step("Temperature");
        byte[] reading = new byte[2];
        int result = module.GetReaderTemperature(ADDRESS, reading);
        // The module gives a sign byte (0 below zero) and the degrees.
        int degrees = (reading[0] == 0 ? -1 : 1) * (reading[1] & 0xFF);
        report.check(result == Report.RESULT_OK, degrees + " degrees Celsius",
                "GetReaderTemperature returned " + Report.status(result));
    }

    private void outputPower() {
        int wanted = 26;
        report.step("Output power: set " + wanted + " dBm and read it back");
        int set = module.SetOutputPower(ADDRESS, wanted);
        if (set != Status.READER_SUCCESS) {
            report.fail("SetOutputPower returned " + Report.status(set));
            return;
        }
        int power = module.GetOutputPower(ADDRESS);
        report.check(power == wanted, "set (status 10), read back " + power + " dBm",
                "GetOutputPower returned " + Report.status(power) + ", not " + wanted);
    }

    private void frequencyRegion() {
        int region = 2;
        int first = 0;
        int last = 6;
        report.step("Frequency region: set region " + region + ", channels " + first + " to " + last
                + ", and read it back");
        int set = module.SetFrequencyRegion(ADDRESS, region, (byte) first, (byte) last);
        if (set != Status.READER_SUCCESS) {
            report.fail("SetFrequencyRegion returned " + Report.status(set));
            return;
        }
        byte[] read = new byte[6];
        int count = module.GetFrequencyRegion(ADDRESS, read);
        boolean same = count == 6 && read[0] == region && read[1] == first && read[2] == last;
        report.check(same, "set (status 10), read back region " + read[0] + ", channels " + read[1] + " to " + read[2],
                "GetFrequencyRegion returned " + Report.status(count) + " with " + Hex.spaced(read));
    }

    private List<InventoryTag> inventory() {
        report.step("Inventory (real time, one round)");
        List<InventoryTag> tags = new java.util.ArrayList<>();
        int sent = module.InventoryReal(ADDRESS, 1);
        if (sent != Report.RESULT_OK) {
            report.fail("InventoryReal returned " + Report.status(sent));
            return tags;
        }
        List<Answer> answers = queued.until(answer -> answer instanceof InventoryEnd
                || answer instanceof Status, ANSWER_MILLIS);
        Table table = new Table("EPC", "PC", "RSSI", "antenna");
        for (Answer answer : answers) {
            if (answer instanceof InventoryTag) {
                InventoryTag tag = (InventoryTag) answer;
                tags.add(tag);
                table.row(tag.epcHex(), String.format("%04X", tag.pc()), tag.rssi(), tag.antenna());
            }
        }
        InventoryEnd end = QueuedAnswers.first(answers, InventoryEnd.class);
        Status refused = QueuedAnswers.first(answers, Status.class);
        if (!tags.isEmpty()) {
            table.print(report);
        }
        if (end != null) {
            report.ok(tags.size() + " tags, " + end.totalReads() + " reads in all");
        } else if (refused != null) {
            report.fail("the module answered with error " + String.format("%02X", refused.code()));
        } else {
            report.fail("no end of the inventory round came (" + tags.size() + " tags)");
        }
        return tags;
    }

    private boolean accessMatch(InventoryTag tag) {
        report.step("Access EPC match on " + tag.epcHex());
        byte[] epc = tag.epc();
        int result = module.SetAccessEpcMatch(ADDRESS, 0, (byte) epc.length, epc);
        return report.check(result == Status.READER_SUCCESS, "tag operations now reach this tag only",
                "SetAccessEpcMatch returned " + Report.status(result));
    }

    /** Reads words of a bank of the matched tag; the bytes, or null when the read failed. */
    private byte[] readBank(String header, int bank, int words) {
        report.step(header);
        int sent = module.ReadTag(ADDRESS, bank, (byte) 0, (byte) words, NO_PASSWORD);
        if (sent != Report.RESULT_OK) {
            report.fail("ReadTag returned " + Report.status(sent));
            return null;
        }
        List<Answer> answers = queued.until(answer -> answer.command() == 0x81, ANSWER_MILLIS);
        TagData data = QueuedAnswers.first(answers, TagData.class);
        if (data == null) {
            Status refused = QueuedAnswers.first(answers, Status.class);
            report.fail(refused != null ? "the module answered with error " + String.format("%02X", refused.code())
                    : "no answer came");
            return null;
        }
        report.ok(Hex.spaced(data.data()) + "   (tag " + data.epcHex() + ")");
        return data.data();
    }

    private boolean writeUser(byte[] data) {
        report.step("Write 4 words to its user memory: " + Hex.spaced(data));
        int sent = module.WriteTag(ADDRESS, NO_PASSWORD, (byte) USER_BANK, (byte) 0, (byte) (data.length / 2), data);
        if (sent != Report.RESULT_OK) {
            report.fail("WriteTag returned " + Report.status(sent));
            return false;
        }
        List<Answer> answers = queued.until(answer -> answer.command() == 0x82, ANSWER_MILLIS);
        TagOperation outcome = QueuedAnswers.first(answers, TagOperation.class);
        if (outcome == null) {
            Status refused = QueuedAnswers.first(answers, Status.class);
            report.fail(refused != null ? "the module answered with error " + String.format("%02X", refused.code())
                    : "no answer came");
            return false;
        }
        return report.check(outcome.succeeded(), "written (tag " + outcome.epcHex() + ")",
                "the module reports error " + String.format("%02X", outcome.code()));
    }
}
