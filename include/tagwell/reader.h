/*
 * Reader frames: the frame codec, the family's two buffers and one sender
 * per module command.
 *
 * A command frame is 0xA0, a length byte (the count of bytes after it), the
 * reader address, the command code, 0 to 45 payload bytes and a checksum that
 * makes all bytes of the frame add up to 0 modulo 256. Replies have the same
 * layout. A frame is at most 50 bytes, the size of each buffer.
 *
 * Senders build their frame in messagebuf and write it with writeport. Each
 * returns what writeport returns: the frame length once sent, 0 when the port
 * is closed. A request whose frame would not fit (payload over 45 bytes, a
 * negative length) or that lacks bytes it must copy (a null pointer) builds
 * nothing, sends nothing and returns 0. Pointer arguments must hold at least
 * the number of bytes stated; nothing past that number is read.
 *
 * Addresses: every sender takes the reader address of the module it speaks
 * to. 0xFF is the broadcast address, which a module answers whatever address
 * it was given (SetReaderAddress); the Java API's ReaderFamily() uses it.
 *
 * Answers: a sender only sends. The module's answer is a frame of the same
 * layout with the request's command code, A0 len addr cmd data... cs, read
 * with readbuf (a Java method reads it itself). Beside each sender below is
 * the answer's data, the bytes between cmd and cs; "status" is one byte, 0x10
 * for success, otherwise the module's error code, and any command may be
 * answered by such a status frame (A0 04 addr cmd code cs) when the module
 * refuses it. docs/answers.md has the whole table of both families.
 */
#ifndef TAGWELL_READER_H
#define TAGWELL_READER_H

#include <tagwell/export.h>
#include <tagwell/status.h>

TAGWELL_BEGIN_DECLS

enum {
    READER_FRAME_MAX = 50,  /* bytes in a frame at most, and in each buffer */
    READER_PAYLOAD_MAX = 45 /* payload bytes in a frame at most */
};

/* Transmit buffer: every command frame is built here from index 0. Zero at
 * load, never cleared: bytes past the last frame are left from earlier ones. */
TAGWELL_API extern unsigned char messagebuf[READER_FRAME_MAX];
/* Receive buffer: a Java method's reply is put here from index 0, every byte
 * after it set to 0 (all 50 when no reply came). Zero at load. */
TAGWELL_API extern unsigned char buf[READER_FRAME_MAX];

/* ---- Codec ---- */

/* Writes the checksum of frame[0..count-1] into frame[count]; with count 0 that
 * is 0. Writes nothing when count is negative or frame is null. */
TAGWELL_API void CheckSum(unsigned char *frame, int count);
/* Returns 1 when frame[count] is the checksum of frame[0..count-1], else 0
 * (also for a negative count or a null frame). */
TAGWELL_API int IsCheckSum(const unsigned char *frame, int count);
/* Builds the 5-byte frame of a command without payload in messagebuf. Returns 5. */
TAGWELL_API int MakeMessage(unsigned char address, unsigned char command);
/* Builds a frame with length payload bytes in messagebuf and returns length + 5.
 * Refuses (builds nothing, returns 0) a length outside 0..45 or a null payload
 * with length above 0. */
TAGWELL_API int MakeMessageData(unsigned char address, unsigned char command,
                                const unsigned char *payload, int length);

/* ---- Senders without payload: 5-byte frame ---- */

/* 0x60: asks for the levels of the GPIO inputs. Answer: gpio1 gpio2. */
TAGWELL_API int ReadGpioValue12(unsigned char address);
/* 0x63: asks for the antenna detector setting. Answer: the setting. */
TAGWELL_API int GetAntDetector12(unsigned char address);
/* 0x68: asks for the 12-byte reader identifier. Answer: the 12 bytes. */
TAGWELL_API int GetReaderIdentifier(unsigned char address);
/* 0x6A: asks for the RF profile. Answer: the profile. */
TAGWELL_API int GetRfProfile(unsigned char address);
/* 0x70: resets the module. No answer: the module restarts and answers nothing meanwhile. */
TAGWELL_API int ResetDevice(unsigned char address);
/* 0x72: asks for the firmware version. Answer: major minor (A0 05 addr 72 major minor cs). */
TAGWELL_API int GetFirmwareVersion(unsigned char address);
/* 0x75: asks for the work antenna. Answer: the antenna (0 to 3). */
TAGWELL_API int GetWorkAntenna(unsigned char address);
/* 0x77: asks for the output power. Answer: the power in dBm. */
TAGWELL_API int GetOutputPower(unsigned char address);
/* 0x79: asks for the frequency region. Answer: region start end, or for a user-defined plan 04
 * spacing quantity startFreq(3). */
