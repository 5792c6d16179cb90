package android.hardware.uhf;

/**
 * A UHF reader module that speaks reader frames (header 0xA0), driven by libtagwell.
 *
 * <p>The methods may be called from several threads: each call runs whole, one at a time
 * (the library holds one process-wide lock for the length of every call).
 *
 * <p>A method that reads a reply takes the frame that answers its own command: header 0xA0,
 * a length the family allows, the request's command code at byte 3 and a good checksum,
 * waiting about 400 ms at most. Every other frame it meets on the way (a late answer to an
 * earlier call, the answers to the send-only methods, inventory tags) is held, whole and in
 * the order it came, for {@link #Read}; bytes of the library's buffer past the answer are 0.
 * What came in before the method sent its request is held for Read too, never taken as its answer.
 */
public class reader {
    /** What a method returns on success: the command went out whole, or the module's answer verified. */
    public static final int RESULT_OK = 0x10;
    /** What a method returns on failure; a method that returns a value from the answer may return 0x11 as a value. */
    public static final int RESULT_FAIL = 0x11;

    static {
        System.loadLibrary("tagwell");
    }

    /**
     * Powers the module and opens the tty at path (115200 baud): 0 when open, 1 when already open, below 0 on failure.
     *
     * <p>The line has one owner: Open takes an exclusive lock on the tty, held until Close. While another
     * process holds the tty, Open returns -3 without powering the module or sending anything. A failed Open
     * undoes what it did, as Close does: line C off, the power-control device closed, the tty closed. The
     * descriptors are close-on-exec: a child process the app starts keeps neither the tty nor its lock.
     *
     * <p>Why an Open failed (no such tty, permission, another process holds it, no power control, the line
     * settings) is in the library's outcome record ({@code tagwell_last_outcome}, read by tagwell.uhf).
     *
     * @param path the module's tty, such as /dev/ttyMSM0
     * @return 0 when opened, 1 when the line was open already, below 0 on failure (-3 among them while another
     *     process holds the tty)
     */
    public native int Open(String path);

    /**
     * Switches the module's line C off and closes the tty and the power-control device: the close result,
     * or -1 when nothing was open.
     *
     * <p>Inside the process the line has one owner too: the class whose Open opened it. When the Magic
     * class ({@code android.hardware.uhf.magic.reader}) opened the line, this class's Open returns 1 and
     * its Close returns -1 and closes nothing, so that a session on the Magic family keeps its line. The
     * Magic class's Close closes it. A line opened from native code, or that the line's owner closed, may
     * be closed by either class.
     *
     * @return what closing the tty returned, or -1 when nothing was open (or the other class owns the line)
     */
    public native int Close();

    /**
     * Discards bytes queued in the tty and the frames held for Read.
     *
     * @return 0 when the tty's queue was discarded, -1 on a closed line or a failed flush
     */
    public native int Clean();

    /**
     * Hands over up to size bytes into destination at offset and returns the count: first the
     * frames that earlier calls met and held (whole frames where they fit; one larger than size
     * is split across Reads, nothing lost), then, once those are all handed over, bytes
     * collected from the tty until size have come or about 400 ms of silence.
     *
     * @param destination the array the bytes go to
     * @param offset where in destination the first byte goes
     * @param size the most bytes to hand over
     * @return the bytes handed over (0 when none came or the arguments leave no room), or what a failed read
     *     returned when nothing was held
     */
    public native int Read(byte[] destination, int offset, int size);

    // ---- Tag operations ----

    /**
     * Runs an ISO 18000-6B inventory; the module's answers stay queued for Read. RESULT_OK when sent.
     *
     * @param address the module's reader address, 0 to 255 (0xFF: any module)
     * @return RESULT_OK when the whole frame was written, else RESULT_FAIL
     */
    public native int InventoryISO18000(int address);

    /**
     * Reads count bytes from byte start of the ISO 18000-6B tag uid (8 bytes); the answer (B1: antenna, data) stays queued. RESULT_OK when sent.
     *
     * @param address the module's reader address, 0 to 255 (0xFF: any module)
     * @param uid the tag's 8-byte ISO 18000-6B identifier
     * @param start the first byte address to read
     * @param count how many bytes to read
     * @return RESULT_OK when the whole frame was written, else RESULT_FAIL
     */
    public native int ReadTagISO18000(int address, byte[] uid, byte start, byte count);

