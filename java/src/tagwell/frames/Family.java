package tagwell.frames;

/** The two families of reader module, told apart by the first byte of their frames. */
public enum Family {
    /** Frames {@code A0 len addr cmd data... cs}: the bytes after the length byte count {@code len}, and all bytes sum to 0 modulo 256. */
    READER(0xA0),
    /** Frames {@code BB type cmd PL(2) params... cs 7E}: {@code cs} is the sum modulo 256 of type to the last parameter. */
    MAGIC(0xBB);

    private final int header;

    Family(int header) {
        this.header = header;
    }

    /**
     * The header byte that starts every frame of the family, 0xA0 or 0xBB.
     *
     * @return 0xA0 for reader frames, 0xBB for Magic frames
     */
    public int header() {
        return header;
    }
}