TAGWELL_API int GetFrequencyRegion12(unsigned char address);
/* 0x7B: asks for the reader temperature. Answer: sign degrees (sign 00 below zero, 01 at or
 * above). */
TAGWELL_API int GetReaderTemperature(unsigned char address);
/* 0x7D: asks for the DRM mode. Answer: the mode. */
TAGWELL_API int GetDrmMode12(unsigned char address);
/* 0x86: asks for the access EPC match in force. Answer: 00 epcLen epc(n) while a match is set,
 * 01 when none is. */
TAGWELL_API int GetAccessEpcMatch12(unsigned char address);
/* 0x8E: asks for the fast TID setting. Answer: the setting. */
TAGWELL_API int GetImpinjFastTid(unsigned char address);
/* 0x90: asks for the tags held in the inventory buffer. Answer: a frame per tag, count(2)
 * dataLen pc(2) epc(n) crc(2) rssi freqAnt invCount (dataLen = n + 4). */
TAGWELL_API int GetInventoryBuffer12(unsigned char address);
/* 0x91: asks for the tags of the inventory buffer and empties it. Answer: as 0x90, with command
 * 91. */
TAGWELL_API int GetAndResetInventoryBuffer12(unsigned char address);
/* 0x92: asks for the number of tags in the inventory buffer. Answer: count(2). */
TAGWELL_API int GetInventoryBufferTagCount12(unsigned char address);
/* 0x93: empties the inventory buffer. Answer: status. */
TAGWELL_API int ResetInventoryBuffer12(unsigned char address);
/* 0x95: asks for the interval between buffer data frames. The library reads no answer to it: see
 * the module's documentation. */
TAGWELL_API int GetBufferDataFrameInterval12(unsigned char address);
/* 0xB0: runs an inventory of ISO 18000-6B tags. Answer: a frame per tag, ant uid(8); then ant
 * tagCount. */
TAGWELL_API int InventoryISO18000(unsigned char address);

/* ---- Senders with one payload byte: 6-byte frame ---- */

/* 0x62: sets the antenna detector. Answer: status. */
TAGWELL_API int SetAntDetector12(unsigned char address, unsigned char setting);
/* 0x69: sets the RF profile. Answer: status. */
TAGWELL_API int SetRfProfile(unsigned char address, unsigned char profile);
/* 0x73: gives the module a new reader address. Answer: status. */
TAGWELL_API int SetReaderAddress(unsigned char address, unsigned char new_address);
/* 0x74: selects the work antenna. Answer: status. */
TAGWELL_API int SetWorkAntenna(unsigned char address, unsigned char antenna);
/* 0x76: sets the output power. Answer: status. */
TAGWELL_API int SetOutputPower(unsigned char address, unsigned char power);
/* 0x7A: sets the beep mode. Answer: status. */
TAGWELL_API int SetBeepMode(unsigned char address, unsigned char mode);
/* 0x7C: sets the DRM mode. Answer: status. */
TAGWELL_API int SetDrmMode12(unsigned char address, unsigned char mode);
/* 0x7E: measures the return loss with the given parameter. Answer: the return loss. */
TAGWELL_API int GetRFReturnLoss(unsigned char address, unsigned char parameter);
/* 0x80: runs an EPC inventory into the inventory buffer. Answer: ant count(2) rate(2) total(4),
 * or status. */
TAGWELL_API int Inventory12(unsigned char address, unsigned char parameter);
/* 0x85 with the match mode alone: cancels the access EPC match. Answer: status. */
TAGWELL_API int CancelAccessEpcMatch(unsigned char address, unsigned char mode);
/* 0x89: runs a real-time EPC inventory. Answer: a frame per tag, freqAnt pc(2) epc(n) rssi; then
 * ant rate(2) total(4). */
TAGWELL_API int InventoryReal12(unsigned char address, unsigned char parameter);
/* 0x8C: sets the fast TID setting. Answer: status. */
TAGWELL_API int SetImpinjFastTid(unsigned char address, unsigned char setting);
/* 0x94: sets the interval between buffer data frames. Answer: status. */
TAGWELL_API int SetBufferDataFrameInterval12(unsigned char address, unsigned char interval);

