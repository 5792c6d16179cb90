package tagwell.uhf;

import java.util.Arrays;
import tagwell.frames.Hex;

/**
 * The tag a tag operation ({@link UhfReader#readMemory readMemory}, {@code writeMemory}, {@code lock},
 * {@code kill}) is for: its EPC, and the access password the operation gives (four zero bytes unless
 * {@link #withPassword(byte[])} says otherwise). Immutable.
 *
 * <pre>{@code
 * TagTarget tag = TagTarget.ofHex("E280 6894 0000 5012 3456 789A").withPassword(new byte[] {1, 2, 3, 4});
 * }</pre>
 */
public final class TagTarget {
    /** The longest EPC a target may name, in bytes (the frame room of the Magic tag commands). */
    public static final int MAX_EPC_BYTES = 32;

    private static final byte[] NO_PASSWORD = new byte[4];
    private static final TagTarget ANY = new TagTarget(new byte[0], NO_PASSWORD);

    private final byte[] epc;
    private final byte[] password;

    private TagTarget(byte[] epc, byte[] password) {
        this.epc = epc;
        this.password = password;
    }

    /**
     * The tag with this EPC (1 to {@link #MAX_EPC_BYTES} bytes, copied).
     *
     * @throws IllegalArgumentException when the EPC is empty or too long
     * @param epc the epc
     * @return the target, with no password (zeros)
     */
    public static TagTarget of(byte[] epc) {
        if (epc == null) {
            throw new NullPointerException("epc");
        }
        if (epc.length == 0 || epc.length > MAX_EPC_BYTES) {
            throw new IllegalArgumentException("an EPC of 1 to " + MAX_EPC_BYTES + " bytes, not " + epc.length);
        }
        return new TagTarget(epc.clone(), NO_PASSWORD);
    }

    /**
     * The tag with this EPC in hexadecimal, spaces allowed ({@code "E280 6894 ..."}); see {@link #of(byte[])}.
     *
     * @param epc the epc
     * @return the target, with no password (zeros)
     */
    public static TagTarget ofHex(String epc) {
        if (epc == null) {
            throw new NullPointerException("epc");
        }
        return of(Hex.parse(epc));
    }

    /**
     * Whichever tag answers first: the module picks one (the Magic family's select still applies).
     *
     * @return the target without an EPC
     */
    public static TagTarget any() {
        return ANY;
    }

    /**
     * The same tag with this access password (exactly 4 bytes, copied); for {@link UhfReader#kill} give the
     * kill password there.
     *
     * @param accessPassword the password, 4 bytes
     * @return a new target; this one is left as it is
     */
    public TagTarget withPassword(byte[] accessPassword) {
        if (accessPassword == null) {
            throw new NullPointerException("accessPassword");
        }
        if (accessPassword.length != 4) {
            throw new IllegalArgumentException("a password of 4 bytes, not " + accessPassword.length);
        }
        return new TagTarget(epc, accessPassword.clone());
    }

    /**
     * A copy of the EPC; empty for {@link #any()}.
     *
     * @return a new array
     */
    public byte[] epc() {
        return epc.clone();
    }

    /**
     * The EPC in hexadecimal; empty for {@link #any()}.
     *
     * @return two digits a byte
     */
    public String epcHex() {
        return Hex.of(epc);
    }

    /**
     * Whether the target names a tag by its EPC (false for {@link #any()}).
     *
     * @return true for a target made from an EPC
     */
    public boolean hasEpc() {
        return epc.length > 0;
    }

    /**
     * A copy of the access password, 4 bytes.
     *
     * @return a new array of 4 bytes
     */
    public byte[] password() {
        return password.clone();
    }

    byte[] epcBytes() {
        return epc;
    }

    byte[] passwordBytes() {
        return password;
    }

    @Override
    public boolean equals(Object other) {
        return other instanceof TagTarget && Arrays.equals(((TagTarget) other).epc, epc)
                && Arrays.equals(((TagTarget) other).password, password);
    }

    @Override
    public int hashCode() {
        return Arrays.hashCode(epc) * 31 + Arrays.hashCode(password);
    }

    @Override
    public String toString() {
        return hasEpc() ? "tag " + epcHex() : "any tag";
    }
}
