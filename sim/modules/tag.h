// A tag in a simulated module's field, the same for both families: its EPC
// with the PC and CRC-16 it backscatters, its memory banks, its passwords and
// its lock state. Each module applies its family's commands to it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "sim/line/terminal.h"

namespace tagwell::sim {

// The memory banks of a tag, by their number in both families' commands.
enum Bank : std::uint8_t { reserved_bank = 0, epc_bank = 1, tid_bank = 2, user_bank = 3 };

struct Tag {
    Bytes epc;                         // whole words: an even count of bytes; the PC's length bits follow its size
    Bytes tid = Bytes(12, 0);          // the TID bank
    Bytes user = Bytes(16, 0);         // the user bank
    std::uint32_t access_password = 0; // 0: no password needed
    std::uint32_t kill_password = 0;   // 0: the tag cannot be killed
    std::uint8_t rssi = 0xC8;          // the signal strength a module reports for it
    // Lock bits as a Magic lock command's action field gives them, two per
    // area from bit 9 down: kill password, access password, EPC, TID, user.
    // The first bit of a pair locks the area, the second makes that permanent.
    std::uint16_t lock = 0;
    // The two lock bytes of the last reader LockTag that reached the tag, as sent.
    std::optional<std::array<std::uint8_t, 2>> lock_bytes;
    bool killed = false;

    std::uint16_t pc() const;  // EPC length in words in bits 15-11
    std::uint16_t crc() const; // the CRC-16 the tag keeps over its PC and EPC
    // pc(2) epc(n) crc(2), as an inventory backscatters them.
    Bytes pc_epc_crc() const;
    // The whole bank as the tag holds it (reserved: kill then access
    // password; EPC: CRC, PC, EPC); nothing for a number that is no bank.
    std::optional<Bytes> bank(std::uint8_t number) const;
    // Writes to the bank refused by the Magic lock bits.
    bool locked(std::uint8_t number) const;
    // Sets both passwords from the reserved bank's 8 bytes.
    void set_passwords(const Bytes &reserved);
};

// The CRC-16 of ISO/IEC 13239 (polynomial 0x1021, preset 0xFFFF, inverted).
std::uint16_t tag_crc16(const Bytes &bytes);
// The PC word of an EPC of the given length: its word count in the top five bits.
std::uint16_t tag_pc(const Bytes &epc);
// pc(2) epc(n) crc(2) of a tag with this EPC.
Bytes pc_epc_crc(const Bytes &epc);

} // namespace tagwell::sim