/* ---- Senders with payloads of their own ---- */

/* 0x61: selector, value. 7-byte frame. Answer: status. */
TAGWELL_API int WriteGpioValue12(unsigned char address, unsigned char gpio, unsigned char value);
/* 0x67: the 12 identifier bytes. 17-byte frame; refused when identifier is null.
 * Answer: status. */
TAGWELL_API int SetReaderIdentifier(unsigned char address, const unsigned char *identifier);
/* 0x78: region code, second and third byte. 8-byte frame. Answer: status. */
TAGWELL_API int SetFrequencyRegion(unsigned char address, unsigned char region,
                                   unsigned char second, unsigned char third);
/* 0x78: region 4 (user-defined plan), the two plan bytes, then the low 24 bits of
 * frequency, high byte first. 11-byte frame. Answer: status. */
TAGWELL_API int SetUserDefineFrequency(unsigned char address, int frequency, unsigned char first,
                                       unsigned char second);
/* 0x81: bank, word address, word count, then the 4 password bytes. 12-byte frame;
 * refused when password is null. Answer: count(2) dataLen pc(2) epc(n) crc(2) data(m)
 * readLen ant readCount (dataLen = n + m + 4), or status. */
TAGWELL_API int ReadTag12(unsigned char address, unsigned char bank, unsigned char word_address,
                          unsigned char word_count, const unsigned char *password);
/* 0x82: the 4 password bytes, bank, word address, word count, then n data bytes
 * (n is not sent). n + 12-byte frame; refused for n outside 0..38 or a null pointer
 * (data may be null when n is 0). Answer: count(2) dataLen pc(2) epc(n) crc(2) error ant
 * opCount (dataLen = n + 4), or status. */
TAGWELL_API int WriteTag12(unsigned char address, const unsigned char *password, unsigned char bank,
                           unsigned char word_address, unsigned char word_count,
                           const unsigned char *data, int n);
/* 0x83: the 4 password bytes, then the two lock bytes. 11-byte frame; refused when
 * password is null. Answer: as 0x82's, with command 83. */
TAGWELL_API int LockTag12(unsigned char address, const unsigned char *password, unsigned char first,
                          unsigned char second);
/* 0x84: the 4 kill password bytes. 9-byte frame; refused when password is null.
 * Answer: as 0x82's, with command 84. */
TAGWELL_API int KillTag12(unsigned char address, const unsigned char *password);
/* 0x85: match mode, n, then the n EPC bytes. n + 7-byte frame; refused for n above 43
 * or a null epc with n above 0. Answer: status. */
TAGWELL_API int SetAccessEpcMatch(unsigned char address, unsigned char mode, unsigned char n,
                                  const unsigned char *epc);
/* 0x8A: the 10 bytes of block. 15-byte frame; refused when block is null. The
 * library reads no answer to it: see the module's documentation. */
TAGWELL_API int FastSwitchInventory12(unsigned char address, const unsigned char *block);
/* 0x8B: the three data bytes in order. 8-byte frame. The library reads no answer to
 * it: see the module's documentation. */
TAGWELL_API int CustomizedInventory12(unsigned char address, unsigned char first,
                                      unsigned char second, unsigned char third);
/* 0xB1: the 8 UID bytes, start address, byte count. 15-byte frame; refused when uid
 * is null. Answer: ant data(n). */
TAGWELL_API int ReadTagISO18000(unsigned char address, const unsigned char *uid,
                                unsigned char start, unsigned char count);
/* 0xB2: u UID bytes (u is not sent), start address, n, then the n data bytes.
 * u + n + 7-byte frame; refused for a negative u, u + n above 43, or a null pointer
 * where bytes are to be copied. Answer: ant written. */
TAGWELL_API int WriteTagISO18000(unsigned char address, int u, const unsigned char *uid,
                                 unsigned char start, unsigned char n, const unsigned char *data);
/* 0xB3: the 8 UID bytes, byte address. 14-byte frame; refused when uid is null.
 * Answer: ant status, or status. */
TAGWELL_API int LockTagISO18000(unsigned char address, const unsigned char *uid,
                                unsigned char byte_address);
/* 0xB4: the 8 UID bytes, byte address. 14-byte frame; refused when uid is null.
 * Answer: ant status, or status. */
TAGWELL_API int QueryTagISO18000(unsigned char address, const unsigned char *uid,
                                 unsigned char byte_address);

TAGWELL_END_DECLS

#endif
