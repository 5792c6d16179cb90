package tagwell.frames;

/**
 * Reads the fields of the answers that modules leave for the Java side to fetch with {@code Read}: the
 * inventory frames, the tag-memory reads, the outcomes of write, lock and kill, and the status and error
 * frames of both families.
 */
public final class Answers {
    private Answers() {
    }

    /**
     * The answer the frame carries: an {@link InventoryTag}, {@link InventoryEnd}, {@link TagData},
     * {@link TagOperation} or {@link Status}; null for a frame of another command, a Magic command frame
     * (type 00), or one whose inner lengths do not add up to the frame's length.
     *
     * <p>Reader forms read ({@code count(2) dataLen} lead the tag-operation answers):
     * <ul>
     * <li>89 per tag: {@code freqAnt pc(2) epc(n) rssi}; 89 close: {@code ant rate(2) total(4)} (seven data
     * bytes, which no EPC of whole words gives); 80: {@code ant count(2) rate(2) total(4)}</li>
     * <li>90, 91: {@code count(2) dataLen pc(2) epc(n) crc(2) rssi freqAnt invCount}</li>
     * <li>81: {@code count(2) dataLen pc(2) epc(n) crc(2) data(m) readLen ant readCount}, where readLen is
     * the word count read (m = 2 readLen); a module that gives it in bytes is read as such when that alone
     * agrees with the EPC length in the PC, or when twice it would not fit</li>
     * <li>82, 83, 84: {@code count(2) dataLen pc(2) epc(n) crc(2) error ant opCount}</li>
     * <li>one data byte: a status or error code, except for the single-value getters (63, 6A, 75, 77, 7D,
     * 7E, 86, 8E), whose byte is a value</li>
     * </ul>
     * Magic forms read, as parameters after PL:
     * <ul>
     * <li>22, 27 notifications: {@code rssi pc(2) epc(n) crc(2)}, the RSSI a signed dBm value</li>
     * <li>39: {@code pcLen pc(2) epc(n) data(m)}, where pcLen counts the PC and EPC bytes (2 + n)</li>
     * <li>49, 82, 65: {@code pcLen pc(2) epc(n) status}</li>
     * <li>FF: {@code code}, an error frame; one byte answering 07, 0C, 0E, 12, 28, AB, AD, B0, B6 or F0:
     * a status</li>
     * </ul>
     *
     * @param frame a whole frame of either family, as a splitter or {@link Frame#of} gives it
     * @return the answer of the form the frame's command has, or null for a command or form not listed
     */
    public static Answer decode(Frame frame) {
        return frame.family() == Family.READER ? reader(frame) : magic(frame);
    }

    private static Answer reader(Frame frame) {
        Fields fields = new Fields(frame);
        int length = frame.dataLength();
        switch (frame.command()) {
            case 0x80:
                if (length == 9) {
                    return finished(fields, new InventoryEnd(frame, fields.u8(), fields.be16(), fields.be16(),
                            fields.be32()));
                }
                break;
            case 0x89:
                if (length == 7) {
                    return finished(fields, new InventoryEnd(frame, fields.u8(), -1, fields.be16(), fields.be32()));
                }
                if (length >= 4) {
                    int frequencyAntenna = fields.u8();
                    int pc = fields.be16();
                    byte[] epc = fields.bytes(length - 4);
                    return finished(fields, new InventoryTag(frame, pc, epc, fields.u8(), frequencyAntenna,
                            frequencyAntenna & 0x03, -1, -1, -1));
                }
                break;
            case 0x90:
            case 0x91:
                if (length > 1) {
                    return bufferTag(frame, fields);
                }
                break;
            case 0x81:
                if (length > 1) {
                    return readTag(frame, fields);
                }
                break;
            case 0x82:
            case 0x83:
            case 0x84:
                if (length > 1) {
                    return tagOperation(frame, fields);
                }
                break;
            case 0x63:
            case 0x6A:
            case 0x75:
            case 0x77:
            case 0x7D:
            case 0x7E:
            case 0x86:
            case 0x8E:
                return null;
            default:
                break;
        }
        return length == 1 ? new Status(frame, fields.u8()) : null;
    }

    /**
     * Whether the dataLen byte of a tag answer (the PC, EPC, CRC and any data) agrees with the frame's
     * length: three bytes lead it (count and dataLen) and three follow it in every such form.
     */
    private static boolean tagPartFits(Frame frame, int tagPart) {
        return tagPart >= 4 && frame.dataLength() == tagPart + 6;
    }

