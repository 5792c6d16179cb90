package tagwell.uhf;

import android.hardware.uhf.reader;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import tagwell.frames.Answer;
import tagwell.frames.Answers;
import tagwell.frames.Family;
import tagwell.frames.Frame;
import tagwell.frames.InventoryEnd;
import tagwell.frames.InventoryTag;
import tagwell.frames.Status;
import tagwell.frames.TagData;
import tagwell.frames.TagOperation;

/**
 * A module of reader frames (header A0), through {@link android.hardware.uhf.reader}.
 *
 * <p>Units and ranges: output power in whole dBm, 0 to 33 (a fraction is refused); word addresses 0 to 255;
 * reads of 1 to {@value #MAX_READ_WORDS} words; writes of up to 38 bytes. A tag operation on a
 * {@link TagTarget} with an EPC sets the module's access EPC match for that operation and cancels it after.
 * The firmware version reads {@code "major.minor"}.
 *
 * <p>An inventory session runs real-time inventory rounds (command 89) one after another; {@link
 * InventorySession#stop()} lets the round in progress end. A tag operation beside a running session waits
 * for the round in progress to end at most: the session starts no round while the operation's exchanges run,
 * and no tag of the session is lost to them. {@link #inventory()} runs one such round and counts
 * each tag's reads in it. The module's buffered round (80, {@link android.hardware.uhf.reader#Inventory}) says
 * nothing until its end, and its method gives up after about 400 ms of silence: a field that takes the module
 * longer (a few hundred tags) needs the real-time round.
 */
public final class ReaderFamily extends ModuleBase {
    /** The terminal's tty of the module. */
    public static final String DEFAULT_TTY = "/dev/ttyMSM0";
    /** The address every reader module answers to. */
    public static final int BROADCAST_ADDRESS = 0xFF;
    /** The most words {@link #readMemory} reads at once. */
    public static final int MAX_READ_WORDS = 100;
    /** The output powers: 0 to 33 dBm in whole dB. */
    private static final PowerRange POWER = new PowerRange(0, 33, 1);

    /** When the module beeps (command 7A). */
    public enum BeepMode {
        /** Never. */
        QUIET(0),
        /** Once after each inventory round. */
        PER_ROUND(1),
        /** For each tag read. */
        PER_TAG(2);

        private final int code;

        BeepMode(int code) {
            this.code = code;
        }

        /**
         * The mode's code in the module's command.
         *
         * @return the code, 0 to 2
         */
        public int code() {
            return code;
        }
    }

    /** The module's standard frequency regions; {@link #USER_DEFINED} is a plan set by frequency. */
    public enum Region {
        /** The FCC's region (North America). */
        FCC(1),
        /** ETSI's region (Europe). */
        ETSI(2),
        /** China's region. */
        CHN(3),
        /** A frequency range of the user's own. */
        USER_DEFINED(4);

        private final int code;

        Region(int code) {
            this.code = code;
        }

        /**
         * The region's code in the module's commands.
         *
         * @return 1 to 4
         */
        public int code() {
            return code;
        }

        static Region of(int code) {
            for (Region region : values()) {
                if (region.code == code) {
                    return region;
                }
            }
            return null;
        }
    }

    /** The module's RF link profiles (codes D0 to D3). */
    public enum RfProfile {
        /** Profile 0 (D0). */
        PROFILE_0(0xD0),
        /** Profile 1 (D1). */
        PROFILE_1(0xD1),
        /** Profile 2 (D2). */
        PROFILE_2(0xD2),
        /** Profile 3 (D3). */
        PROFILE_3(0xD3);

        private final int code;

        RfProfile(int code) {
            this.code = code;
        }

        /**
         * The profile's code in the module's commands.
         *
         * @return 0xD0 to 0xD3
         */
        public int code() {
            return code;
        }
    }

