// One function per module command. They differ only in their command codes
// and payload layouts; building and writing the frame is send()'s.
#include <tagwell/reader.h>

#include "reader/send.h"
#include "reader/senders.h"

using tagwell::reader::Payload;
using tagwell::reader::send;
namespace command = tagwell::reader::command;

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

int ReadGpioValue12(unsigned char address) { return send(address, command::kReadGpioValue); }
int GetAntDetector12(unsigned char address) { return send(address, command::kGetAntDetector); }
int GetReaderIdentifier(unsigned char address) { return send(address, command::kGetReaderIdentifier); }
int GetRfProfile(unsigned char address) { return send(address, command::kGetRfProfile); }
int ResetDevice(unsigned char address) { return send(address, command::kResetDevice); }
int GetFirmwareVersion(unsigned char address) { return send(address, command::kGetFirmwareVersion); }
int GetWorkAntenna(unsigned char address) { return send(address, command::kGetWorkAntenna); }
int GetOutputPower(unsigned char address) { return send(address, command::kGetOutputPower); }
int GetFrequencyRegion12(unsigned char address) { return send(address, command::kGetFrequencyRegion); }
int GetReaderTemperature(unsigned char address) { return send(address, command::kGetReaderTemperature); }
int GetDrmMode12(unsigned char address) { return send(address, command::kGetDrmMode); }
int GetAccessEpcMatch12(unsigned char address) { return send(address, command::kGetAccessEpcMatch); }
int GetImpinjFastTid(unsigned char address) { return send(address, command::kGetImpinjFastTid); }
int GetInventoryBuffer12(unsigned char address) { return send(address, command::kGetInventoryBuffer); }
int GetAndResetInventoryBuffer12(unsigned char address) { return send(address, command::kGetAndResetInventoryBuffer); }
int GetInventoryBufferTagCount12(unsigned char address) { return send(address, command::kGetInventoryBufferTagCount); }
int ResetInventoryBuffer12(unsigned char address) { return send(address, command::kResetInventoryBuffer); }
int GetBufferDataFrameInterval12(unsigned char address) { return send(address, command::kGetBufferDataFrameInterval); }
int InventoryISO18000(unsigned char address) { return send(address, command::kInventoryISO18000); }

// ---- One payload byte ----

int SetAntDetector12(unsigned char address, unsigned char setting) {
    return send_byte(address, command::kSetAntDetector, setting);
}
int SetRfProfile(unsigned char address, unsigned char profile) {
    return send_byte(address, command::kSetRfProfile, profile);
}
int SetReaderAddress(unsigned char address, unsigned char new_address) {
    return send_byte(address, command::kSetReaderAddress, new_address);
}
int SetWorkAntenna(unsigned char address, unsigned char antenna) {
    return send_byte(address, command::kSetWorkAntenna, antenna);
}
int SetOutputPower(unsigned char address, unsigned char power) {
    return send_byte(address, command::kSetOutputPower, power);
}
int SetBeepMode(unsigned char address, unsigned char mode) { return send_byte(address, command::kSetBeepMode, mode); }
int SetDrmMode12(unsigned char address, unsigned char mode) { return send_byte(address, command::kSetDrmMode, mode); }
int GetRFReturnLoss(unsigned char address, unsigned char parameter) {
    return send_byte(address, command::kGetRFReturnLoss, parameter);
}
int Inventory12(unsigned char address, unsigned char parameter) {
    return send_byte(address, command::kInventory, parameter);
}
// Shares its code with SetAccessEpcMatch but sends the match mode alone: no
// length byte, no EPC.
int CancelAccessEpcMatch(unsigned char address, unsigned char mode) {
    return send_byte(address, command::kCancelAccessEpcMatch, mode);
}
int InventoryReal12(unsigned char address, unsigned char parameter) {
    return send_byte(address, command::kInventoryReal, parameter);
}
int SetImpinjFastTid(unsigned char address, unsigned char setting) {
    return send_byte(address, command::kSetImpinjFastTid, setting);
}
int SetBufferDataFrameInterval12(unsigned char address, unsigned char interval) {
    return send_byte(address, command::kSetBufferDataFrameInterval, interval);
}

// ---- Payloads of their own ----

