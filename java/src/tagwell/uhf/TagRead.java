package tagwell.uhf;

import tagwell.frames.Hex;

/**
 * A tag seen by an inventory: its EPC and PC, the signal strength, the antenna, how often it was read, and
 * when. Immutable.
 *
 * <h2>Signal strength</h2>
 * {@link #rssiRaw()} is the module's RSSI byte, 0 to 255, as it came; {@link #rssiDbm()} is that byte in dBm:
 * <ul>
 * <li>Magic family: the byte is the strength in dBm as a signed byte: C8 is -56 dBm, D0 is -48 dBm.</li>
 * <li>Reader family: a byte of 80 to FF is a signed dBm value in the same way (D0 is -48 dBm); a byte of 00
 * to 7F is the module's index scale, where dBm is the byte less 129 (50 is -49 dBm, the scale's usual range
 * 1F to 62 being -98 to -31 dBm).</li>
 * </ul>
 */
public final class TagRead {
    private final byte[] epc;
    private final int pc;
    private final int rssiRaw;
    private final double rssiDbm;
    private final int antenna;
    private final int count;
    private final long nanoTime;

    TagRead(byte[] epc, int pc, int rssiRaw, double rssiDbm, int antenna, int count, long nanoTime) {
        this.epc = epc;
        this.pc = pc;
        this.rssiRaw = rssiRaw;
        this.rssiDbm = rssiDbm;
        this.antenna = antenna;
        this.count = count;
        this.nanoTime = nanoTime;
    }

    /** The reader family's RSSI byte in dBm (see the class's description). */
    static double readerDbm(int raw) {
        return raw >= 0x80 ? raw - 256 : raw - 129;
    }

    /** The Magic family's RSSI byte in dBm: a signed byte. */
    static double magicDbm(int raw) {
        return (byte) raw;
    }

    TagRead withCount(int newCount) {
        return new TagRead(epc, pc, rssiRaw, rssiDbm, antenna, newCount, nanoTime);
    }

    /**
     * A copy of the EPC.
     *
     * @return a new array, 2 bytes a word of EPC
     */
    public byte[] epc() {
        return epc.clone();
    }

    /**
     * The EPC in upper-case hexadecimal without spaces, for example {@code "E28068940000501234567890"}.
     *
     * @return two digits a byte
     */
    public String epcHex() {
        return Hex.of(epc);
    }

    /**
     * The tag's PC word, 0 to 0xFFFF (its top five bits give the EPC's length in words).
     *
     * @return 0 to 0xFFFF
     */
    public int pc() {
        return pc;
    }

    /**
     * The signal strength in dBm (see the class's description for each family's rule).
     *
     * @return dBm, by the family's rule
     */
    public double rssiDbm() {
        return rssiDbm;
    }

    /**
     * The module's RSSI byte as it came, 0 to 255.
     *
     * @return 0 to 255
     */
    public int rssiRaw() {
        return rssiRaw;
    }

    /**
     * The antenna that read the tag, 0 to 3; -1 when the module does not say (Magic family).
     *
     * @return 0 to 3, or -1
     */
    public int antenna() {
        return antenna;
    }

    /**
     * How often the module read the tag: in {@link UhfReader#inventory()} the round's reads, in a session 1.
     *
     * @return at least 1
     */
    public int count() {
        return count;
    }

    /**
     * {@link System#nanoTime()} when the tag's answer was taken from the line (the first, for a count above 1).
     *
     * @return a {@link System#nanoTime()} value
     */
    public long nanoTime() {
        return nanoTime;
    }

    @Override
    public String toString() {
        return String.format("%s pc %04X rssi %.0f dBm%s x%d", epcHex(), pc, rssiDbm,
                antenna >= 0 ? " ant " + antenna : "", count);
    }
}