    /** The module's status codes and the reasons they are reported with. */
    private static final CodeTable CODES = new CodeTable(new Object[][] {
        {0x11, Reason.MODULE_ERROR, "the command failed"},
        {0x31, Reason.MODULE_ERROR, "no antenna is connected"},
        {0x36, Reason.NO_TAG, "no tag answered"},
        {0x38, Reason.NO_TAG, "the inventory buffer is empty"},
        {0x39, Reason.WRONG_PASSWORD, "the tag refused the password"},
        {0x3A, Reason.MEMORY_OVERRUN, "the bank, address or count lies outside the tag's memory"},
        {0x3B, Reason.MEMORY_LOCKED, "the memory is locked"},
        {0x41, Reason.MODULE_ERROR, "the module refused a parameter"},
        {0x42, Reason.MODULE_ERROR, "the module does not know the command"},
        {0x43, Reason.MODULE_ERROR, "the module saw a bad checksum"},
    });

    private static final int NO_TAG = 0x36;
    private static final int INVENTORY_REAL = 0x89;
    private static final int READ_TAG = 0x81;
    private static final int WRITE_TAG = 0x82;
    private static final int LOCK_TAG = 0x83;
    private static final int KILL_TAG = 0x84;
    private static final int LOCK_UNSET = 0x3C;

    private final reader raw = new reader();
    private final String tty;
    private final int address;
    private final int rate;

    /** The module at the broadcast address on {@link #DEFAULT_TTY}. */
    public ReaderFamily() {
        this(DEFAULT_TTY, BROADCAST_ADDRESS);
    }

    /**
     * The module at {@code address} (0 to 255) on {@code tty}.
     *
     * @throws IllegalArgumentException when the address is out of range
     * @param tty the module's tty, for example {@code /dev/ttyMSM0}
     * @param address the module's address, 0 to 255 ({@link #BROADCAST_ADDRESS} for any)
     */
    public ReaderFamily(String tty, int address) {
        this(tty, address, 0);
    }

    /**
     * The module at {@code address} (0 to 255) on any serial port: {@code path} (such as {@code /dev/ttyUSB0})
     * at {@code rate} bit/s (9600 to 921600 where the system's termios has it), without the terminal's power
     * control. Every method behaves as on the terminal; a module on its own supply has no line C and no reset
     * through the power device. An open the line refuses says why ({@link Reason#NO_SUCH_TTY},
     * {@link Reason#LINE_BUSY}, ...).
     *
     * @param path the serial port
     * @param rate the port's rate in bit/s
     * @param address the module's address, 0 to 255 ({@link #BROADCAST_ADDRESS} for any)
     * @return the module's reader, not yet open
     * @throws IllegalArgumentException when the address or the rate is out of range
     */
    public static ReaderFamily onPort(String path, int rate, int address) {
        if (rate <= 0) {
            throw new IllegalArgumentException("a rate in bit/s, not " + rate);
        }
        return new ReaderFamily(path, address, rate);
    }