int WriteGpioValue12(unsigned char address, unsigned char gpio, unsigned char value) {
    Payload payload;
    payload.writer.byte(gpio).byte(value);
    return send(address, command::kWriteGpioValue, payload);
}

int SetReaderIdentifier(unsigned char address, const unsigned char *identifier) {
    Payload payload;
    payload.writer.copy(identifier, kIdentifierBytes);
    return send(address, command::kSetReaderIdentifier, payload);
}

int SetFrequencyRegion(unsigned char address, unsigned char region, unsigned char second, unsigned char third) {
    Payload payload;
    payload.writer.byte(region).byte(second).byte(third);
    return send(address, command::kSetFrequencyRegion, payload);
}

// Same code as SetFrequencyRegion; the frequency comes second among the
// arguments but last on the line, and its top byte is not sent.
int SetUserDefineFrequency(unsigned char address, int frequency, unsigned char first, unsigned char second) {
    Payload payload;
    payload.writer.byte(kUserDefinedRegion)
        .byte(first)
        .byte(second)
        .be24(static_cast<unsigned long>(static_cast<unsigned int>(frequency)));
    return send(address, command::kSetUserDefineFrequency, payload);
}

// The password goes last here, but first in WriteTag12 and LockTag12.
int ReadTag12(unsigned char address, unsigned char bank, unsigned char word_address, unsigned char word_count,
              const unsigned char *password) {
    Payload payload;
    payload.writer.byte(bank).byte(word_address).byte(word_count).copy(password, kPasswordBytes);
    return send(address, command::kReadTag, payload);
}

// n only says how many data bytes follow; the word count goes out as given.
int WriteTag12(unsigned char address, const unsigned char *password, unsigned char bank, unsigned char word_address,
               unsigned char word_count, const unsigned char *data, int n) {
    Payload payload;
    payload.writer.copy(password, kPasswordBytes).byte(bank).byte(word_address).byte(word_count).copy(data, n);
    return send(address, command::kWriteTag, payload);
}

int LockTag12(unsigned char address, const unsigned char *password, unsigned char first, unsigned char second) {
    Payload payload;
    payload.writer.copy(password, kPasswordBytes).byte(first).byte(second);
    return send(address, command::kLockTag, payload);
}

int KillTag12(unsigned char address, const unsigned char *password) {
    Payload payload;
    payload.writer.copy(password, kPasswordBytes);
    return send(address, command::kKillTag, payload);
}

int SetAccessEpcMatch(unsigned char address, unsigned char mode, unsigned char n, const unsigned char *epc) {
    Payload payload;
    payload.writer.byte(mode).byte(n).copy(epc, n);
    return send(address, command::kSetAccessEpcMatch, payload);
}

int FastSwitchInventory12(unsigned char address, const unsigned char *block) {
    Payload payload;
    payload.writer.copy(block, kInventoryBlockBytes);
    return send(address, command::kFastSwitchInventory, payload);
}

int CustomizedInventory12(unsigned char address, unsigned char first, unsigned char second, unsigned char third) {
    Payload payload;
    payload.writer.byte(first).byte(second).byte(third);
    return send(address, command::kCustomizedInventory, payload);
}

int ReadTagISO18000(unsigned char address, const unsigned char *uid, unsigned char start, unsigned char count) {
    Payload payload;
    payload.writer.copy(uid, kUidBytes).byte(start).byte(count);
    return send(address, command::kReadTagISO18000, payload);
}

// u only places the fields after the UID; n is both the count sent and the
// number of data bytes copied.
int WriteTagISO18000(unsigned char address, int u, const unsigned char *uid, unsigned char start, unsigned char n,
                     const unsigned char *data) {
    Payload payload;
    payload.writer.copy(uid, u).byte(start).byte(n).copy(data, n);
    return send(address, command::kWriteTagISO18000, payload);
}

int LockTagISO18000(unsigned char address, const unsigned char *uid, unsigned char byte_address) {
    Payload payload;
    payload.writer.copy(uid, kUidBytes).byte(byte_address);
    return send(address, command::kLockTagISO18000, payload);
}

int QueryTagISO18000(unsigned char address, const unsigned char *uid, unsigned char byte_address) {
    Payload payload;
    payload.writer.copy(uid, kUidBytes).byte(byte_address);
    return send(address, command::kQueryTagISO18000, payload);
}

} // extern "C"
