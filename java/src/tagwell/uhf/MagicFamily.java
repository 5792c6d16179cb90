package tagwell.uhf;

import android.hardware.uhf.magic.reader;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import tagwell.frames.Answer;
import tagwell.frames.Answers;
import tagwell.frames.Family;
import tagwell.frames.Frame;
import tagwell.frames.InventoryTag;
import tagwell.frames.Status;
import tagwell.frames.TagData;
import tagwell.frames.TagOperation;

/**
 * A Magic module (header BB, end mark 7E), through {@link android.hardware.uhf.magic.reader}.
 *
 * <p>Units and ranges: output power in dBm, 0 to 30, in steps of 0.01 dB (the module counts hundredths);
 * word addresses 0 to 65535; reads of 1 to {@value #MAX_READ_WORDS} words; an EPC and the data of a write
 * together at most 32 bytes. A tag operation names its tag by EPC in the command itself. The Magic family has
 * no version command: {@link #firmwareVersion()} gives the module's four parameter bytes (F1),
 * {@code "p1.p2.p3.p4"}.
 *
 * <p>An inventory session runs the module's continuous inventory (27) and {@link InventorySession#stop()}
 * stops it (28); {@link #inventory()} runs one single inventory (22), whose round ends when the line falls
 * quiet after the tags' notifications. {@link #init()} loads the module's firmware when it does not run;
 * call it before {@link #open()}.
 */
public final class MagicFamily extends ModuleBase {
    /** The most words {@link #readMemory} reads at once. */
    public static final int MAX_READ_WORDS = 100;
    /** The output powers: 0 to 30 dBm in hundredths of a dB, as the module counts them. */
    private static final PowerRange POWER = new PowerRange(0, 30, 0.01);

    /** The frequency regions of the module (command 07). */
    public enum Region {
        /** China, the 900 MHz band. */
        CHINA_900(1),
        /** The USA. */
        USA(2),
        /** Europe. */
        EUROPE(3),
        /** China, the 800 MHz band. */
        CHINA_800(4),
        /** Korea. */
        KOREA(6);

        private final int code;

        Region(int code) {
            this.code = code;
        }

        /**
         * The region's code in the module's commands.
         *
         * @return 1 to 4, or 6 for Korea
         */
        public int code() {
            return code;
        }
    }

    /** When the module applies the select of {@link #select} (command 12). */
    public enum SelectMode {
        /** Before every inventory and tag operation. */
        ALWAYS(0),
        /** Never: the select is kept but not used. */
        NEVER(1),
        /** Only before reads, writes, locks and kills, not inventories. */
        TAG_OPERATIONS(2);

        private final int code;

        SelectMode(int code) {
            this.code = code;
        }

        /**
         * The mode's code in the module's command.
         *
         * @return 0 to 2
         */
        public int code() {
            return code;
        }
    }

    /** The module's error codes (frame BB 01 FF 00 01 code) and the reasons they are reported with. */
    private static final CodeTable CODES = new CodeTable(new Object[][] {
        {0x09, Reason.NO_TAG, "the read failed: no tag with that EPC answered"},
        {0x10, Reason.NO_TAG, "the write failed: no tag with that EPC answered"},
        {0x12, Reason.NO_TAG, "the kill failed: no tag with that EPC answered, or its kill password is unset"},
        {0x13, Reason.NO_TAG, "the lock failed: no tag with that EPC answered"},
        {0x15, Reason.NO_TAG, "no tag answered"},
        {0x16, Reason.WRONG_PASSWORD, "the tag refused the password"},
        {0x17, Reason.MODULE_ERROR, "the module refused the command"},
        {0xA3, Reason.MEMORY_OVERRUN, "the bank, address or count lies outside the tag's memory"},
        {0xA4, Reason.MEMORY_LOCKED, "the memory is locked"},
    });

