// The command codes of the Magic senders, named after them, for the senders
// and for the methods that say which answer they wait for.
#pragma once

namespace tagwell::magic::command {

enum : unsigned char {
    kSetFrequency = 0x07,
    kSelect = 0x0C,
    kQuery = 0x0D,
    kSetQuery = 0x0E,
    kSetSelect = 0x12,
    kSetIOParameter = 0x1A,
    kInventory = 0x22,
    kMultiInventory = 0x27,
    kStopMultiInventory = 0x28,
    kReadLableMemory = 0x39,
    kWriteLableMemory = 0x49,
    kKill = 0x65,
    kLock = 0x82,
    kGetChannel = 0xAA,
    kSetChannel = 0xAB,
    kSetAutoFrequencyHopping = 0xAD,
    kSetContinuousCarrier = 0xB0,
    kSetTransmissionPower = 0xB6,
    kGetTransmissionPower = 0xB7,
    kSetParameter = 0xF0,
    kGetParameter = 0xF1,
    kScanJammer = 0xF2,
    kTestRssi = 0xF3,
};

} // namespace tagwell::magic::command
