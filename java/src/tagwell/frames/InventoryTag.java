package tagwell.frames;

/**
 * One tag seen by an inventory: a reader module's InventoryReal (89) per-tag frame or inventory buffer
 * (90, 91) frame, or a Magic module's inventory notification (22, 27). Fields that a form does not carry
 * read as -1.
 */
public final class InventoryTag extends Answer {
    private final int pc;
    private final byte[] epc;
    private final int rssi;
    private final int frequencyAntenna;
    private final int antenna;
    private final int crc;
    private final int readCount;
    private final int bufferTagCount;

    InventoryTag(Frame frame, int pc, byte[] epc, int rssi, int frequencyAntenna, int antenna, int crc,
            int readCount, int bufferTagCount) {
        super(frame);
        this.pc = pc;
        this.epc = epc;
        this.rssi = rssi;
        this.frequencyAntenna = frequencyAntenna;
        this.antenna = antenna;
        this.crc = crc;
        this.readCount = readCount;
        this.bufferTagCount = bufferTagCount;
    }

    /**
     * The tag's protocol control word, 0 to 0xFFFF.
     *
     * @return the PC word
     */
    public int pc() {
        return pc;
    }

    /**
     * A copy of the tag's EPC.
     *
     * @return a new array; the EPC's length follows from the PC
     */
    public byte[] epc() {
        return epc.clone();
    }

    /**
     * The EPC as upper-case hex digits, for example {@code "E20034120000000000000001"}.
     *
     * @return two digits a byte
     */
    public String epcHex() {
        return Hex.of(epc);
    }

    /**
     * The signal strength: for a Magic module a signed value in dBm (for example -60); for a reader module
     * the RSSI byte as the module gives it, 0 to 255.
     *
     * @return dBm (Magic) or the raw byte (reader)
     */
    public int rssi() {
        return rssi;
    }

    /**
     * The reader module's frequency-and-antenna byte as given, 0 to 255; -1 for Magic modules.
     *
     * @return the byte, or -1
     */
    public int frequencyAntenna() {
        return frequencyAntenna;
    }

    /**
     * The antenna, the low two bits of the frequency-and-antenna byte; -1 for Magic modules.
     *
     * @return 0 to 3, or -1
     */
    public int antenna() {
        return antenna;
    }

    /**
     * The EPC's CRC word, -1 where the form does not carry it (InventoryReal frames).
     *
     * @return the CRC, 0 to 0xFFFF, or -1
     */
    public int crc() {
        return crc;
    }

    /**
     * How often the module read the tag (inventory buffer frames); -1 where the form does not carry it.
     *
     * @return the count, or -1
     */
    public int readCount() {
        return readCount;
    }

    /**
     * The number of tags in the module's inventory buffer (inventory buffer frames); -1 otherwise.
     *
     * @return the count, or -1
     */
    public int bufferTagCount() {
        return bufferTagCount;
    }

    @Override
    public String toString() {
        return "tag " + epcHex() + " pc " + String.format("%04X", pc) + " rssi " + rssi
                + (readCount >= 0 ? " reads " + readCount : "");
    }
}
