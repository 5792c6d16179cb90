/*
 * Magic frames: BB, frame type (00 in commands), command code, a two-byte
 * parameter length PL (high byte first), PL parameter bytes, the 8-bit sum of
 * everything between header and checksum, and the end mark 7E. A frame is
 * PL + 7 bytes and at most 50.
 *
 * Every sender lays out its payload, builds the frame in Magicmessagebuf and
 * writes it whole; none reads an answer. Senders return the frame length once
 * written, 0 when the port is closed or the request is refused. A refused
 * request (a frame over 50 bytes, a negative length, a missing byte source)
 * builds nothing and sends nothing.
 *
 * Answers: the module answers with BB 01 cmd PL(2) data... cs 7E (frame type
 * 01, the request's command code), read with readportserial (a Java method
 * reads it itself). Beside each sender below is the answer's data, the PL bytes
 * after the PL field; "00" is a setting's success. Inventory tags come as
 * notifications, frame type 02 and command 22: rssi pc(2) epc(n) crc(2) (PL
 * n + 5). A refusal is the error frame BB 01 FF 00 01 code cs 7E, which answers
 * the call in flight. docs/answers.md has the whole table of both families.
 */
#ifndef TAGWELL_MAGIC_H
#define TAGWELL_MAGIC_H

#include <tagwell/export.h>
#include <tagwell/status.h>

TAGWELL_BEGIN_DECLS

/* Transmit buffer: the last Magic frame built, from offset 0. Zero at load. */
TAGWELL_API extern unsigned char Magicmessagebuf[50];
/* Receive buffer: a Java method's reply is put here from offset 0, every byte
 * after it set to 0 (all 50 when no reply came). Zero at load. */
TAGWELL_API extern unsigned char Magicbuf[50];

/* Stores the 8-bit sum of frame[1] to frame[n - 1] in frame[n] (0 when n <= 1).
 * Does nothing when frame is null or n is negative. */
TAGWELL_API void MagicCheckSum(unsigned char *frame, int n);
/* Returns 1 when frame[n] equals the 8-bit sum of frame[1] to frame[n - 1],
 * otherwise 0 (also when frame is null or n is negative). */
TAGWELL_API int MagicIsCheckSum(const unsigned char *frame, int n);
/* Builds BB 00 command checksum 7E (no PL field) in Magicmessagebuf. Returns 5. */
TAGWELL_API int MagicMakeMessage(unsigned char command);
/* Builds BB 00 command payload[0..n-1] checksum 7E in Magicmessagebuf; the first
 * two payload bytes are taken as the PL field unexamined. Returns n + 5, or 0
 * with nothing built when n is negative or over 45, or payload is null with n > 0. */
TAGWELL_API int MagicMakeMessageData(unsigned char command, const unsigned char *payload, int n);

/* 1A, PL 3: the three I/O bytes in order. Frame 10 bytes. Answer: p1 p2 p3. */
TAGWELL_API int MagicSetIOParameter(unsigned char first, unsigned char second, unsigned char third);
/* F3, PL 0. Frame 7 bytes. Answer (PL 0x16): chStart chEnd, then 20 RSSI values. */
TAGWELL_API int MagicTestRssi(void);
/* F2, PL 0. Frame 7 bytes. Answer (PL 0x16): chStart chEnd, then 20 jammer values. */
TAGWELL_API int MagicScanJammer(void);
/* F0, PL 4: first, second, value bits 15-8, 7-0. Frame 11 bytes. Logs
 * "messa=11" at ERROR level before writing, also when the port is closed. Answer: 00. */
