package tagwell.frames;

import java.io.ByteArrayOutputStream;

/** Frames as a module builds them, for the tests: checksums computed here, not by the code under test. */
final class TestFrames {
    private TestFrames() {
    }

    /** A0 length address command data checksum, the checksum making all bytes sum to 0. */
    static byte[] reader(int address, int command, String data) {
        byte[] payload = Hex.parse(data);
        byte[] frame = new byte[payload.length + 5];
        frame[0] = (byte) 0xA0;
        frame[1] = (byte) (payload.length + 3);
        frame[2] = (byte) address;
        frame[3] = (byte) command;
        System.arraycopy(payload, 0, frame, 4, payload.length);
        int sum = 0;
        for (int i = 0; i < frame.length - 1; i++) {
            sum += frame[i] & 0xFF;
        }
        frame[frame.length - 1] = (byte) -sum;
        return frame;
    }

    /** BB type command PL parameters checksum 7E, with PL the parameters' length. */
    static byte[] magic(int type, int command, String parameters) {
        byte[] payload = Hex.parse(parameters);
        byte[] frame = new byte[payload.length + 7];
        frame[0] = (byte) 0xBB;
        frame[1] = (byte) type;
        frame[2] = (byte) command;
        frame[3] = (byte) (payload.length >> 8);
        frame[4] = (byte) payload.length;
        System.arraycopy(payload, 0, frame, 5, payload.length);
        int sum = 0;
        for (int i = 1; i < frame.length - 2; i++) {
            sum += frame[i] & 0xFF;
        }
        frame[frame.length - 2] = (byte) sum;
        frame[frame.length - 1] = 0x7E;
        return frame;
    }

    static byte[] concat(byte[]... parts) {
        ByteArrayOutputStream stream = new ByteArrayOutputStream();
        for (byte[] part : parts) {
            stream.write(part, 0, part.length);
        }
        return stream.toByteArray();
    }

    /** A copy of the frame with one byte changed. */
    static byte[] with(byte[] frame, int index, int value) {
        byte[] copy = frame.clone();
        copy[index] = (byte) value;
        return copy;
    }
}
