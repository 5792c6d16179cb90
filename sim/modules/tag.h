// A tag in a simulated module's field, the same for both families: its EPC
// with the PC and CRC-16 it backscatters, its memory banks, its passwords and
// its lock state, with the air protocol's rules for reading, writing, locking
// and killing. Each module maps its family's commands onto these operations
// and reports their outcome in its family's codes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "sim/line/terminal.h"

namespace tagwell::sim {

// The memory banks of a tag, by their number in both families' commands.
enum Bank : std::uint8_t { reserved_bank = 0, epc_bank = 1, tid_bank = 2, user_bank = 3 };

// The five fields a lock payload names, in its order, each with two action
// bits: the first locks (a password: neither read nor written; a bank: not
// written) unless the tag is secured, the second makes the pair permanent.
enum LockField : std::uint8_t { kill_field = 0, access_field = 1, epc_field = 2, tid_field = 3, user_field = 4 };

// Action bits of one field.
namespace lock_action {
constexpr std::uint8_t open = 0x0;             // open or secured
constexpr std::uint8_t permanently_open = 0x1; // open for good
constexpr std::uint8_t secured_only = 0x2;     // from secured only
constexpr std::uint8_t never = 0x3;            // never (for a bank: never written; for a password: neither)
} // namespace lock_action

// What an operation on a tag came to, in the tag's terms.
enum class TagOutcome : std::uint8_t {
    done,
    wrong_password, // a nonzero access (or kill) password that does not match: the tag does not reply
    no_reply,       // a lock on a tag that is not secured: the tag ignores it
    not_killable,   // a kill of a tag whose kill password is zero
    memory_overrun, // tag error 03: past the bank's end, or no such bank
    memory_locked,  // tag error 04: locked, or a permanent lock that would change
};

struct Tag {
    Bytes epc;                         // whole words: an even count of bytes; the PC's length bits follow its size
    Bytes tid = Bytes(12, 0);          // the TID bank
    Bytes user = Bytes(16, 0);         // the user bank
    std::uint32_t access_password = 0; // 0: the tag is secured without an access
    std::uint32_t kill_password = 0;   // 0: the tag cannot be killed
    std::uint8_t rssi = 0xC8;          // the signal strength a module reports for it
    // Action bits of the five fields, two per field from bit 9 down (kill
    // password, access password, EPC, TID, user), as a lock payload's action
    // half gives them. The TID is permanently locked, as it leaves the factory.
    std::uint16_t lock = 0x00C;
    bool killed = false;

    std::uint16_t pc() const;  // EPC length in words in bits 15-11
    std::uint16_t crc() const; // the CRC-16 the tag keeps over its PC and EPC
    // pc(2) epc(n) crc(2), as an inventory backscatters them.
    Bytes pc_epc_crc() const;
    // The whole bank as the tag holds it (reserved: kill then access
    // password; EPC: CRC, PC, EPC); nothing for a number that is no bank.
    std::optional<Bytes> bank(std::uint8_t number) const;
    // The action bits of one field.
    std::uint8_t action(LockField field) const;

    // The operations of a reader holding the tag singulated, with the access
    // password it gives (0: no access, so the tag stays open unless its own
    // password is 0). A read of 0 words reads to the bank's end.
    TagOutcome read(std::uint8_t bank, std::size_t word, std::size_t words, std::uint32_t password, Bytes &out) const;
    TagOutcome write(std::uint8_t bank, std::size_t word, const Bytes &data, std::uint32_t password);
    // payload: 10 mask bits, then 10 action bits, the fields from the kill
    // password down; all fields change or none.
    TagOutcome apply_lock(std::uint32_t payload, std::uint32_t password);
    TagOutcome kill(std::uint32_t password);

    // The lock payload that sets one field's action bits.
    static std::uint32_t lock_payload(LockField field, std::uint8_t action);

private:
    // Whether an access with this password leaves the tag secured (or only
    // open); nothing when the password is wrong.
    std::optional<bool> secured_by(std::uint32_t password) const;
};

// The CRC-16 of ISO/IEC 13239 (polynomial 0x1021, preset 0xFFFF, inverted).
std::uint16_t tag_crc16(const Bytes &bytes);
// The PC word of an EPC of the given length: its word count in the top five bits.
std::uint16_t tag_pc(const Bytes &epc);
// pc(2) epc(n) crc(2) of a tag with this EPC.
Bytes pc_epc_crc(const Bytes &epc);

} // namespace tagwell::sim