    /**
     * Writes the first min(count, data.length) bytes of data (at most 35) at start of the ISO 18000-6B tag uid; RESULT_OK when sent.
     *
     * @param address the module's reader address, 0 to 255 (0xFF: any module)
     * @param uid the tag's 8-byte ISO 18000-6B identifier
     * @param start the first byte address to write
     * @param count how many bytes of data to write
     * @param data the bytes to write, at most 35
     * @return RESULT_OK when the whole frame was written, else RESULT_FAIL
     */
    public native int WriteTagISO18000(int address, byte[] uid, byte start, byte count, byte[] data);

    /**
     * Locks a byte of the ISO 18000-6B tag uid: RESULT_OK with antenna and status in result[0..1], the module's error code, or RESULT_FAIL.
     *
     * @param address the module's reader address, 0 to 255 (0xFF: any module)
     * @param uid the tag's 8-byte ISO 18000-6B identifier
     * @param byteAddress the byte to lock
     * @param result at least 2 bytes: the antenna and the lock status go to result[0] and result[1]
     * @return RESULT_OK with result filled, the module's error code, or RESULT_FAIL
     */
    public native int LockTagISO18000(int address, byte[] uid, byte byteAddress, byte[] result);

    /**
     * Asks whether a byte of the ISO 18000-6B tag uid is locked: RESULT_OK with antenna and status in result[0..1], the module's error code, or RESULT_FAIL.
     *
     * @param address the module's reader address, 0 to 255 (0xFF: any module)
     * @param uid the tag's 8-byte ISO 18000-6B identifier
     * @param byteAddress the byte asked about
     * @param result at least 2 bytes: the antenna and the lock status go to result[0] and result[1]
     * @return RESULT_OK with result filled, the module's error code, or RESULT_FAIL
     */
    public native int QueryTagISO18000(int address, byte[] uid, byte byteAddress, byte[] result);

    /**
     * Runs parameter (1 to 255) EPC inventory rounds into the module's buffer; copies the answer's antenna, tag count (2), read rate (2) and total reads (4) into destination (9 bytes) and returns 9, or RESULT_FAIL. A 6-byte error answer leaves its code (0x36: no tag) in destination[0]. The module says nothing until its rounds end, and the wait gives up after about 400 ms of that silence: a field the module takes longer over fails here (its answer comes later, for Read), where InventoryReal's per-tag answers do not.
     *
     * @param address the module's reader address, 0 to 255 (0xFF: any module)
     * @param parameter the rounds to run, 1 to 255
     * @param destination at least 9 bytes, for the answer's summary
     * @return 9 when the summary (or an error code in destination[0]) was copied, else RESULT_FAIL
     */
    public native int Inventory(int address, int parameter, byte[] destination);

    /**
     * Runs parameter (1 to 255) real-time EPC inventory rounds (logs "Search"); a frame per tag read (89: freqAnt, PC, EPC, RSSI byte) and a summary stay queued for Read. RESULT_OK when sent.
     *
     * @param address the module's reader address, 0 to 255 (0xFF: any module)
     * @param parameter the rounds to run, 1 to 255
     * @return RESULT_OK when the whole frame was written, else RESULT_FAIL
     */
    public native int InventoryReal(int address, int parameter);

    /**
     * Asks for the tags of the inventory buffer; they stay queued for Read. RESULT_OK when sent.
     *
     * @param address the module's reader address, 0 to 255 (0xFF: any module)
     * @return RESULT_OK when the whole frame was written, else RESULT_FAIL
     */
    public native int GetInventoryBuffer(int address);

    /**
     * Asks for the tags of the inventory buffer and empties it; they stay queued for Read. RESULT_OK when sent.
     *
     * @param address the module's reader address, 0 to 255 (0xFF: any module)
     * @return RESULT_OK when the whole frame was written, else RESULT_FAIL
     */
    public native int GetAndResetInventoryBuffer(int address);

    /**
     * The number of tags in the inventory buffer (its low byte, 0 to 255), or RESULT_FAIL.
     *
     * @param address the module's reader address, 0 to 255 (0xFF: any module)
     * @return the low byte of the buffer's tag count (the module's byte, 0 to 255), or RESULT_FAIL when no whole, verified answer came
     */
    public native int GetInventoryBufferTagCount(int address);

    /**
     * Discards queued input, then reads wordCount words of bank (0 reserved, 1 EPC, 2 TID, 3 user) from wordAddress with the 4-byte access password; the answer (81, or a status: 0x36 no tag, 0x39 wrong password, 0x3A outside the memory) stays queued. RESULT_OK when sent.
     *
     * @param address the module's reader address, 0 to 255 (0xFF: any module)
     * @param bank the memory bank: 0 reserved, 1 EPC, 2 TID, 3 user
     * @param wordAddress the first word to read
     * @param wordCount how many words to read
     * @param password the tag's 4-byte access password (zeros when it has none)
     * @return RESULT_OK when the whole frame was written, else RESULT_FAIL
     */
    public native int ReadTag(int address, int bank, byte wordAddress, byte wordCount, byte[] password);