TAGWELL_API int MagicSetParameter(unsigned char first, unsigned char second, int value);
/* F1, PL 0. Frame 7 bytes. Answer: p1 p2 p3 p4. */
TAGWELL_API int MagicGetParameter(void);
/* B0, PL 1: FF when on is 1, otherwise 00. Frame 8 bytes. Answer: 00. */
TAGWELL_API int MagicSetContinuousCarrier(unsigned char on);
/* B6, PL 2: power bits 15-8, 7-0 (hundredths of a dBm). Frame 9 bytes. Answer: 00. */
TAGWELL_API int MagicSetTransmissionPower(int power);
/* B7, PL 0. Frame 7 bytes. Answer: powerH powerL, hundredths of a dBm (07 D0: 20 dBm). */
TAGWELL_API int MagicGetTransmissionPower(void);
/* AD, PL 1: FF when on is 1, otherwise 00. Frame 8 bytes. Answer: 00. */
TAGWELL_API int MagicSetAutoFrequencyHopping(unsigned char on);
/* AA, PL 0. Frame 7 bytes. Answer: the channel. */
TAGWELL_API int MagicGetChannel(void);
/* AB, PL 1: the channel. Frame 8 bytes. Answer: 00. */
TAGWELL_API int MagicSetChannel(unsigned char channel);
/* 07, PL 1: the setting. Frame 8 bytes. Answer: 00. */
TAGWELL_API int MagicSetFrequency(unsigned char setting);
/* 0E, PL 2: query bits 15-8, 7-0. Frame 9 bytes. Answer: 00. */
TAGWELL_API int MagicSetQuery(int query);
/* 0D, PL 0. Frame 7 bytes. Answer: q1 q2, the query word. */
TAGWELL_API int MagicQuery(void);
/* 12, PL as given (1 when well formed), then the select setting. Frame 8 bytes. Answer: 00. */
TAGWELL_API int MagicSetSelect(int parameter_length, unsigned char setting);
/* 28, PL 0. Frame 7 bytes. Answer: 00, after the last notification. */
TAGWELL_API int MagicStopMultiInventory(void);
/* 27, PL 3: 22, count bits 15-8, 7-0. Frame 10 bytes. Answer: a notification per tag read,
 * until 28 stops it. */
TAGWELL_API int MagicMultiInventory(int count);
/* 22, PL 0. Frame 7 bytes. Answer: a notification per tag; none in the field: the error
 * frame with code 15. */
TAGWELL_API int MagicInventory(void);

/* The tag senders take their PL field from parameter_length and send it
 * unexamined (its low 16 bits); the password is always 4 bytes. */

/* 65: password, L (2 bytes), EPC. Frame L + 13 bytes (well-formed PL L + 6);
 * refused when L is negative or over 37. Answer: pcLen pc(2) epc(n) 00, or the error frame. */
TAGWELL_API int MagicKill(int parameter_length, const unsigned char *password, int epc_length,
                          const unsigned char *epc);
/* 82: password, L (2 bytes), EPC, lock value bits 23-16, 15-8, 7-0. Frame
 * L + 16 bytes (well-formed PL L + 9); refused when L is negative or over 34. Answer: as 65's. */
TAGWELL_API int MagicLock(int parameter_length, const unsigned char *password, int epc_length,
                          const unsigned char *epc, int lock_value);
/* 49: password, L (2 bytes), EPC, bank, start (2 bytes), n (2 bytes), n data
 * bytes. Frame L + n + 18 bytes (well-formed PL L + n + 11); refused when L or
 * n is negative or L + n is over 32. Answer: as 65's. */
TAGWELL_API int MagicWriteLableMemory(int parameter_length, const unsigned char *password,
                                      int epc_length, const unsigned char *epc, unsigned char bank,
                                      int start, int n, const unsigned char *data);
/* 39: password, L (2 bytes), EPC, bank, start (2 bytes), count (2 bytes).
 * Frame L + 18 bytes (well-formed PL L + 11); refused when L is negative or over 32.
 * Answer: pcLen pc(2) epc(n) data(m), or the error frame. */
TAGWELL_API int MagicReadLableMemory(int parameter_length, const unsigned char *password,
                                     int epc_length, const unsigned char *epc, unsigned char bank,
                                     int start, int count);
/* 0C: selection, pointer (4 bytes), mask_bits, truncate, then mask_bits / 8
 * whole mask bytes (a last partial byte is not sent). Frame mask_bits / 8 + 14
 * bytes (well-formed PL mask_bits / 8 + 7); always fits. Answer: 00. */
TAGWELL_API int MagicSelect(int parameter_length, unsigned char selection, int pointer,
                            unsigned char mask_bits, unsigned char truncate,
                            const unsigned char *mask);

TAGWELL_END_DECLS

#endif
