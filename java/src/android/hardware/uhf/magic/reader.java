package android.hardware.uhf.magic;

/**
 * A UHF reader module that speaks Magic frames (header 0xBB, end mark 0x7E), driven by libtagwell.
 *
 * <p>The methods may be called from several threads: each call runs whole, one at a time
 * (the library holds one process-wide lock for the length of every call).
 *
 * <p>A method that reads a reply takes the frame that answers its own command: header 0xBB,
 * frame type 01, the request's command code at byte 2, a length the family allows and a good
 * checksum, waiting about 2 s at most. The module's error frame (type 01, command FF) answers
 * the call in flight and makes it fail with RESULT_FAIL, never its error code as a value.
 * Every other frame the method meets on the way (inventory notifications, the answers to the
 * send-only methods, a late answer) is held, whole and in the order it came, for {@link #Read}.
 * What came in before the method sent its request (a late error frame too) is held for Read,
 * never taken as its answer.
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
     * Opens the module's tty (the first of the terminal's ttys that exists) at 115200 baud; path is not consulted.
     * Returns 0 when open, 1 when already open, below 0 on failure.
     *
     * <p>The first tty that exists is the module's: when it does not open (a folder, a dangling link, a tty
     * this process may not open), Open returns -3 and tries none of the others, where no module is.
     *
     * <p>The line has one owner: Open takes an exclusive lock on the tty, held until Close. While another
     * process holds it, Open returns -3 and sends nothing; a failed Open leaves the tty closed. The tty is
     * close-on-exec: a child process the app starts keeps neither the tty nor its lock. Why an Open failed is
     * in the library's outcome record ({@code tagwell_last_outcome}, read by tagwell.uhf).
     *
     * @param path not consulted: the module's tty is the terminal's own
     * @return 0 when opened, 1 when the line was open already, below 0 on failure (-3: the tty did not open or another process holds it)
     */
    public native int Open(String path);

    /**
     * Closes the tty, and the power-control device with line C off when it was open: the close result, or
     * -1 when nothing was open.
     *
     * <p>Inside the process the line has one owner too: the class whose Open opened it. When the reader
     * class ({@code android.hardware.uhf.reader}) opened the line, this class's Open returns 1 and its
     * Close returns -1 and closes nothing, so that a session on the reader family keeps its line. The
     * reader class's Close closes it. A line opened from native code, or that the line's owner closed, may
     * be closed by either class. init closes the line at its end, whichever class opened it.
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
     * Hands over up to size bytes into destination at offset: first the frames that earlier
     * calls met and held (whole frames where they fit; one larger than size is split across
     * Reads, nothing lost), then, once those are all handed over, one read of the tty (up to
     * about 100 ms). Returns the count, or what a failed read returned when nothing was held.
     *
     * @param destination the array the bytes go to
     * @param offset where in destination the first byte goes
     * @param size the most bytes to hand over
     * @return the bytes handed over (0 when none came or the arguments leave no room), or what a failed read
     *     returned when nothing was held
     */
    public native int Read(byte[] destination, int offset, int size);

    /**
     * Starts a single inventory (22); the tags' notifications stay queued for Read. RESULT_OK once the frame is written.
     *
     * @return RESULT_OK when the whole frame was written, else RESULT_FAIL
     */
    public native int Inventory();

    /**
     * Starts a continuous inventory of count rounds (27); its notifications stay queued for Read until StopMultiInventory.
     *
     * @param count the rounds to run, 1 to 65535
     * @return RESULT_OK when the whole frame was written, else RESULT_FAIL
     */
    public native int MultiInventory(int count);

    /**
     * Stops a continuous inventory (28); RESULT_OK when the module's 8-byte answer verifies.
     *
     * @return RESULT_OK when the whole frame went out and the module's answer verified, else RESULT_FAIL
     */
    public native int StopMultiInventory();

    /**
     * Kills the tag with this EPC (65): kill password 4 bytes, epc at least epcLength (0 to 37) bytes; the outcome (65 with 00 for done, or an error frame FF: 16 wrong password) stays queued for Read.
     *
     * @param password the tag's 4-byte kill password
     * @param epcLength how many bytes of epc select the tag, 0 to 37
     * @param epc the tag's EPC; its first epcLength bytes are sent
     * @return RESULT_OK when the whole frame was written, else RESULT_FAIL
     */
    public native int Kill(byte[] password, int epcLength, byte[] epc);

    /**
     * Locks memory of the tag with this EPC (82) by the lock value: a mask in bits 19 to 10 over the action bits 9 to 0, two per area from the kill password down to the user bank; epcLength 0 to 34; the outcome stays queued for Read.
     *
     * @param password the tag's 4-byte access password (zeros when it has none)
     * @param epcLength how many bytes of epc select the tag, 0 to 34
     * @param epc the tag's EPC; its first epcLength bytes are sent
     * @param lockValue the 20-bit lock value: mask bits 19 to 10, action bits 9 to 0
     * @return RESULT_OK when the whole frame was written, else RESULT_FAIL
     */
    public native int Lock(byte[] password, int epcLength, byte[] epc, int lockValue);

    /**
     * Asks for count words from word start of bank (0 reserved, 1 EPC, 2 TID, 3 user) of the tag with this EPC (39); epcLength 0 to 32; the data, or an error frame (FF: 09 read failed, 16 wrong password, A3 outside the memory), stays queued for Read.
     *
     * @param password the tag's 4-byte access password (zeros when it has none)
     * @param epcLength how many bytes of epc select the tag, 0 to 32
     * @param epc the tag's EPC; its first epcLength bytes are sent
     * @param bank the memory bank: 0 reserved, 1 EPC, 2 TID, 3 user
     * @param start the first word to read
     * @param count how many words to read
     * @return RESULT_OK when the whole frame was written, else RESULT_FAIL
     */
    public native int ReadLable(byte[] password, int epcLength, byte[] epc, byte bank, int start, int count);

    /**
     * Writes dataLength bytes of data to bank at start of the tag with this EPC (49); epcLength + dataLength at most 32; the outcome stays queued for Read.
     *
     * @param password the tag's 4-byte access password (zeros when it has none)
     * @param epcLength how many bytes of epc select the tag
     * @param epc the tag's EPC; its first epcLength bytes are sent
     * @param bank the memory bank: 0 reserved, 1 EPC, 2 TID, 3 user
     * @param start the first word to write
     * @param dataLength how many bytes of data to write; with epcLength at most 32
     * @param data the bytes to write, whole words
     * @return RESULT_OK when the whole frame was written, else RESULT_FAIL
     */
    public native int WriteLable(byte[] password, int epcLength, byte[] epc, byte bank, int start, int dataLength, byte[] data);

    /**
     * Sets the select (0C): selection holds target, action and bank (low 2 bits: 0 reserved, 1 EPC, 2 TID, 3 user); the tags whose bank holds maskBits (0 to 255, unsigned) bits of mask from bit pointer; mask holds at least maskBits / 8 bytes. RESULT_OK when the module's answer verifies.
     *
     * @param selection target, action and bank in one byte, the bank in its low 2 bits
     * @param pointer the bit the mask starts at in the bank
     * @param maskBits the mask's length in bits, 0 to 255 (unsigned)
     * @param truncate the truncate byte (0x00: the tags answer in full)
     * @param mask the mask, at least maskBits / 8 bytes
     * @return RESULT_OK when the whole frame went out and the module's answer verified, else RESULT_FAIL
     */
    public native int Select(int selection, int pointer, byte maskBits, byte truncate, byte[] mask);

    /**
     * Sets when the select applies (12: 0 always, 1 never, 2 only for reads, writes, locks and kills); returns the module's answer byte (0 for done) or RESULT_FAIL.
     *
     * @param setting 0 always, 1 never, 2 only for reads, writes, locks and kills
     * @return the module's answer byte (0 for done), or RESULT_FAIL when no whole, verified answer came
     */
    public native int SetSelect(int setting);

    /**
     * Sets the query word (0E); RESULT_OK when the module's answer verifies.
     *
     * @param query the 16-bit query word
     * @return RESULT_OK when the whole frame went out and the module's answer verified, else RESULT_FAIL
     */
    public native int SetQuery(int query);

    /**
     * Asks for the query word (0D); RESULT_OK when the module's answer verifies (the word itself is not passed on).
     *
     * @return RESULT_OK when the whole frame went out and the module's answer verified, else RESULT_FAIL
     */
    public native int Query();

    /**
     * Sets the channel (AB); RESULT_OK when the module's answer verifies.
     *
     * @param channel the channel index within the region
     * @return RESULT_OK when the whole frame went out and the module's answer verified, else RESULT_FAIL
     */
    public native int SetChannel(int channel);

    /**
     * Returns the module's channel (AA), 0 to 255, or RESULT_FAIL; channel 17 reads the same as RESULT_FAIL.
     *
     * @return the channel, 0 to 255, or RESULT_FAIL when no whole, verified answer came
     */
    public native int GetChannel();

    /**
     * Sets the frequency region (07: 1 China 900 MHz, 2 USA, 3 Europe, 4 China 800 MHz, 6 Korea); RESULT_OK when the module's answer verifies.
     *
     * @param setting 1 China 900 MHz, 2 USA, 3 Europe, 4 China 800 MHz, 6 Korea
     * @return RESULT_OK when the whole frame went out and the module's answer verified, else RESULT_FAIL
     */
    public native int SetFrequency(int setting);

    /**
     * Switches automatic frequency hopping on for 0xFF, off for 0x00 (AD); returns the module's answer byte (0 for done) or RESULT_FAIL.
     *
     * @param on 0xFF for on, 0x00 for off
     * @return the module's answer byte (0 for done), or RESULT_FAIL when no whole, verified answer came
     */
    public native int SetAutoFrequencyHopping(int on);

    /**
     * Switches the continuous carrier on for 0xFF, off for 0x00 (B0); returns the module's answer byte (0 for done) or RESULT_FAIL.
     *
     * @param on 0xFF for on, 0x00 for off
     * @return the module's answer byte (0 for done), or RESULT_FAIL when no whole, verified answer came
     */
    public native int SetContinuousCarrier(int on);

    /**
     * Sets the transmit power in hundredths of a dBm (B6: 2000 for 20 dBm); returns the module's answer byte (0 for done) or RESULT_FAIL.
     *
     * @param power the transmit power in hundredths of a dBm
     * @return the module's answer byte (0 for done), or RESULT_FAIL when no whole, verified answer came
     */
    public native int SetTransmissionPower(int power);

    /**
     * Returns the transmit power in hundredths of a dBm (B7), 0 to 65535, or RESULT_FAIL.
     *
     * @return the transmit power in hundredths of a dBm, 0 to 65535, or RESULT_FAIL when no whole, verified answer came
     */
    public native int GetTransmissionPower();

    /**
     * Sets a module parameter (F0): two bytes and a 16-bit value; returns the module's answer byte or RESULT_FAIL.
     *
     * @param first the first byte naming the parameter
     * @param second the second byte naming it
     * @param value the value, 16 bits, high byte first
     * @return the module's answer byte (0 for done), or RESULT_FAIL when no whole, verified answer came
     */
    public native int SetParameter(int first, int second, int value);

    /**
     * Copies the module's four parameter bytes (F1) into result (at least 4 bytes); RESULT_OK when verified.
     *
     * @param result at least 4 bytes, for the parameter bytes
     * @return RESULT_OK with result filled when the whole frame went out and the module's answer verified, else RESULT_FAIL
     */
    public native int GetParameter(byte[] result);

    /**
     * Sets or reads an I/O pin (1A); the module's three answer bytes go to result (at least 3 bytes).
     *
     * @param first the first I/O byte
     * @param second the second I/O byte
     * @param third the third I/O byte; the three go out in this order
     * @param result at least 3 bytes, for the module's answer bytes
     * @return RESULT_OK with result filled when the whole frame went out and the module's answer verified, else RESULT_FAIL
     */
    public native int SetIOParameter(int first, int second, byte third, byte[] result);

    /**
     * Copies the RSSI scan (F3), first and last channel and 20 values, into result (at least 22 bytes).
     *
     * @param result at least 22 bytes: first and last channel, then 20 values
     * @return RESULT_OK with result filled when the whole frame went out and the module's answer verified, else RESULT_FAIL
     */
    public native int TestRssi(byte[] result);

    /**
     * Copies the jammer scan (F2), first and last channel and 20 values, into result (at least 22 bytes).
     *
     * @param result at least 22 bytes: first and last channel, then 20 values
     * @return RESULT_OK with result filled when the whole frame went out and the module's answer verified, else RESULT_FAIL
     */
    public native int ScanJammer(byte[] result);

    /**
     * Loads the library's firmware image into the module through its boot loader when the running
     * firmware does not answer (call before Open; takes seconds). Returns 0 when the firmware answered
     * or the image was sent, -1 when the boot loader never answered the sync, -2 when it never
     * answered the start request, -3 when the library carries no image (the module is then not reset),
     * -4 when the line stopped taking the image (the module's firmware is then incomplete), -5 when
     * another process holds the tty (nothing is switched, the module is not reset, nothing is sent).
     * The load holds the tty from its probe to its end, so no other process can open it meanwhile.
     * The tty is closed afterwards and the module's power left on; path is not consulted.
     *
     * @param path not consulted: the module's tty is the terminal's own
     * @return 0 when the firmware answered or the image was sent, -1 to -5 for the failures above
     */
    public native int init(String path);
}
