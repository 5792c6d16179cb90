package tagwell.frames;

import java.util.Arrays;

/** Reads a frame's fields in order; a read past the end fails the whole reading, checked once with ok(). */
final class Fields {
    private final byte[] bytes;
    private final int end;
    private int position;
    private boolean ok = true;

    /** The data bytes of the frame. */
    Fields(Frame frame) {
        this.bytes = frame.raw();
        this.position = frame.dataOffset();
        this.end = position + frame.dataLength();
    }

    int remaining() {
        return end - position;
    }

    private boolean take(int n) {
        if (n < 0 || n > end - position) {
            ok = false;
            position = end;
            return false;
        }
        return true;
    }

    int u8() {
        if (!take(1)) {
            return 0;
        }
        return bytes[position++] & 0xFF;
    }

    int be16() {
        return u8() << 8 | u8();
    }

    long be32() {
        return (long) be16() << 16 | be16();
    }

    byte[] bytes(int n) {
        if (!take(n)) {
            return new byte[0];
        }
        position += n;
        return Arrays.copyOfRange(bytes, position - n, position);
    }

    /** The byte at n bytes before the end of the data, without moving. */
    int fromEnd(int n) {
        if (n < 1 || n > end - position) {
            ok = false;
            return 0;
        }
        return bytes[end - n] & 0xFF;
    }

    /** No read went past the end, and every byte was read. */
    boolean done() {
        return ok && position == end;
    }
}
