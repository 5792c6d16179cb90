#include "sim/modules/tag.h"

#include <algorithm>

#include "sim/line/fields.h"
#include "sim/line/frames.h"

namespace tagwell::sim {

namespace {

constexpr std::size_t kEpcStart = 4;     // the EPC bank's EPC after its CRC and PC words
constexpr std::size_t kMaxEpcWords = 31; // what the PC's five length bits can say

int shift_of(LockField field) { return 8 - 2 * static_cast<int>(field); }

// The field that guards a bank's byte: the reserved bank holds both passwords.
LockField field_of(std::uint8_t bank, std::size_t byte) {
    switch (bank) {
    case reserved_bank: return byte < 4 ? kill_field : access_field;
    case epc_bank: return epc_field;
    case tid_bank: return tid_field;
    default: return user_field;
    }
}

// Whether the action bits let a read (passwords only) or a write through.
bool permits(std::uint8_t action, bool secured) {
    if (action == lock_action::never) return false;
    return action != lock_action::secured_only || secured;
}

// The fields the bytes [first, first + count) of a bank lie in, each
// permitting the access; the reserved bank's two passwords are guarded apart.
bool fields_permit(const Tag &tag, std::uint8_t bank, std::size_t first, std::size_t count, bool secured,
                   bool reading) {
    // A bank's lock guards its writes only; a password's, its reads too.
    if (reading && bank != reserved_bank) return true;
    for (std::size_t byte = first; byte < first + count; ++byte)
        if (!permits(tag.action(field_of(bank, byte)), secured)) return false;
    return true;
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

std::uint8_t Tag::action(LockField field) const { return static_cast<std::uint8_t>(lock >> shift_of(field) & 0x3); }

std::uint32_t Tag::lock_payload(LockField field, std::uint8_t action) {
    const int shift = shift_of(field);
    return 0x3u << (shift + 10) | static_cast<std::uint32_t>(action & 0x3) << shift;
}

std::optional<bool> Tag::secured_by(std::uint32_t password) const {
    if (password != 0) {
        if (password != access_password) return std::nullopt;
        return true;
    }
    return access_password == 0;
}

TagOutcome Tag::read(std::uint8_t number, std::size_t word, std::size_t words, std::uint32_t password,
                     Bytes &out) const {
    const std::optional<bool> secured = secured_by(password);
    if (!secured) return TagOutcome::wrong_password;
    const std::optional<Bytes> content = bank(number);
    const std::size_t first = word * 2;
    if (!content || first > content->size() || (words == 0 && first == content->size()))
        return TagOutcome::memory_overrun;
    const std::size_t count = words == 0 ? content->size() - first : words * 2;
    if (count > content->size() - first) return TagOutcome::memory_overrun;
    if (!fields_permit(*this, number, first, count, *secured, true)) return TagOutcome::memory_locked;
    out.assign(content->begin() + static_cast<long>(first), content->begin() + static_cast<long>(first + count));
    return TagOutcome::done;
}

TagOutcome Tag::write(std::uint8_t number, std::size_t word, const Bytes &data, std::uint32_t password) {
    const std::optional<bool> secured = secured_by(password);
    if (!secured) return TagOutcome::wrong_password;
    std::optional<Bytes> content = bank(number);
    const std::size_t first = word * 2;
    if (!content || first > content->size() || data.size() > content->size() - first) return TagOutcome::memory_overrun;
    if (!fields_permit(*this, number, first, data.size(), *secured, false)) return TagOutcome::memory_locked;
    std::copy(data.begin(), data.end(), content->begin() + static_cast<long>(first));
    switch (number) {
    case reserved_bank:
        kill_password = be32_at(content->data());
        access_password = be32_at(content->data() + 4);
        break;
    case epc_bank: {
        // The PC's length bits set the EPC's length; the tag computes its CRC itself.
        const std::size_t epc_words = std::min<std::size_t>((*content)[2] >> 3, kMaxEpcWords);
        epc.assign(content->begin() + kEpcStart, content->end());
        epc.resize(epc_words * 2, 0x00);
        break;
    }
    case tid_bank: tid = *content; break;
    default: user = *content; break;
    }
    return TagOutcome::done;
}

TagOutcome Tag::apply_lock(std::uint32_t payload, std::uint32_t password) {
    const std::optional<bool> secured = secured_by(password);
    if (!secured) return TagOutcome::wrong_password;
    if (!*secured) return TagOutcome::no_reply;
    const std::uint16_t mask = static_cast<std::uint16_t>(payload >> 10 & 0x3FF);
    const std::uint16_t actions = static_cast<std::uint16_t>(payload & 0x3FF);
    const std::uint16_t changed = static_cast<std::uint16_t>((lock & ~mask) | (actions & mask));
    for (LockField field : {kill_field, access_field, epc_field, tid_field, user_field}) {
        const int shift = shift_of(field);
        const bool permanent = (lock >> shift & 0x1) != 0;
        if (permanent && ((lock ^ changed) >> shift & 0x3) != 0) return TagOutcome::memory_locked;
    }
    lock = changed;
    return TagOutcome::done;
}

TagOutcome Tag::kill(std::uint32_t password) {
    if (kill_password == 0) return TagOutcome::not_killable;
    if (password != kill_password) return TagOutcome::wrong_password;
    killed = true;
    return TagOutcome::done;
}

} // namespace tagwell::sim
