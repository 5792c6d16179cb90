package tagwell.frames;

/** Hexadecimal text for bytes, as EPCs and frames are usually shown. */
public final class Hex {
    private static final char[] DIGITS = "0123456789ABCDEF".toCharArray();

    private Hex() {
    }

    /**
     * The bytes as upper-case hex digits without separators, for example {@code "E2801160"}; "" for none.
     *
     * @param bytes the bytes to show
     * @return two digits a byte
     */
    public static String of(byte[] bytes) {
        return format(bytes, 0, bytes.length, false);
    }

    /**
     * The bytes as upper-case hex pairs separated by spaces, for example {@code "A0 04 01 76 10 D5"}.
     *
     * @param bytes the bytes to show
     * @return two digits a byte, a space between bytes; "" for none
     */
    public static String spaced(byte[] bytes) {
        return format(bytes, 0, bytes.length, true);
    }

    static String format(byte[] bytes, int offset, int length, boolean spaced) {
        StringBuilder text = new StringBuilder(length * 3);
        for (int i = offset; i < offset + length; i++) {
            if (spaced && i > offset) {
                text.append(' ');
            }
            text.append(DIGITS[(bytes[i] >> 4) & 0x0F]).append(DIGITS[bytes[i] & 0x0F]);
        }
        return text.toString();
    }

    /**
     * The bytes written as hex digits, two per byte, in either case; spaces, colons and dashes between
     * them are ignored ({@code "A0 04 01"}, {@code "e2:80"}).
     *
     * @param text the digits
     * @return a new array, one byte for each pair of digits
     * @throws IllegalArgumentException on any other character or an odd number of digits
     */
    public static byte[] parse(String text) {
        byte[] digits = new byte[text.length()];
        int count = 0;
        for (int i = 0; i < text.length(); i++) {
            char c = text.charAt(i);
            if (c == ' ' || c == ':' || c == '-') {
                continue;
            }
            int value = Character.digit(c, 16);
            if (value < 0) {
                throw new IllegalArgumentException("not a hex digit: '" + c + "' in \"" + text + "\"");
            }
            digits[count++] = (byte) value;
        }
        if (count % 2 != 0) {
            throw new IllegalArgumentException("odd number of hex digits in \"" + text + "\"");
        }
        byte[] bytes = new byte[count / 2];
        for (int i = 0; i < bytes.length; i++) {
            bytes[i] = (byte) (digits[2 * i] << 4 | digits[2 * i + 1]);
        }
        return bytes;
    }
}