    /**
     * Writes data (at most 38 bytes) as wordCount words of bank (0 to 3) from wordAddress; the answer (82 with an error byte, 0x10 for done) stays queued. RESULT_OK when sent.
     *
     * @param address the module's reader address, 0 to 255 (0xFF: any module)
     * @param password the tag's 4-byte access password (zeros when it has none)
     * @param bank the memory bank: 0 reserved, 1 EPC, 2 TID, 3 user
     * @param wordAddress the first word to write
     * @param wordCount how many words of data to write
     * @param data the bytes to write, at most 38
     * @return RESULT_OK when the whole frame was written, else RESULT_FAIL
     */
    public native int WriteTag(int address, byte[] password, byte bank, byte wordAddress, byte wordCount, byte[] data);

    /**
     * Locks an area (first: 1 user, 2 TID, 3 EPC, 4 access password, 5 kill password) by an action (second: 0 open, 1 lock, 2 open for good, 3 lock for good) with the access password; the answer (83) stays queued. RESULT_OK when sent.
     *
     * @param address the module's reader address, 0 to 255 (0xFF: any module)
     * @param password the tag's 4-byte access password (zeros when it has none)
     * @param first the area: 1 user, 2 TID, 3 EPC, 4 access password, 5 kill password
     * @param second the action: 0 open, 1 lock, 2 open for good, 3 lock for good
     * @return RESULT_OK when the whole frame was written, else RESULT_FAIL
     */
    public native int LockTag(int address, byte[] password, byte first, byte second);

    /**
     * Kills the tag with the 4-byte kill password; the answer (84 with an error byte, 0x10 for done) stays queued. RESULT_OK when sent.
     *
     * @param address the module's reader address, 0 to 255 (0xFF: any module)
     * @param password the tag's 4-byte kill password
     * @return RESULT_OK when the whole frame was written, else RESULT_FAIL
     */
    public native int KillTag(int address, byte[] password);

    /**
     * Mode 0 restricts tag operations to the tag whose EPC is the first epcLength (at most 43) bytes of epc, mode 1 cancels that: the module's status byte (0x10 for done), or RESULT_FAIL.
     *
     * @param address the module's reader address, 0 to 255 (0xFF: any module)
     * @param mode 0 to match the EPC, 1 to cancel the match
     * @param epcLength how many bytes of epc to match, at most 43
     * @param epc the EPC to match (ignored when cancelling, but not null)
     * @return the module's status byte (0x10 for done), or RESULT_FAIL when no whole, verified answer came
     */
    public native int SetAccessEpcMatch(int address, int mode, byte epcLength, byte[] epc);

    /**
     * Copies the access-match reply from byte 4 on (data and checksum, at most destination.length) and returns the count, or RESULT_FAIL.
     *
     * @param address the module's reader address, 0 to 255 (0xFF: any module)
     * @param destination the array the answer's bytes from byte 4 on go to
     * @return the bytes copied, or RESULT_FAIL
     */
    public native int GetAccessEpcMatch(int address, byte[] destination);

    // ---- Settings and status ----
    // A method that returns "the module's byte" returns it as 0 to 255, or RESULT_FAIL (0x11) when no
    // whole, verified reply came; a byte 0x10 or 0x11 reads the same as RESULT_OK or RESULT_FAIL.

    /**
     * The fast TID setting: the module's byte, or RESULT_FAIL.
     *
     * @param address the module's reader address, 0 to 255 (0xFF: any module)
     * @return the fast TID setting (the module's byte, 0 to 255), or RESULT_FAIL when no whole, verified answer came
     */
    public native int GetImpinjFastTid(int address);

    /**
     * Sets the fast TID setting: the module's status byte, or RESULT_FAIL.
     *
     * @param address the module's reader address, 0 to 255 (0xFF: any module)
     * @param setting the fast TID setting, sent as one byte
     * @return the module's status byte (0x10 for done), or RESULT_FAIL when no whole, verified answer came
     */
    public native int SetImpinjFastTid(int address, int setting);

    /**
     * Sets the reader identifier to the first 12 bytes of identifier: the module's status byte, or RESULT_FAIL.
     *
     * @param address the module's reader address, 0 to 255 (0xFF: any module)
     * @param identifier at least 12 bytes; the first 12 become the identifier
     * @return the module's status byte (0x10 for done), or RESULT_FAIL when no whole, verified answer came
     */
    public native int SetReaderIdentifier(int address, byte[] identifier);

