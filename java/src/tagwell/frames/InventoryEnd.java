package tagwell.frames;

/**
 * The close of a reader module's inventory round: the frame after InventoryReal's (89) per-tag frames, or
 * Inventory's (80) answer. Fields that a form does not carry read as -1.
 */
public final class InventoryEnd extends Answer {
    private final int antenna;
    private final int tagCount;
    private final int readRate;
    private final long totalReads;

    InventoryEnd(Frame frame, int antenna, int tagCount, int readRate, long totalReads) {
        super(frame);
        this.antenna = antenna;
        this.tagCount = tagCount;
        this.readRate = readRate;
        this.totalReads = totalReads;
    }

    /**
     * The antenna of the round.
     *
     * @return the antenna as the module reports it
     */
    public int antenna() {
        return antenna;
    }

    /**
     * The number of tags the round found (Inventory's answer); -1 for InventoryReal.
     *
     * @return the count, or -1
     */
    public int tagCount() {
        return tagCount;
    }

    /**
     * The read rate the module reports, 0 to 0xFFFF.
     *
     * @return the rate, or -1 where the form does not carry it
     */
    public int readRate() {
        return readRate;
    }

    /**
     * The total number of tag reads the module reports, 0 to 0xFFFFFFFF.
     *
     * @return the count, or -1 where the form does not carry it
     */
    public long totalReads() {
        return totalReads;
    }

    @Override
    public String toString() {
        return "inventory end antenna " + antenna + (tagCount >= 0 ? " tags " + tagCount : "") + " rate "
                + readRate + " reads " + totalReads;
    }
}
