package tagwell.frames;

/**
 * Tag memory read: a reader module's ReadTag (81) answer or a Magic module's ReadLable (39) answer. Fields
 * that a form does not carry read as -1.
 */
public final class TagData extends Answer {
    private final int pc;
    private final byte[] epc;
    private final byte[] data;
    private final int crc;
    private final int antenna;
    private final int readCount;
    private final int tagCount;

    TagData(Frame frame, int pc, byte[] epc, byte[] data, int crc, int antenna, int readCount, int tagCount) {
        super(frame);
        this.pc = pc;
        this.epc = epc;
        this.data = data;
        this.crc = crc;
        this.antenna = antenna;
        this.readCount = readCount;
        this.tagCount = tagCount;
    }

    /**
     * The protocol control word of the tag read, 0 to 0xFFFF.
     *
     * @return the PC word
     */
    public int pc() {
        return pc;
    }

    /**
     * A copy of the EPC of the tag read.
     *
     * @return a new array
     */
    public byte[] epc() {
        return epc.clone();
    }

    /**
     * The EPC as upper-case hex digits.
     *
     * @return two digits a byte
     */
    public String epcHex() {
        return Hex.of(epc);
    }

    /**
     * A copy of the memory bytes read.
     *
     * @return a new array, two bytes a word read
     */
    public byte[] data() {
        return data.clone();
    }

    /**
     * The memory bytes read as upper-case hex digits.
     *
     * @return two digits a byte
     */
    public String dataHex() {
        return Hex.of(data);
    }

    /**
     * The EPC's CRC word (reader modules); -1 for Magic modules.
     *
     * @return the CRC, 0 to 0xFFFF, or -1
     */
    public int crc() {
        return crc;
    }

    /**
     * The antenna that read the tag (reader modules); -1 for Magic modules.
     *
     * @return the antenna as the module reports it, or -1
     */
    public int antenna() {
        return antenna;
    }

    /**
     * How often the module read the tag (reader modules); -1 for Magic modules.
     *
     * @return the count, or -1
     */
    public int readCount() {
        return readCount;
    }

    /**
     * The number of tags that answered (reader modules); -1 for Magic modules.
     *
     * @return the count, or -1
     */
    public int tagCount() {
        return tagCount;
    }

    @Override
    public String toString() {
        return "data of " + epcHex() + ": " + dataHex();
    }
}