    /**
     * Copies the 12-byte reader identifier into destination: RESULT_OK, or RESULT_FAIL (also when the command did not go out whole).
     *
     * @param address the module's reader address, 0 to 255 (0xFF: any module)
     * @param destination at least 12 bytes, for the identifier
     * @return RESULT_OK once the values are in destination, else RESULT_FAIL with destination unwritten
     */
    public native int GetReaderIdentifier(int address, byte[] destination);

    /**
     * The RF profile: the module's byte, or RESULT_FAIL.
     *
     * @param address the module's reader address, 0 to 255 (0xFF: any module)
     * @return the RF profile, 0xD0 to 0xD3 (the module's byte, 0 to 255), or RESULT_FAIL when no whole, verified answer came
     */
    public native int GetRfProfile(int address);

    /**
     * Sets the RF profile, 0xD0 to 0xD3: the module's status byte (0x10 for done), or RESULT_FAIL.
     *
     * @param address the module's reader address, 0 to 255 (0xFF: any module)
     * @param profile the RF profile, 0xD0 to 0xD3
     * @return the module's status byte (0x10 for done), or RESULT_FAIL when no whole, verified answer came
     */
    public native int SetRfProfile(int address, int profile);

    /**
     * Sets the antenna detector: the module's status byte, or RESULT_FAIL.
     *
     * @param address the module's reader address, 0 to 255 (0xFF: any module)
     * @param setting the detector setting, sent as one byte
     * @return the module's status byte (0x10 for done), or RESULT_FAIL when no whole, verified answer came
     */
    public native int SetAntDetector(int address, int setting);

    /**
     * Writes value to the GPIO gpio: the module's status byte, or RESULT_FAIL.
     *
     * @param address the module's reader address, 0 to 255 (0xFF: any module)
     * @param gpio the GPIO's number
     * @param value the level to write to it
     * @return the module's status byte (0x10 for done), or RESULT_FAIL when no whole, verified answer came
     */
    public native int WriteGpioValue(int address, int gpio, byte value);

    /**
     * Copies the two GPIO values into destination[0..1]: RESULT_OK, or RESULT_FAIL (also when the command did not go out whole).
     *
     * @param address the module's reader address, 0 to 255 (0xFF: any module)
     * @param destination at least 2 bytes, for the two GPIO values
     * @return RESULT_OK once the values are in destination, else RESULT_FAIL with destination unwritten
     */
    public native int ReadGpioValue(int address, byte[] destination);

    /**
     * The DRM mode: the module's byte, or RESULT_FAIL.
     *
     * @param address the module's reader address, 0 to 255 (0xFF: any module)
     * @return the DRM mode (the module's byte, 0 to 255), or RESULT_FAIL when no whole, verified answer came
     */
    public native int GetDrmMode(int address);

    /**
     * Sets the DRM mode: the module's status byte, or RESULT_FAIL.
     *
     * @param address the module's reader address, 0 to 255 (0xFF: any module)
     * @param mode the DRM mode, sent as one byte
     * @return the module's status byte (0x10 for done), or RESULT_FAIL when no whole, verified answer came
     */
    public native int SetDrmMode(int address, int mode);

    /**
     * Copies sign (0 below zero) and degrees into destination[0..1]: RESULT_OK, or RESULT_FAIL (also when the command did not go out whole).
     *
     * @param address the module's reader address, 0 to 255 (0xFF: any module)
     * @param destination at least 2 bytes: the sign (0 below zero) and the degrees Celsius
     * @return RESULT_OK once the values are in destination, else RESULT_FAIL with destination unwritten
     */
    public native int GetReaderTemperature(int address, byte[] destination);

    /**
     * Sets the beep mode (0 quiet, 1 after each round, 2 for each tag): the module's status byte (0x10 for done), or RESULT_FAIL.
     *
     * @param address the module's reader address, 0 to 255 (0xFF: any module)
     * @param mode 0 quiet, 1 after each round, 2 for each tag
     * @return the module's status byte (0x10 for done), or RESULT_FAIL when no whole, verified answer came
     */
    public native int SetBeepMode(int address, int mode);

