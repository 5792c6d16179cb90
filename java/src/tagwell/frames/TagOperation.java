package tagwell.frames;

/**
 * The outcome of a write, lock or kill on one tag: a reader module's WriteTag (82), LockTag (83) or
 * KillTag (84) answer, or a Magic module's WriteLable (49), Lock (82) or Kill (65) answer. Fields that a
 * form does not carry read as -1.
 */
public final class TagOperation extends Answer {
    private final int pc;
    private final byte[] epc;
    private final int code;
    private final int crc;
    private final int antenna;
    private final int operationCount;
    private final int tagCount;

    TagOperation(Frame frame, int pc, byte[] epc, int code, int crc, int antenna, int operationCount,
            int tagCount) {
        super(frame);
        this.pc = pc;
        this.epc = epc;
        this.code = code;
        this.crc = crc;
        this.antenna = antenna;
        this.operationCount = operationCount;
        this.tagCount = tagCount;
    }

    /**
     * The protocol control word of the tag, 0 to 0xFFFF.
     *
     * @return the PC word
     */
    public int pc() {
        return pc;
    }

    /**
     * A copy of the tag's EPC.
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
     * The module's outcome byte: reader modules give 10 for success, Magic modules 00.
     *
     * @return the byte as the module sent it, 0 to 255
     */
    public int code() {
        return code;
    }

    /**
     * Whether the module reports the operation done.
     *
     * @return true when the outcome byte is the family's success code
     */
    public boolean succeeded() {
        return code == (family() == Family.READER ? Status.READER_SUCCESS : Status.MAGIC_SUCCESS);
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
     * The antenna used (reader modules); -1 for Magic modules.
     *
     * @return the antenna as the module reports it, or -1
     */
    public int antenna() {
        return antenna;
    }

    /**
     * How often the module performed the operation (reader modules); -1 for Magic modules.
     *
     * @return the count, or -1
     */
    public int operationCount() {
        return operationCount;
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
        return String.format("command %02X on %s: %s (%02X)", command(), epcHex(),
                succeeded() ? "done" : "failed", code);
    }
}