    private static final int ANSWER = 0x01;
    private static final int NOTIFICATION = 0x02;
    private static final int ERROR = 0xFF;
    private static final int NO_TAG = 0x15;
    private static final int INVENTORY = 0x22;
    private static final int MULTI_INVENTORY = 0x27;
    private static final int READ = 0x39;
    private static final int WRITE = 0x49;
    private static final int LOCK = 0x82;
    private static final int KILL = 0x65;
    private static final int DONE = 0x00;
    private static final int ON = 0xFF;
    private static final int OFF = 0x00;
    /** Rounds asked of a continuous inventory; the session asks again when the module's rounds run out. */
    private static final int STREAM_ROUNDS = 0xFFFF;
    private static final String TTY = "/dev/ttyMSM0";
    /** The load's native result when another process holds the line (TAGWELL_FW_LINE_BUSY). */
    private static final int LOAD_LINE_BUSY_RESULT = -5;
    /** A round's notifications come back to back: this long quiet after them ends it. */
    private static final long QUIET_NANOS = 100 * MILLIS;
    /** A session's stream this long quiet has run out of rounds. */
    private static final long RUNNING_OUT_NANOS = 300 * MILLIS;

    private final reader raw;
    private final String port;
    private final int rate;

    /** The Magic module on the terminal's first tty that exists. */
    public MagicFamily() {
        this(new reader(), null, 0);
    }

    /**
     * The Magic module on any serial port: {@code path} (such as {@code /dev/ttyUSB0}) at {@code rate} bit/s
     * (9600 to 921600 where the system's termios has it), without the terminal's power control. Every method
     * behaves as on the terminal but the firmware load, which finds the terminal's boot loader on the
     * terminal's ttys. An open the line refuses says why ({@link Reason#NO_SUCH_TTY}, {@link Reason#LINE_BUSY},
     * ...).
     *
     * @param path the serial port
     * @param rate the port's rate in bit/s
     * @return the module's reader, not yet open
     * @throws IllegalArgumentException when the rate is out of range
     */
    public static MagicFamily onPort(String path, int rate) {
        if (path == null) {
            throw new NullPointerException("path");
        }
        if (rate <= 0) {
            throw new IllegalArgumentException("a rate in bit/s, not " + rate);
        }
        return new MagicFamily(new reader(), path, rate);
    }

    /** port: the serial port, or null for the terminal's own Open; rate: the port's, in bit/s. */
    private MagicFamily(reader raw, String port, int rate) {
        super(new FrameLine((into, waitMillis) -> NativeLine.nextFrame(true, into, waitMillis),
                Family.MAGIC, frame -> frame.type() == NOTIFICATION
                && (frame.command() == INVENTORY || frame.command() == MULTI_INVENTORY)));
        this.raw = raw;
        this.port = port;
        this.rate = rate;
    }

    /**
     * The underlying class, for anything this one does not offer; mind that its calls bypass this object's state.
     *
     * @return the raw class on the same line
     */
    public reader raw() {
        return raw;
    }

    @Override
    String name() {
        return "Magic module";
    }

    @Override
    int rawOpen() {
        return port != null ? NativePort.openLine(port, rate) : raw.Open(TTY);
    }

    @Override
    void rawClean() {
        raw.Clean();
    }

    @Override
    void rawClose() {
        raw.Close();
    }

    @Override
    UhfException moduleError(String what, int code) {
        return CODES.exception(what, code);
    }

    @Override
    long answerNanos() {
        return 2000 * MILLIS;
    }

    /**
     * Loads the library's firmware image into the module through its boot loader when the module's firmware
     * does not answer. Call it while the reader is closed: the line is closed afterwards. Blocks up to about
     * 20 s (a whole load at 115200 baud, or the boot loader's retries); call it off the main thread.
     *
     * <p>The result is what the library recorded of the load, never guessed from a second exchange:
     * {@link FirmwareLoad#RUNNING} when the firmware answered the probe with any bytes, {@link
     * FirmwareLoad#LOADED} only when the boot loader took the whole image, {@link FirmwareLoad#NO_IMAGE} when the
     * probe went unanswered and the library carries no image (a dead or unpowered module looks the same
     * then), {@link FirmwareLoad#LINE_BUSY} when another process holds the line.
     *
     * @return what the load found and did
     * @throws IllegalStateException when the reader is open, or the library recorded no stage of the load
     */
    public FirmwareLoad init() {
        if (isOpen()) {
            throw new IllegalStateException("init runs on a closed line: close the reader first");
        }
        int result = call(() -> raw.init(TTY));
        return loadResult(result, lastOutcome());
    }

