/*
 * Derives what a tag backscatters and what its banks read as. The PC word and the CRC-16 are
 * worked out from the EPC on each call and not stored, so a change to epc shows at once in pc(),
 * crc() and the EPC bank. The reserved bank is likewise put together from the two password fields,
 * and set_passwords splits such bytes back into them.
 */
#include "sim/modules/tag.h"

#include "sim/line/fields.h"
#include "sim/line/frames.h"

namespace tagwell::sim {

namespace {

// Which lock bits guard a bank: its lock bit, the second bit of a pair making it permanent.
std::uint16_t lock_bits_of(std::uint8_t bank) {
    switch (bank) {
    case reserved_bank: return 0x3C0; // both passwords
    case epc_bank: return 0x030;
    case tid_bank: return 0x00C;
    default: return 0x003;
    }
}

} // namespace

std::uint16_t tag_crc16(const Bytes &bytes) {
    unsigned crc = 0xFFFF;
    for (std::uint8_t byte : bytes) {
        crc ^= static_cast<unsigned>(byte) << 8;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000u) ? ((crc << 1) ^ 0x1021u) : (crc << 1);
        crc &= 0xFFFFu;
    }
    return static_cast<std::uint16_t>(~crc & 0xFFFFu);
}

// A 12-byte EPC is 6 words, and 6 << 11 gives 0x3000.
std::uint16_t tag_pc(const Bytes &epc) { return static_cast<std::uint16_t>((epc.size() / 2) << 11); }

Bytes pc_epc_crc(const Bytes &epc) {
    Bytes out = be16(tag_pc(epc));
    append(out, epc);
    put_be16(out, tag_crc16(out));
    return out;
}

std::uint16_t Tag::pc() const { return tag_pc(epc); }

std::uint16_t Tag::crc() const {
    Bytes covered = be16(pc());
    append(covered, epc);
    return tag_crc16(covered);
}

Bytes Tag::pc_epc_crc() const { return sim::pc_epc_crc(epc); }

std::optional<Bytes> Tag::bank(std::uint8_t number) const {
    switch (number) {
    case reserved_bank: return concat({be32(kill_password), be32(access_password)});
    case epc_bank: return concat({be16(crc()), be16(pc()), epc});
    case tid_bank: return tid;
    case user_bank: return user;
    default: return std::nullopt;
    }
}

// A permanent bit alone does not lock: 0x010 & 0x030 & 0x2AA is 0, while 0x020 gives 0x020.
bool Tag::locked(std::uint8_t number) const {
    // The first bit of each guarding pair is the lock bit.
    return (lock & lock_bits_of(number) & 0x2AA) != 0;
}

void Tag::set_passwords(const Bytes &reserved) {
    kill_password = be32_at(reserved.data());
    access_password = be32_at(reserved.data() + 4);
}

} // namespace tagwell::sim