    /** rate: the port's rate in bit/s, or 0 for the terminal's own Open. */
    private ReaderFamily(String tty, int address, int rate) {
        super(new FrameLine((into, waitMillis) -> NativeLine.nextFrame(false, into, waitMillis),
                Family.READER, frame -> frame.command() == INVENTORY_REAL));
        if (tty == null) {
            throw new NullPointerException("tty");
        }
        if (address < 0 || address > 255) {
            throw new IllegalArgumentException("a reader address of 0 to 255, not " + address);
        }
        this.tty = tty;
        this.address = address;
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

    /**
     * The reader address every command goes to.
     *
     * @return 0 to 255; {@link #BROADCAST_ADDRESS} reaches any module
     */
    public int address() {
        return address;
    }

    @Override
    String name() {
        return "reader module";
    }

    @Override
    int rawOpen() {
        return rate > 0 ? NativePort.openLine(tty, rate) : raw.Open(tty);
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
        return 1000 * MILLIS;
    }

    /** The firmware version, {@code "major.minor"}. */
    @Override
    public String firmwareVersion() throws UhfException {
        requireOpen("firmwareVersion");
        byte[] version = new byte[2];
        if (call(() -> raw.GetFirmwareVersion(address, version)) != RESULT_OK) {
            throw failed("GetFirmwareVersion");
        }
        return (version[0] & 0xFF) + "." + (version[1] & 0xFF);
    }

    /** The output power in whole dBm. */
    @Override
    public double outputPowerDbm() throws UhfException {
        requireOpen("outputPowerDbm");
        return value(call(() -> raw.GetOutputPower(address)), "GetOutputPower");
    }

    /** 0 to 33 dBm in whole dB. */
    @Override
    public PowerRange outputPowerRangeDbm() {
        return POWER;
    }

    /** Sets the output power, 0 to 33 dBm in whole dB; a value between steps is refused. */
    @Override
    public void setOutputPowerDbm(double dBm) throws UhfException {
        int steps = POWER.steps(dBm);
        requireOpen("setOutputPowerDbm");
        status(call(() -> raw.SetOutputPower(address, steps)), "SetOutputPower");
    }

    /**
     * The work antenna, 0 to 3.
     *
     * @return 0 to 3
     * @throws UhfException when the module does not answer within the answer bound (1 s) or
     *     refuses; the reason says why
     */
    public int workAntenna() throws UhfException {
        requireOpen("workAntenna");
        return value(call(() -> raw.GetWorkAntenna(address)), "GetWorkAntenna");
    }

    /**
     * Sets the work antenna, 0 to 3.
     *
     * @param antenna the antenna, 0 to 3
     * @throws UhfException when the module does not answer within the answer bound (1 s) or
     *     refuses; the reason says why
     */
    public void setWorkAntenna(int antenna) throws UhfException {
        if (antenna < 0 || antenna > 3) {
            throw new IllegalArgumentException("an antenna of 0 to 3, not " + antenna);
        }
        requireOpen("setWorkAntenna");
        status(call(() -> raw.SetWorkAntenna(address, antenna)), "SetWorkAntenna");
    }

    /**
     * The RF link profile.
     *
     * @return one of the four profiles
     * @throws UhfException when the module does not answer within the answer bound (1 s) or
     *     refuses; the reason says why
     */
    public RfProfile rfProfile() throws UhfException {
        requireOpen("rfProfile");
        int code = value(call(() -> raw.GetRfProfile(address)), "GetRfProfile");
        for (RfProfile profile : RfProfile.values()) {
            if (profile.code == code) {
                return profile;
            }
        }
        throw new UhfException(Reason.BAD_ANSWER, code, label("GetRfProfile") + ": not a profile the module has");
    }

    /**
     * Sets the RF link profile.
     *
     * @param profile the RF link profile
     * @throws UhfException when the module does not answer within the answer bound (1 s) or
     *     refuses; the reason says why
     */
    public void setRfProfile(RfProfile profile) throws UhfException {
        if (profile == null) {
            throw new NullPointerException("profile");
        }
        requireOpen("setRfProfile");
        status(call(() -> raw.SetRfProfile(address, profile.code)), "SetRfProfile");
    }

    /**
     * The frequency region: a standard one, or {@link Region#USER_DEFINED} for a plan set by frequency.
     *
     * @return the region, never null
     * @throws UhfException when the module does not answer within the answer bound (1 s) or
     *     refuses; the reason says why
     */
    public Region frequencyRegion() throws UhfException {
        requireOpen("frequencyRegion");
        byte[] region = new byte[6];
        int copied = call(() -> raw.GetFrequencyRegion(address, region));
        if (copied != 3 && copied != 6) {
            throw failed("GetFrequencyRegion");
        }
        Region found = Region.of(region[0] & 0xFF);
        if (found == null) {
            throw new UhfException(Reason.BAD_ANSWER, region[0] & 0xFF, label("GetFrequencyRegion") + ": not a region code");
        }
        return found;
    }

    /**
     * Sets a standard region and its first and last channel (0 to 59, first not above last).
     *
     * @throws IllegalArgumentException for {@link Region#USER_DEFINED} or channels out of range
     * @param region the frequency region
     * @param firstChannel the first channel of the region's range
     * @param lastChannel the last channel of the region's range
     * @throws UhfException when the module does not answer within the answer bound (1 s) or
     *     refuses; the reason says why
     */
    public void setFrequencyRegion(Region region, int firstChannel, int lastChannel) throws UhfException {
        if (region == null) {
            throw new NullPointerException("region");
        }
        if (region == Region.USER_DEFINED || firstChannel < 0 || lastChannel > 59 || firstChannel > lastChannel) {
            throw new IllegalArgumentException(
                    "a standard region with channels 0 to 59, first not above last: " + region + " "
                            + firstChannel + " to " + lastChannel);
        }
        requireOpen("setFrequencyRegion");
        status(call(() -> raw.SetFrequencyRegion(address, region.code, (byte) firstChannel, (byte) lastChannel)),
                "SetFrequencyRegion");
    }

    /**
     * Sets when the module beeps.
     *
     * @param mode the mode
     * @throws UhfException when the module does not answer within the answer bound (1 s) or
     *     refuses; the reason says why
     */
    public void setBeepMode(BeepMode mode) throws UhfException {
        if (mode == null) {
            throw new NullPointerException("mode");
        }
        requireOpen("setBeepMode");
        status(call(() -> raw.SetBeepMode(address, mode.code())), "SetBeepMode");
    }

    /**
     * The module's temperature in degrees Celsius.
     *
     * @return whole degrees, below 0 when the module says so
     * @throws UhfException when the module does not answer within the answer bound (1 s) or
     *     refuses; the reason says why
     */
    public int temperatureCelsius() throws UhfException {
        requireOpen("temperatureCelsius");
        byte[] reading = new byte[2];
        if (call(() -> raw.GetReaderTemperature(address, reading)) != RESULT_OK) {
            throw failed("GetReaderTemperature");
        }
        int degrees = reading[1] & 0xFF;
        return reading[0] == 0 ? -degrees : degrees;
    }

    /**
     * The module's 12-byte identifier.
     *
     * @return a new array of 12 bytes
     * @throws UhfException when the module does not answer within the answer bound (1 s) or
     *     refuses; the reason says why
     */
    public byte[] readerIdentifier() throws UhfException {
        requireOpen("readerIdentifier");
        byte[] identifier = new byte[12];
        if (call(() -> raw.GetReaderIdentifier(address, identifier)) != RESULT_OK) {
            throw failed("GetReaderIdentifier");
        }
        return identifier;
    }

    @Override
    List<TagRead> round() throws UhfException {
        long stray = line.strayBytes();
        if (call(() -> raw.InventoryReal(address, 1)) != RESULT_OK) {
            throw failed("InventoryReal");
        }
        Map<String, TagRead> tags = new LinkedHashMap<>();
        long reads = 0;
        long limit = System.nanoTime() + ROUND_LIMIT_NANOS;
        while (true) {
            // The round's tags come as the module reads them: silence as long as an answer may take ends it,
            // and a round that keeps talking ends at the limit.
            long now = System.nanoTime();
            if (now - limit >= 0) {
                throw roundTooLong("InventoryReal");
            }
            long silence = now + answerNanos();
            Frame frame = line.nextInventory(silence - limit < 0 ? silence : limit);
            if (frame == null) {
                if (!line.isClosed() && System.nanoTime() - limit >= 0) {
                    throw roundTooLong("InventoryReal");
                }
                throw lineFailure("InventoryReal", stray);
            }
            Answer answer = Answers.decode(frame);
            if (answer instanceof InventoryTag) {
                TagRead tag = read((InventoryTag) answer, 1);
                TagRead seen = tags.get(tag.epcHex());
                tags.put(tag.epcHex(), seen == null ? tag : seen.withCount(seen.count() + 1));
                reads++;
            } else if (answer instanceof InventoryEnd) {
                // A tag frame that failed its checksum leaves the reads short: the round came garbled.
                if (((InventoryEnd) answer).totalReads() > reads && line.strayBytes() > stray) {
                    throw new UhfException(Reason.BAD_ANSWER,
                            label("InventoryReal") + ": tag answers came broken, only " + reads + " whole");
                }
                return new ArrayList<>(tags.values());
            } else if (answer instanceof Status) {
                int code = ((Status) answer).code();
                if (code == NO_TAG) {
                    return new ArrayList<>();
                }
                throw CODES.exception("InventoryReal", code);
            }
        }
    }

    private static TagRead read(InventoryTag tag, int count) {
        return new TagRead(tag.epc(), tag.pc(), tag.rssi(), TagRead.readerDbm(tag.rssi()), tag.antenna(), count,
                System.nanoTime());
    }

    @Override
    void startStream() throws UhfException {
        if (call(() -> raw.InventoryReal(address, 1)) != RESULT_OK) {
            throw failed("InventoryReal");
        }
    }

    @Override
    void haltStream() {
        // Each round ends by itself: there is no stream to stop.
    }

    @Override
    void runSession(InventorySession session) throws UhfException {
        int silentRounds = 0;
        long stray = line.strayBytes();
        while (true) {
            boolean ended = false;
            boolean heard = false;
            long deadline = System.nanoTime() + answerNanos();
            while (!ended && !line.isClosed()) {
                Frame frame = line.nextInventory(deadline);
                if (frame == null) {
                    break;
                }
                heard = true;
                Answer answer = Answers.decode(frame);
                if (answer instanceof InventoryTag) {
                    session.deliver(read((InventoryTag) answer, 1));
                } else {
                    // The round's summary, or a status in its place, ends the round.
                    ended = answer instanceof InventoryEnd || answer instanceof Status;
                }
            }
            silentRounds = heard ? 0 : silentRounds + 1;
            if (session.stopping()) {
                return;
            }
            if (line.isClosed()) {
                throw lineFailure("InventoryReal", stray);
            }
            if (silentRounds == 3) {
                throw lineFailure("InventoryReal: three rounds without an answer", stray);
            }
            // The round has ended and the line is quiet: a tag operation waiting for the line goes first, its
            // exchanges kept apart from the next round's stream.
            synchronized (exchange) {
                if (session.stopping()) {
                    return;
                }
                stray = line.strayBytes();
                if (call(() -> raw.InventoryReal(address, 1)) != RESULT_OK) {
                    throw failed("InventoryReal");
                }
            }
        }
    }

    @Override
    public byte[] readMemory(TagTarget tag, Bank bank, int wordAddress, int wordCount) throws UhfException {
        checkTarget(tag, bank);
        checkWords(wordAddress, wordCount, 255, MAX_READ_WORDS);
        requireOpen("readMemory");
        synchronized (exchange) {
            return read(tag, bank, wordAddress, wordCount);
        }
    }

    private byte[] read(TagTarget tag, Bank bank, int wordAddress, int wordCount) throws UhfException {
        matching(tag);
        try {
            line.dropAnswers(frame -> frame.command() == READ_TAG);
            // ReadTag's native method discards what the library holds: a session's frames not yet taken
            // go to it first.
            line.takeHeld();
            long stray = line.strayBytes();
            if (call(() -> raw.ReadTag(address, bank.code(), (byte) wordAddress, (byte) wordCount,
                    tag.passwordBytes())) != RESULT_OK) {
                throw failed("ReadTag");
            }
            while (true) {
                Answer answer = Answers.decode(answer(frame -> frame.command() == READ_TAG, "ReadTag", stray));
                if (answer instanceof Status) {
                    throw CODES.exception("ReadTag", ((Status) answer).code());
                }
                if (!(answer instanceof TagData)) {
                    throw new UhfException(Reason.BAD_ANSWER, label("ReadTag") + ": not a tag data answer");
                }
                TagData data = (TagData) answer;
                if (!tag.hasEpc() || tag.epcHex().equals(data.epcHex())) {
                    return data.data();
                }
            }
        } finally {
            cancelMatch();
        }
    }

    @Override
    public void writeMemory(TagTarget tag, Bank bank, int wordAddress, byte[] data) throws UhfException {
        checkTarget(tag, bank);
        checkData(data, 38);
        checkWords(wordAddress, data.length / 2, 255, 19);
        requireOpen("writeMemory");
        operate(tag, WRITE_TAG, "WriteTag", () -> raw.WriteTag(address, tag.passwordBytes(), (byte) bank.code(),
                (byte) wordAddress, (byte) (data.length / 2), data.clone()));
    }

    @Override
    public void lock(TagTarget tag, LockArea area, LockAction action) throws UhfException {
        checkTarget(tag, area);
        if (action == null) {
            throw new NullPointerException("action");
        }
        requireOpen("lock");
        operate(tag, LOCK_TAG, "LockTag", () -> raw.LockTag(address, tag.passwordBytes(), (byte) area.lockCode(),
                (byte) action.lockCode()));
    }

    @Override
    public void kill(TagTarget tag, byte[] killPassword) throws UhfException {
        checkTarget(tag, killPassword);
        if (killPassword.length != 4) {
            throw new IllegalArgumentException("a kill password of 4 bytes, not " + killPassword.length);
        }
        requireOpen("kill");
        operate(tag, KILL_TAG, "KillTag", () -> raw.KillTag(address, killPassword.clone()));
    }

    private interface Send {
        int send();
    }

    /** A write, lock or kill: sent with the tag matched, judged by the module's answer for that tag. */
    private void operate(TagTarget tag, int command, String what, Send send) throws UhfException {
        synchronized (exchange) {
            operateMatched(tag, command, what, send);
        }
    }

    private void operateMatched(TagTarget tag, int command, String what, Send send) throws UhfException {
        matching(tag);
        try {
            line.dropAnswers(frame -> frame.command() == command);
            long stray = line.strayBytes();
            if (call(send::send) != RESULT_OK) {
                throw failed(what);
            }
            while (true) {
                Answer answer = Answers.decode(answer(frame -> frame.command() == command, what, stray));
                if (answer instanceof Status) {
                    throw CODES.exception(what, ((Status) answer).code());
                }
                if (!(answer instanceof TagOperation)) {
                    throw new UhfException(Reason.BAD_ANSWER, label(what) + ": not a tag operation answer");
                }
                TagOperation outcome = (TagOperation) answer;
                if (!tag.hasEpc() || tag.epcHex().equals(outcome.epcHex())) {
                    if (!outcome.succeeded()) {
                        throw CODES.exception(what, outcome.code());
                    }
                    return;
                }
            }
        } finally {
            cancelMatch();
        }
    }

    private void matching(TagTarget tag) throws UhfException {
        if (tag.hasEpc()) {
            byte[] epc = tag.epcBytes();
            status(call(() -> raw.SetAccessEpcMatch(address, 0, (byte) epc.length, epc.clone())), "SetAccessEpcMatch");
        } else {
            cancelMatch();
        }
    }

    /** Cancels the access EPC match (mode 1); a failure shows in the operation's own answer or the next call. */
    private void cancelMatch() {
        if (isOpen()) {
            raw.SetAccessEpcMatch(address, 1, (byte) 0, new byte[1]);
        }
    }

    /** A setting's status byte: 0x10 for done, RESULT_FAIL (0x11) for no good answer, else the module's code. */
    private void status(int result, String what) throws UhfException {
        if (result == RESULT_OK) {
            return;
        }
        if (result == RESULT_FAIL && !answered()) {
            throw failed(what);
        }
        // The module's own status, 0x11 ("the command failed") among them.
        throw CODES.exception(what, result);
    }
}
