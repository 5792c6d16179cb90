// One function per module command. They differ only in their command codes
// and payload layouts; building and writing the frame is send()'s.
#include <tagwell/reader.h>

#include "reader/send.h"

using tagwell::reader::Payload;
using tagwell::reader::send;

namespace {

// The senders take bare pointers with no length, so a copy cannot check its source: callers must
// hand over arrays of at least these sizes.
constexpr int kPasswordBytes = 4;
constexpr int kUidBytes = 8;
constexpr int kIdentifierBytes = 12;
constexpr int kInventoryBlockBytes = 10;
// The region code that tells the module a user-defined frequency plan follows.
constexpr unsigned char kUserDefinedRegion = 4;

// A Payload cannot be copied, because its writer points into its own bytes. Each sender therefore
// fills one on its own stack and passes it by reference, and send() is done with it before it goes
// out of scope.
int send_byte(unsigned char address, unsigned char command, unsigned char value) {
    Payload payload;
    payload.writer.byte(value);
    return send(address, command, payload);
}

} // namespace

extern "C" {

// ---- Without payload ----

int ReadGpioValue12(unsigned char address) { return send(address, 0x60); }
int GetAntDetector12(unsigned char address) { return send(address, 0x63); }
int GetReaderIdentifier(unsigned char address) { return send(address, 0x68); }
int GetRfProfile(unsigned char address) { return send(address, 0x6A); }
int ResetDevice(unsigned char address) { return send(address, 0x70); }
int GetFirmwareVersion(unsigned char address) { return send(address, 0x72); }
int GetWorkAntenna(unsigned char address) { return send(address, 0x75); }
int GetOutputPower(unsigned char address) { return send(address, 0x77); }
int GetFrequencyRegion12(unsigned char address) { return send(address, 0x79); }
int GetReaderTemperature(unsigned char address) { return send(address, 0x7B); }
int GetDrmMode12(unsigned char address) { return send(address, 0x7D); }
int GetAccessEpcMatch12(unsigned char address) { return send(address, 0x86); }
// 0x8E does not directly follow the setter's 0x8C, unlike pairs such as 0x76 and 0x77, so a
// getter's code cannot be worked out from its setter's.
int GetImpinjFastTid(unsigned char address) { return send(address, 0x8E); }
int GetInventoryBuffer12(unsigned char address) { return send(address, 0x90); }
int GetAndResetInventoryBuffer12(unsigned char address) { return send(address, 0x91); }
int GetInventoryBufferTagCount12(unsigned char address) { return send(address, 0x92); }
int ResetInventoryBuffer12(unsigned char address) { return send(address, 0x93); }
int GetBufferDataFrameInterval12(unsigned char address) { return send(address, 0x95); }
int InventoryISO18000(unsigned char address) { return send(address, 0xB0); }

// ---- One payload byte ----

int SetAntDetector12(unsigned char address, unsigned char setting) { return send_byte(address, 0x62, setting); }
int SetRfProfile(unsigned char address, unsigned char profile) { return send_byte(address, 0x69, profile); }
// The frame itself goes to address; new_address travels only as the payload byte. Both are
// unsigned char, so the compiler does not notice swapped arguments.
int SetReaderAddress(unsigned char address, unsigned char new_address) { return send_byte(address, 0x73, new_address); }
int SetWorkAntenna(unsigned char address, unsigned char antenna) { return send_byte(address, 0x74, antenna); }
int SetOutputPower(unsigned char address, unsigned char power) { return send_byte(address, 0x76, power); }
int SetBeepMode(unsigned char address, unsigned char mode) { return send_byte(address, 0x7A, mode); }
int SetDrmMode12(unsigned char address, unsigned char mode) { return send_byte(address, 0x7C, mode); }
int GetRFReturnLoss(unsigned char address, unsigned char parameter) { return send_byte(address, 0x7E, parameter); }
int Inventory12(unsigned char address, unsigned char parameter) { return send_byte(address, 0x80, parameter); }
// Shares its code with SetAccessEpcMatch but sends the match mode alone: no
// length byte, no EPC.
int CancelAccessEpcMatch(unsigned char address, unsigned char mode) { return send_byte(address, 0x85, mode); }
int InventoryReal12(unsigned char address, unsigned char parameter) { return send_byte(address, 0x89, parameter); }
int SetImpinjFastTid(unsigned char address, unsigned char setting) { return send_byte(address, 0x8C, setting); }
int SetBufferDataFrameInterval12(unsigned char address, unsigned char interval) {
    return send_byte(address, 0x94, interval);
}

// ---- Payloads of their own ----

int WriteGpioValue12(unsigned char address, unsigned char gpio, unsigned char value) {
    Payload payload;
    // The order of the chained calls is the order of the bytes on the line, here gpio and then
    // value.
    payload.writer.byte(gpio).byte(value);
    return send(address, 0x61, payload);
}

// Exactly 12 bytes are copied and no terminator is looked for, so the caller pads a shorter
// identifier: a name of 5 characters needs 7 more bytes behind it.
int SetReaderIdentifier(unsigned char address, const unsigned char *identifier) {
    Payload payload;
    payload.writer.copy(identifier, kIdentifierBytes);
    return send(address, 0x67, payload);
}

// The payload is three bytes whatever the region. Region 4 announces a user-defined plan, which
// takes six, so such a plan goes through SetUserDefineFrequency instead.
int SetFrequencyRegion(unsigned char address, unsigned char region, unsigned char second, unsigned char third) {
    Payload payload;
    payload.writer.byte(region).byte(second).byte(third);
    return send(address, 0x78, payload);
}

// Same code as SetFrequencyRegion; the frequency comes second among the
// arguments but last on the line, and its top byte is not sent.
int SetUserDefineFrequency(unsigned char address, int frequency, unsigned char first, unsigned char second) {
    // The payload has the layout of bytes 4 to 9 of the 11-byte region answer. A frequency of
    // 915000 is 0x0DF638, so with first 0x0A and second 0x05 the payload is 04 0A 05 0D F6 38. The
    // cast through unsigned int keeps a negative value from being sign-extended where long has 64
    // bits.
    Payload payload;
    payload.writer.byte(kUserDefinedRegion)
        .byte(first)
        .byte(second)
        .be24(static_cast<unsigned long>(static_cast<unsigned int>(frequency)));
    return send(address, 0x78, payload);
}

// The password goes last here, but first in WriteTag12 and LockTag12.
int ReadTag12(unsigned char address, unsigned char bank, unsigned char word_address, unsigned char word_count,
              const unsigned char *password) {
    Payload payload;
    // Seven bytes in all: bank 1, word address 2 and word count 6 go out as 01 02 06, followed by
    // the four password bytes.
    payload.writer.byte(bank).byte(word_address).byte(word_count).copy(password, kPasswordBytes);
    return send(address, 0x81, payload);
}

// n only says how many data bytes follow; the word count goes out as given.
int WriteTag12(unsigned char address, const unsigned char *password, unsigned char bank, unsigned char word_address,
               unsigned char word_count, const unsigned char *data, int n) {
    Payload payload;
    // The caller keeps n in step with word_count, since the two are not compared here. With n of 4
    // the payload is 4 + 3 + 4 = 11 bytes. A negative n, or an n too large for the room left,
    // fails the payload, and send() returns 0 with nothing written.
    payload.writer.copy(password, kPasswordBytes).byte(bank).byte(word_address).byte(word_count).copy(data, n);
    return send(address, 0x82, payload);
}

// Six bytes: the password, then first and second just as the caller gives them.
int LockTag12(unsigned char address, const unsigned char *password, unsigned char first, unsigned char second) {
    Payload payload;
    payload.writer.copy(password, kPasswordBytes).byte(first).byte(second);
    return send(address, 0x83, payload);
}

// The password is the whole payload. A null one fails the copy, so no kill frame is written and
// the result is 0.
int KillTag12(unsigned char address, const unsigned char *password) {
    Payload payload;
    payload.writer.copy(password, kPasswordBytes);
    return send(address, 0x84, payload);
}

// n is both the length byte sent and the number of bytes read from epc, so epc must hold at least
// n. A 12-byte EPC makes a payload of 14 bytes: mode, 0C, then the EPC. The length byte and EPC
// are what set this apart from CancelAccessEpcMatch, which sends one byte under the same code.
int SetAccessEpcMatch(unsigned char address, unsigned char mode, unsigned char n, const unsigned char *epc) {
    Payload payload;
    payload.writer.byte(mode).byte(n).copy(epc, n);
    return send(address, 0x85, payload);
}

// The ten bytes go out unchanged and in order; the caller lays out the block, and nothing in it is
// checked here.
int FastSwitchInventory12(unsigned char address, const unsigned char *block) {
    Payload payload;
    payload.writer.copy(block, kInventoryBlockBytes);
    return send(address, 0x8A, payload);
}

int CustomizedInventory12(unsigned char address, unsigned char first, unsigned char second, unsigned char third) {
    Payload payload;
    payload.writer.byte(first).byte(second).byte(third);
    return send(address, 0x8B, payload);
}

// Ten bytes: the UID at payload offsets 0 to 7, start at 8 and count at 9.
int ReadTagISO18000(unsigned char address, const unsigned char *uid, unsigned char start, unsigned char count) {
    Payload payload;
    payload.writer.copy(uid, kUidBytes).byte(start).byte(count);
    return send(address, 0xB1, payload);
}

// u only places the fields after the UID; n is both the count sent and the
// number of data bytes copied.
int WriteTagISO18000(unsigned char address, int u, const unsigned char *uid, unsigned char start, unsigned char n,
                     const unsigned char *data) {
    Payload payload;
    // The other ISO 18000 senders always copy 8 UID bytes, and u of 8 gives the same layout: start
    // at payload offset 8, n at 9, data from 10. With n of 4 that is 14 bytes. Any other u shifts
    // every field after the UID.
    payload.writer.copy(uid, u).byte(start).byte(n).copy(data, n);
    return send(address, 0xB2, payload);
}

// The layout is the same nine bytes as in QueryTagISO18000, so the command code alone decides
// between locking a byte and asking about it.
int LockTagISO18000(unsigned char address, const unsigned char *uid, unsigned char byte_address) {
    Payload payload;
    payload.writer.copy(uid, kUidBytes).byte(byte_address);
    return send(address, 0xB3, payload);
}

// Must keep 0xB4: with 0xB3 the same payload would be a lock command.
int QueryTagISO18000(unsigned char address, const unsigned char *uid, unsigned char byte_address) {
    Payload payload;
    payload.writer.copy(uid, kUidBytes).byte(byte_address);
    return send(address, 0xB4, payload);
}

} // extern "C"