    /**
     * Copies the frequency region into destination (6 bytes): 6 for a standard region (code, start, end first), 3 for a user-defined plan (4, spacing, channels, start frequency in 3 bytes), or RESULT_FAIL.
     *
     * @param address the module's reader address, 0 to 255 (0xFF: any module)
     * @param destination at least 6 bytes, for the region's fields
     * @return 6 for a standard region, 3 for a user-defined plan, or RESULT_FAIL
     */
    public native int GetFrequencyRegion(int address, byte[] destination);

    /**
     * Sets a standard frequency region (1 FCC, 2 ETSI, 3 CHN) with its first and last channel: the module's status byte (0x10 for done), or RESULT_FAIL.
     *
     * @param address the module's reader address, 0 to 255 (0xFF: any module)
     * @param region 1 FCC, 2 ETSI, 3 CHN
     * @param start the first channel
     * @param end the last channel, not below start
     * @return the module's status byte (0x10 for done), or RESULT_FAIL when no whole, verified answer came
     */
    public native int SetFrequencyRegion(int address, int region, byte start, byte end);

    /**
     * Sets a user-defined plan from frequency (its low 24 bits, kHz): the module's status byte, or RESULT_FAIL.
     *
     * @param address the module's reader address, 0 to 255 (0xFF: any module)
     * @param frequency the start frequency in kHz (its low 24 bits are sent)
     * @param spacing the plan's first byte, sent after the region code 4
     * @param channels the plan's second byte
     * @return the module's status byte (0x10 for done), or RESULT_FAIL when no whole, verified answer came
     */
    public native int SetUserDefineFrequency(int address, int frequency, byte spacing, byte channels);

    /**
     * The RF return loss measured with parameter: the module's byte, or RESULT_FAIL.
     *
     * @param address the module's reader address, 0 to 255 (0xFF: any module)
     * @param parameter the frequency parameter the loss is measured at
     * @return the return loss (the module's byte, 0 to 255), or RESULT_FAIL when no whole, verified answer came
     */
    public native int GetRFReturnLoss(int address, int parameter);

    /**
     * The output power in dBm (0 to 33): the module's byte, or RESULT_FAIL; 17 dBm reads the same as RESULT_FAIL.
     *
     * @param address the module's reader address, 0 to 255 (0xFF: any module)
     * @return the output power in dBm (the module's byte, 0 to 255), or RESULT_FAIL when no whole, verified answer came
     */
    public native int GetOutputPower(int address);

    /**
     * Sets the output power in whole dBm, 0 to 33: the module's status byte (0x10 for done), or RESULT_FAIL.
     *
     * @param address the module's reader address, 0 to 255 (0xFF: any module)
     * @param power the output power in whole dBm, 0 to 33
     * @return the module's status byte (0x10 for done), or RESULT_FAIL when no whole, verified answer came
     */
    public native int SetOutputPower(int address, int power);

    /**
     * The work antenna, 0 to 3: the module's byte, or RESULT_FAIL.
     *
     * @param address the module's reader address, 0 to 255 (0xFF: any module)
     * @return the work antenna, 0 to 3 (the module's byte, 0 to 255), or RESULT_FAIL when no whole, verified answer came
     */
    public native int GetWorkAntenna(int address);

    /**
     * Sets the work antenna, 0 to 3: the module's status byte (0x10 for done), or RESULT_FAIL.
     *
     * @param address the module's reader address, 0 to 255 (0xFF: any module)
     * @param antenna the work antenna, 0 to 3
     * @return the module's status byte (0x10 for done), or RESULT_FAIL when no whole, verified answer came
     */
    public native int SetWorkAntenna(int address, int antenna);

    /**
     * Sets the module's reader address: the module's status byte, or RESULT_FAIL.
     *
     * @param address the module's reader address, 0 to 255 (0xFF: any module)
     * @param newAddress the address the module answers to afterwards (its low 8 bits are sent)
     * @return the module's status byte (0x10 for done), or RESULT_FAIL when no whole, verified answer came
     */
    public native int SetReaderAddress(int address, int newAddress);

    /**
     * Copies major and minor version into destination[0..1]: RESULT_OK, or RESULT_FAIL.
     *
     * @param address the module's reader address, 0 to 255 (0xFF: any module)
     * @param destination at least 2 bytes: the major and the minor version
     * @return RESULT_OK once the values are in destination, else RESULT_FAIL with destination unwritten
     */
    public native int GetFirmwareVersion(int address, byte[] destination);

    /**
     * Restarts the module, reading nothing: RESULT_OK when the command went out whole, else RESULT_FAIL.
     *
     * @param address the module's reader address, 0 to 255 (0xFF: any module)
     * @return RESULT_OK when the whole frame was written, else RESULT_FAIL
     */
    public native int ResetDevice(int address);
}