    private static Answer bufferTag(Frame frame, Fields fields) {
        int tagCount = fields.be16();
        int tagPart = fields.u8();
        if (!tagPartFits(frame, tagPart)) {
            return null;
        }
        int pc = fields.be16();
        byte[] epc = fields.bytes(tagPart - 4);
        int crc = fields.be16();
        int rssi = fields.u8();
        int frequencyAntenna = fields.u8();
        return finished(fields, new InventoryTag(frame, pc, epc, rssi, frequencyAntenna, frequencyAntenna & 0x03,
                crc, fields.u8(), tagCount));
    }

    private static Answer readTag(Frame frame, Fields fields) {
        int tagCount = fields.be16();
        int tagPart = fields.u8();
        if (!tagPartFits(frame, tagPart)) {
            return null;
        }
        int pc = fields.be16();
        int dataLength = readTagDataLength(tagPart - 4, fields.fromEnd(3), pc);
        if (dataLength < 0) {
            return null;
        }
        byte[] epc = fields.bytes(tagPart - 4 - dataLength);
        int crc = fields.be16();
        byte[] data = fields.bytes(dataLength);
        fields.u8();
        int antenna = fields.u8();
        return finished(fields, new TagData(frame, pc, epc, data, crc, antenna, fields.u8(), tagCount));
    }

    /**
     * How many of the EPC-and-data bytes of a ReadTag answer are data. readLen is the word count read; taken
     * as bytes instead where only that leaves the EPC length that the PC announces (its top five bits, in
     * words), or where twice it would not fit. -1 when neither fits.
     */
    private static int readTagDataLength(int epcAndData, int readLength, int pc) {
        int words = 2 * readLength;
        int epcOfPc = 2 * (pc >>> 11);
        if (readLength <= epcAndData && epcAndData - readLength == epcOfPc) {
            return readLength;
        }
        return words <= epcAndData ? words : readLength <= epcAndData ? readLength : -1;
    }

    private static Answer tagOperation(Frame frame, Fields fields) {
        int tagCount = fields.be16();
        int tagPart = fields.u8();
        if (!tagPartFits(frame, tagPart)) {
            return null;
        }
        int pc = fields.be16();
        byte[] epc = fields.bytes(tagPart - 4);
        int crc = fields.be16();
        int code = fields.u8();
        int antenna = fields.u8();
        return finished(fields, new TagOperation(frame, pc, epc, code, crc, antenna, fields.u8(), tagCount));
    }

    private static Answer magic(Frame frame) {
        if (frame.type() == 0x00) {
            return null;
        }
        Fields fields = new Fields(frame);
        int length = frame.dataLength();
        switch (frame.command()) {
            case 0x22:
            case 0x27:
                if (length >= 5) {
                    int rssi = (byte) fields.u8();
                    int pc = fields.be16();
                    byte[] epc = fields.bytes(length - 5);
                    return finished(fields, new InventoryTag(frame, pc, epc, rssi, -1, -1, fields.be16(), -1, -1));
                }
                return null;
            case 0x39: {
                int tagPart = fields.u8();
                if (tagPart < 2 || 1 + tagPart > length) {
                    return null;
                }
                int pc = fields.be16();
                byte[] epc = fields.bytes(tagPart - 2);
                byte[] data = fields.bytes(length - 1 - tagPart);
                return finished(fields, new TagData(frame, pc, epc, data, -1, -1, -1, -1));
            }
            case 0x49:
            case 0x82:
            case 0x65: {
                int tagPart = fields.u8();
                if (tagPart < 2 || length != tagPart + 2) {
                    return null;
                }
                int pc = fields.be16();
                byte[] epc = fields.bytes(tagPart - 2);
                return finished(fields, new TagOperation(frame, pc, epc, fields.u8(), -1, -1, -1, -1));
            }
            case Status.MAGIC_ERROR:
            case 0x07:
            case 0x0C:
            case 0x0E:
            case 0x12:
            case 0x28:
            case 0xAB:
            case 0xAD:
            case 0xB0:
            case 0xB6:
            case 0xF0:
                return length == 1 ? new Status(frame, fields.u8()) : null;
            default:
                return null;
        }
    }

    /** The answer when its fields took up the frame's data exactly, else null. */
    private static Answer finished(Fields fields, Answer answer) {
        return fields.done() ? answer : null;
    }
}