    /** The load's result: the record's stage, or the native result where that alone is unambiguous. */
    static FirmwareLoad loadResult(int result, Outcome outcome) {
        if (outcome.kind == Outcome.LOAD) {
            switch (outcome.stage) {
                case Outcome.LOAD_FIRMWARE_ANSWERED:
                    return FirmwareLoad.RUNNING;
                case Outcome.LOAD_LOADED:
                    return FirmwareLoad.LOADED;
                case Outcome.LOAD_NO_SYNC:
                    return FirmwareLoad.NO_SYNC;
                case Outcome.LOAD_NO_START:
                    return FirmwareLoad.NO_START;
                case Outcome.LOAD_NO_IMAGE:
                    return FirmwareLoad.NO_IMAGE;
                case Outcome.LOAD_LINE_BUSY:
                    return FirmwareLoad.LINE_BUSY;
                default:
                    return FirmwareLoad.TRANSFER_FAILED;
            }
        }
        if (outcome.kind == Outcome.LINE_BUSY) {
            return FirmwareLoad.LINE_BUSY;
        }
        // 0 means both "the firmware answered" and "loaded": without the record's stage neither is claimed.
        switch (result) {
            case -1:
                return FirmwareLoad.NO_SYNC;
            case -2:
                return FirmwareLoad.NO_START;
            case -3:
                return FirmwareLoad.NO_IMAGE;
            case -4:
                return FirmwareLoad.TRANSFER_FAILED;
            case LOAD_LINE_BUSY_RESULT:
                return FirmwareLoad.LINE_BUSY;
            default:
                throw new IllegalStateException("the library recorded no load stage (init returned " + result + ")");
        }
    }

    /** The four parameter bytes of the module (F1) as {@code "p1.p2.p3.p4"}, in decimal. */
    @Override
    public String firmwareVersion() throws UhfException {
        byte[] parameters = parameters("firmwareVersion");
        return (parameters[0] & 0xFF) + "." + (parameters[1] & 0xFF) + "." + (parameters[2] & 0xFF) + "."
                + (parameters[3] & 0xFF);
    }

    /**
     * The module's four parameter bytes (F1).
     *
     * @return a new array of 4 bytes, as the module sent them
     * @throws UhfException when the module does not answer within the answer bound (2 s) or
     *     refuses; the reason says why
     */
    public byte[] parameters() throws UhfException {
        return parameters("parameters");
    }

    private byte[] parameters(String method) throws UhfException {
        requireOpen(method);
        byte[] parameters = new byte[4];
        if (call(() -> raw.GetParameter(parameters)) != RESULT_OK) {
            throw failed("GetParameter");
        }
        return parameters;
    }

    /** The transmit power in dBm, to a hundredth. */
    @Override
    public double outputPowerDbm() throws UhfException {
        requireOpen("outputPowerDbm");
        return value(call(raw::GetTransmissionPower), "GetTransmissionPower") / 100.0;
    }

    /** 0 to 30 dBm in steps of 0.01 dB. */
    @Override
    public PowerRange outputPowerRangeDbm() {
        return POWER;
    }

    /** Sets the transmit power, 0 to 30 dBm in steps of 0.01 dB; a value between steps is refused. */
    @Override
    public void setOutputPowerDbm(double dBm) throws UhfException {
        int hundredths = POWER.steps(dBm);
        requireOpen("setOutputPowerDbm");
        done(call(() -> raw.SetTransmissionPower(hundredths)), "SetTransmissionPower");
    }

    /**
     * The channel the module transmits on, 0 to 255.
     *
     * @return 0 to 255
     * @throws UhfException when the module does not answer within the answer bound (2 s) or
     *     refuses; the reason says why
     */
    public int channel() throws UhfException {
        requireOpen("channel");
        return value(call(raw::GetChannel), "GetChannel");
    }

    /**
     * Sets the channel, 0 to 255, within the region's channels.
     *
     * @param channel the channel, 0 to 255
     * @throws UhfException when the module does not answer within the answer bound (2 s) or
     *     refuses; the reason says why
     */
    public void setChannel(int channel) throws UhfException {
        if (channel < 0 || channel > 255) {
            throw new IllegalArgumentException("a channel of 0 to 255, not " + channel);
        }
        requireOpen("setChannel");
        verified(call(() -> raw.SetChannel(channel)), "SetChannel");
    }

    /**
     * Sets the frequency region.
     *
     * @param region the frequency region
     * @throws UhfException when the module does not answer within the answer bound (2 s) or
     *     refuses; the reason says why
     */
    public void setRegion(Region region) throws UhfException {
        if (region == null) {
            throw new NullPointerException("region");
        }
        requireOpen("setRegion");
        verified(call(() -> raw.SetFrequency(region.code)), "SetFrequency");
    }

    /**
     * Switches automatic frequency hopping on or off.
     *
     * @param on true to switch it on, false to switch it off
     * @throws UhfException when the module does not answer within the answer bound (2 s) or
     *     refuses; the reason says why
     */
    public void setFrequencyHopping(boolean on) throws UhfException {
        requireOpen("setFrequencyHopping");
        done(call(() -> raw.SetAutoFrequencyHopping(on ? ON : OFF)), "SetAutoFrequencyHopping");
    }

    /**
     * Switches the continuous carrier (for tests of the radio) on or off.
     *
     * @param on true to switch it on, false to switch it off
     * @throws UhfException when the module does not answer within the answer bound (2 s) or
     *     refuses; the reason says why
     */
    public void setContinuousCarrier(boolean on) throws UhfException {
        requireOpen("setContinuousCarrier");
        done(call(() -> raw.SetContinuousCarrier(on ? ON : OFF)), "SetContinuousCarrier");
    }

    /**
     * Sets the query word (0E): the Q and session parameters of the module's inventories.
     *
     * @param queryWord the query word, as the module takes it
     * @throws UhfException when the module does not answer within the answer bound (2 s) or
     *     refuses; the reason says why
     */
    public void setQuery(int queryWord) throws UhfException {
        if (queryWord < 0 || queryWord > 0xFFFF) {
            throw new IllegalArgumentException("a query word of 0 to FFFF, not " + queryWord);
        }
        requireOpen("setQuery");
        verified(call(() -> raw.SetQuery(queryWord)), "SetQuery");
    }

    /**
     * Sets the select (0C): tags whose {@code bank} holds {@code mask} from bit {@code bitPointer} on. The mask
     * is {@code mask.length * 8} bits long (at most 255 bits: 31 bytes). Whether the module applies it is
     * {@link #setSelectMode(SelectMode)}'s.
     *
     * @param bank the bank the mask is compared with
     * @param bitPointer the first bit of the bank compared, counted from its start
     * @param mask the bits the tags must hold there
     * @throws UhfException when the module does not answer within the answer bound (2 s) or
     *     refuses; the reason says why
     */
    public void select(Bank bank, int bitPointer, byte[] mask) throws UhfException {
        if (bank == null) {
            throw new NullPointerException("bank");
        }
        if (mask == null) {
            throw new NullPointerException("mask");
        }
        if (mask.length > 31 || bitPointer < 0) {
            throw new IllegalArgumentException("a mask of at most 31 bytes from a bit pointer of 0 or more");
        }
        requireOpen("select");
        verified(call(() -> raw.Select(bank.code(), bitPointer, (byte) (mask.length * 8), (byte) 0, mask.clone())),
                "Select");
    }

    /**
     * When the module applies the select.
     *
     * @param mode the mode
     * @throws UhfException when the module does not answer within the answer bound (2 s) or
     *     refuses; the reason says why
     */
    public void setSelectMode(SelectMode mode) throws UhfException {
        if (mode == null) {
            throw new NullPointerException("mode");
        }
        requireOpen("setSelectMode");
        done(call(() -> raw.SetSelect(mode.code)), "SetSelect");
    }

    @Override
    List<TagRead> round() throws UhfException {
        line.dropAnswers(frame -> frame.command() == ERROR);
        long stray = line.strayBytes();
        if (call(raw::Inventory) != RESULT_OK) {
            throw failed("Inventory");
        }
        Map<String, TagRead> tags = new LinkedHashMap<>();
        long limit = System.nanoTime() + ROUND_LIMIT_NANOS;
        // A round that keeps talking is not silence: each notification gives the next one the answer bound.
        long deadline = System.nanoTime() + answerNanos();
        while (true) {
            if (System.nanoTime() - limit >= 0) {
                throw roundTooLong("Inventory");
            }
            Frame frame = line.nextInventory(System.nanoTime());
            if (frame != null) {
                deadline = System.nanoTime() + answerNanos();
                Answer answer = Answers.decode(frame);
                if (answer instanceof InventoryTag) {
                    TagRead tag = read((InventoryTag) answer);
                    TagRead seen = tags.get(tag.epcHex());
                    tags.put(tag.epcHex(), seen == null ? tag : seen.withCount(seen.count() + 1));
                }
                continue;
            }
            // The module sends a round's notifications back to back: the line falling quiet after them ends it.
            if (!tags.isEmpty() && !line.bytesWithin(QUIET_NANOS)) {
                return new ArrayList<>(tags.values());
            }
            Frame error = line.takeAnswer(f -> f.type() == ANSWER && f.command() == ERROR);
            if (error != null) {
                int code = error.data().length == 1 ? error.data()[0] & 0xFF : -1;
                if (code == NO_TAG) {
                    return new ArrayList<>();
                }
                throw CODES.exception("Inventory", code);
            }
            if (line.isClosed() || System.nanoTime() - deadline >= 0) {
                throw lineFailure("Inventory", stray);
            }
        }
    }

    private static TagRead read(InventoryTag tag) {
        int raw = tag.rssi() & 0xFF;
        return new TagRead(tag.epc(), tag.pc(), raw, TagRead.magicDbm(raw), -1, 1, System.nanoTime());
    }

    @Override
    void startStream() throws UhfException {
        if (call(() -> raw.MultiInventory(STREAM_ROUNDS)) != RESULT_OK) {
            throw failed("MultiInventory");
        }
    }

    @Override
    void haltStream() {
        raw.StopMultiInventory();
    }

    @Override
    void runSession(InventorySession session) throws UhfException {
        long stray = line.strayBytes();
        long askedAt = System.nanoTime();
        while (!session.stopping() && !line.isClosed()) {
            Frame frame = line.nextInventory(System.nanoTime());
            if (frame != null) {
                deliver(session, frame);
            } else if (!line.bytesWithin(RUNNING_OUT_NANOS) && System.nanoTime() - askedAt > RUNNING_OUT_NANOS) {
                // The module's rounds ran out (or its field is empty): ask for more.
                askedAt = System.nanoTime();
                raw.MultiInventory(STREAM_ROUNDS);
            }
        }
        if (line.isClosed()) {
            if (line.closedUnder() || line.failed()) {
                throw lineFailure("MultiInventory", stray);
            }
            return;
        }
        // The stop's answer may sit behind notifications still queued: read them and try again, unless the
        // module is silent.
        boolean stopped = false;
        for (int attempt = 0; attempt < 3 && !stopped && !line.isClosed(); attempt++) {
            stopped = call(raw::StopMultiInventory) == RESULT_OK;
            if (!stopped) {
                if (lastOutcome().kind == Outcome.NO_ANSWER) {
                    break;
                }
                drain(session);
            }
        }
        drain(session);
        if (!stopped && !line.isClosed()) {
            throw failed("StopMultiInventory");
        }
    }

    /** Hands over the notifications that come until the line falls quiet (or for the family's time at most). */
    private void drain(InventorySession session) {
        long deadline = System.nanoTime() + answerNanos();
        while (!line.isClosed() && System.nanoTime() - deadline < 0) {
            Frame frame = line.nextInventory(System.nanoTime());
            if (frame != null) {
                deliver(session, frame);
            } else if (!line.bytesWithin(QUIET_NANOS)) {
                return;
            }
        }
    }

    private static void deliver(InventorySession session, Frame frame) {
        Answer answer = Answers.decode(frame);
        if (answer instanceof InventoryTag) {
            session.deliver(read((InventoryTag) answer));
        }
    }

    @Override
    public byte[] readMemory(TagTarget tag, Bank bank, int wordAddress, int wordCount) throws UhfException {
        checkTarget(tag, bank);
        checkWords(wordAddress, wordCount, 0xFFFF, MAX_READ_WORDS);
        byte[] epc = tag.epcBytes();
        requireOpen("readMemory");
        Answer answer = operate(READ, "ReadLable", () -> raw.ReadLable(tag.passwordBytes(), epc.length, epc.clone(),
                (byte) bank.code(), wordAddress, wordCount));
        if (!(answer instanceof TagData)) {
            throw new UhfException(Reason.BAD_ANSWER, label("ReadLable") + ": not a tag data answer");
        }
        return ((TagData) answer).data();
    }

    @Override
    public void writeMemory(TagTarget tag, Bank bank, int wordAddress, byte[] data) throws UhfException {
        checkTarget(tag, bank);
        byte[] epc = tag.epcBytes();
        checkData(data, 32 - epc.length);
        checkWords(wordAddress, data.length / 2, 0xFFFF, 16);
        requireOpen("writeMemory");
        succeeded(operate(WRITE, "WriteLable", () -> raw.WriteLable(tag.passwordBytes(), epc.length, epc.clone(),
                (byte) bank.code(), wordAddress, data.length, data.clone())), "WriteLable");
    }

    @Override
    public void lock(TagTarget tag, LockArea area, LockAction action) throws UhfException {
        checkTarget(tag, area);
        if (action == null) {
            throw new NullPointerException("action");
        }
        byte[] epc = tag.epcBytes();
        if (epc.length > 32) {
            throw new IllegalArgumentException("an EPC of at most 32 bytes for a lock");
        }
        requireOpen("lock");
        int value = lockValue(area, action);
        succeeded(operate(LOCK, "Lock", () -> raw.Lock(tag.passwordBytes(), epc.length, epc.clone(), value)), "Lock");
    }

    /**
     * The lock command's 20 bits: a mask (bits 19 to 10) saying which action bits (9 to 0) apply, two per area
     * from the kill password down to the user bank, the first of a pair locking, the second making it permanent.
     */
    static int lockValue(LockArea area, LockAction action) {
        int pair = area.lockPair();
        int bits = action.lockBits();
        return 3 << (2 * pair + 10) | bits << (2 * pair);
    }

    @Override
    public void kill(TagTarget tag, byte[] killPassword) throws UhfException {
        checkTarget(tag, killPassword);
        if (killPassword.length != 4) {
            throw new IllegalArgumentException("a kill password of 4 bytes, not " + killPassword.length);
        }
        byte[] epc = tag.epcBytes();
        requireOpen("kill");
        succeeded(operate(KILL, "Kill", () -> raw.Kill(killPassword.clone(), epc.length, epc.clone())), "Kill");
    }

    private interface Send {
        int send();
    }

    /** Sends a tag command and returns the module's answer to it; an error frame is thrown as its reason. */
    private Answer operate(int command, String what, Send send) throws UhfException {
        synchronized (exchange) {
            return operateAlone(command, what, send);
        }
    }

    private Answer operateAlone(int command, String what, Send send) throws UhfException {
        line.dropAnswers(frame -> frame.command() == command || frame.command() == ERROR);
        long stray = line.strayBytes();
        if (call(send::send) != RESULT_OK) {
            throw failed(what);
        }
        Frame frame = answer(f -> f.type() == ANSWER && (f.command() == command || f.command() == ERROR), what,
                stray);
        Answer answer = Answers.decode(frame);
        if (answer instanceof Status && ((Status) answer).isErrorFrame()) {
            throw CODES.exception(what, ((Status) answer).code());
        }
        if (answer == null) {
            throw new UhfException(Reason.BAD_ANSWER, label(what) + ": an answer of a form the module does not send");
        }
        return answer;
    }

    private static void succeeded(Answer answer, String what) throws UhfException {
        if (!(answer instanceof TagOperation)) {
            throw new UhfException(Reason.BAD_ANSWER, label(what) + ": not a tag operation answer");
        }
        int code = ((TagOperation) answer).code();
        if (code != DONE) {
            throw CODES.exception(what, code);
        }
    }

    /** A value method's answer byte: 00 for done, RESULT_FAIL (0x11) for no good answer, else the module's code. */
    private void done(int result, String what) throws UhfException {
        if (result == DONE) {
            return;
        }
        if (result == RESULT_FAIL && !answered()) {
            throw failed(what);
        }
        throw CODES.exception(what, result);
    }

    /** A status method's result: RESULT_OK when the module's answer verified. */
    private void verified(int result, String what) throws UhfException {
        if (result != RESULT_OK) {
            throw failed(what);
        }
    }
}
