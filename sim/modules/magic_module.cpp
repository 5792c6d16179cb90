#include "sim/modules/magic_module.h"

#include <algorithm>

#include "sim/line/fields.h"
#include "sim/line/frames.h"
#include "sim/protocol.h"

namespace tagwell::sim {

namespace {

using protocol::kMagicHeader;
using protocol::kMagicEndMark;
constexpr std::uint8_t kNotification = protocol::kMagicNotification;
constexpr std::uint8_t kErrorCode = protocol::kMagicError;
constexpr std::uint8_t kDone = 0x00;

// Unscoped and one byte wide, so the values compare directly with the command byte of a frame.
enum Command : std::uint8_t {
    set_frequency = 0x07,
    select = 0x0C,
    query = 0x0D,
    set_query = 0x0E,
    set_select = 0x12,
    set_io_parameter = 0x1A,
    inventory = 0x22,
    multi_inventory = 0x27,
    stop_multi_inventory = 0x28,
    read_memory = 0x39,
    write_memory = 0x49,
    kill = 0x65,
    lock = 0x82,
    get_channel = 0xAA,
    set_channel = 0xAB,
    set_hopping = 0xAD,
    set_carrier = 0xB0,
    set_power = 0xB6,
    get_power = 0xB7,
    set_parameter = 0xF0,
    get_parameter = 0xF1,
    scan_jammer = 0xF2,
    test_rssi = 0xF3,
};

// A frame the module accepts: BB, PL that matches its length, its sum, 7E.
bool well_formed(const Bytes &frame) {
    // The size test comes first: the reads below, and the parameter slice in answer_locked(), rely
    // on at least 7 bytes.
    if (frame.size() < 7 || frame[0] != kMagicHeader || frame.back() != kMagicEndMark) return false;
    if (static_cast<std::size_t>(frame[3] << 8 | frame[4]) + protocol::kMagicOverhead != frame.size()) return false;
    unsigned sum = 0;
    // The sum covers everything between the header and the checksum and keeps its low byte. For BB
    // 01 FF 00 01 15 16 7E the bytes 01 to 15 add up to 0x116, which leaves 0x16.
    for (std::size_t i = 1; i + 2 < frame.size(); ++i) sum += frame[i];
    return static_cast<std::uint8_t>(sum) == frame[frame.size() - 2];
}

// The bits [first, first + count) of bytes, compared with the leading bits of mask.
bool bits_match(const Bytes &bytes, std::uint32_t first, std::size_t count, const Bytes &mask) {
    // A range that runs past the end of the bank is a mismatch, not an error. With a count of 0
    // inside the bank the loop does not run and every tag matches.
    if (first + count > bytes.size() * 8) return false;
    for (std::size_t i = 0; i < count; ++i) {
        // Bits count from the top of each byte: bit 32 is the highest bit of byte 4, which in the
        // EPC bank is the first bit of the EPC, after the CRC and PC words.
        const std::size_t at = first + i;
        const bool tag_bit = bytes[at / 8] >> (7 - at % 8) & 1;
        const bool mask_bit = mask[i / 8] >> (7 - i % 8) & 1;
        if (tag_bit != mask_bit) return false;
    }
    return true;
}

bool selected(const Tag &tag, const MagicSelect &select) {
    // Only whole mask bytes come with the command; the bits of a last partial byte stay unknown.
    const std::size_t count = std::min<std::size_t>(select.mask_bits, select.mask.size() * 8);
    return bits_match(*tag.bank(select.parameter & 0x03), select.pointer, count, select.mask);
}

// The module's code for what a tag operation came to; failed is the
// operation's own failure code, which also reports a tag that did not answer.
std::uint8_t magic_error_of(TagOutcome outcome, std::uint8_t failed) {
    switch (outcome) {
    case TagOutcome::wrong_password: return magic_error::access_denied;
    case TagOutcome::not_killable: return magic_error::kill_failed;
    case TagOutcome::memory_overrun: return magic_error::memory_overrun;
    case TagOutcome::memory_locked: return magic_error::memory_locked;
    default: return failed;
    }
}

} // namespace

Tag magic_tag(const Bytes &epc) {
    Tag tag;
    tag.epc = epc;
    tag.tid = concat({Bytes{0xE2, 0x80, 0x11, 0x05}, epc});
    // With a 12-byte EPC only its first 8 bytes reach the TID, so tags whose EPCs differ only in
    // the last 4 bytes share one. A shorter EPC is filled up with zeros.
    tag.tid.resize(12);
    return tag;
}

MagicState default_magic_state() {
    MagicState state;
    state.field.push_back(magic_tag({0xE2, 0x00, 0x00, 0x17, 0x22, 0x0A, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB}));
    state.field.push_back(magic_tag({0x30, 0x08, 0x33, 0xB2, 0xDD, 0xD9, 0x01, 0x40, 0x00, 0x00, 0x00, 0x01}));
    state.field[1].rssi = 0xB4;
    state.jammer[0] = 0;
    state.jammer[1] = 19;
    state.rssi[0] = 0;
    state.rssi[1] = 19;
    // Each value differs from its neighbours, so a shifted or swapped entry shows: jammer runs
    // from 0xC0 to 0xD3 and rssi from 0xA0 to 0xB3.
    for (std::size_t i = 0; i < 20; ++i) {
        state.jammer[2 + i] = static_cast<std::uint8_t>(0xC0 + i);
        state.rssi[2 + i] = static_cast<std::uint8_t>(0xA0 + i);
    }
    return state;
}

Bytes magic_notification(const Tag &tag) {
    // PL is counted from the data: a 12-byte EPC gives 1 byte of RSSI, 2 of PC, 12 of EPC and 2 of
    // CRC, so 17 or 00 11.
    const Bytes data = concat({Bytes{tag.rssi}, tag.pc_epc_crc()});
    return magic_frame(kNotification, inventory, concat({be16(static_cast<unsigned>(data.size())), data}));
}

Bytes magic_error_frame(std::uint8_t code) { return magic_reply(kErrorCode, {code}); }

MagicModule::MagicModule(MagicState state) : FramedModule(Family::magic), state_(std::move(state)) {}

MagicState MagicModule::state() const {
    // The mutex is not recursive, so a change passed to edit() must not call state() on the same
    // module.
    std::lock_guard<std::mutex> lock(state_mutex_);
    return state_;
}

std::vector<Bytes> MagicModule::answer(const Bytes &frame) {
    std::lock_guard<std::mutex> lock(state_mutex_);
    return answer_locked(frame);
}

std::vector<Bytes> MagicModule::tick() {
    std::lock_guard<std::mutex> lock(state_mutex_);
    const Clock::time_point now = Clock::now();
    if (state_.rounds_left <= 0 || now < next_round_) return {};
    --state_.rounds_left;
    ++state_.rounds_run;
    next_round_ = now + state_.round_interval;
    return inventory_round();
}

FramedModule::AnswerTime MagicModule::time_of(const Bytes &request, const std::vector<Bytes> &reply) const {
    AnswerTime time;
    // A round: a tick's, or the one a single or continuous inventory starts with.
    const bool round = request.empty() ||
                       (request.size() > 2 && (request[2] == inventory || request[2] == multi_inventory));
    if (!round || reply.empty()) return time;
    const ModuleTime module = module_time();
    time.before = module.round;
    for (const Bytes &frame : reply) time.each.push_back(is_tag_answer(frame) ? module.tag : milliseconds(0));
    return time;
}

bool MagicModule::is_tag_answer(const Bytes &frame) const {
    return frame.size() > 2 && frame[0] == kMagicHeader && frame[1] == kNotification;
}

std::vector<Bytes> MagicModule::inventory_round() {
    std::vector<Bytes> notifications;
    // Only mode 00 filters an inventory; in mode 02 the select still applies in tag_access(), but
    // every living tag is reported here.
    const bool filtered = state_.select.set && state_.select_mode == 0x00;
    for (const Tag &tag : state_.field) {
        if (tag.killed || (filtered && !selected(tag, state_.select))) continue;
        notifications.push_back(magic_notification(tag));
    }
    return notifications;
}

std::vector<Bytes> MagicModule::answer_locked(const Bytes &frame) {
    if (!well_formed(frame) || frame[1] != 0x00) return {};
    const std::uint8_t command = frame[2];
    const Bytes parameters(frame.begin() + 5, frame.end() - 2);
    Fields fields(parameters);
    const auto invalid = [] { return std::vector<Bytes>{magic_error_frame(magic_error::invalid_command)}; };

    switch (command) {
    case inventory: {
        if (!parameters.empty()) return invalid();
        std::vector<Bytes> notifications = inventory_round();
        if (notifications.empty()) return {magic_error_frame(magic_error::no_tag)};
        return notifications;
    }
    case multi_inventory: {
        fields.u8(); // 0x22, the single inventory the rounds repeat
        const int count = static_cast<int>(fields.be16());
        if (!fields.done()) return invalid();
        state_.rounds_left = std::min(count, state_.round_limit);
        if (state_.rounds_left == 0) return {};
        --state_.rounds_left;
        ++state_.rounds_run;
        next_round_ = Clock::now() + state_.round_interval;
        return inventory_round();
    }
    case stop_multi_inventory:
        if (!parameters.empty()) return invalid();
        state_.rounds_left = 0;
        return {magic_reply(command, {kDone})};
    case read_memory:
    case write_memory:
    case kill:
    case lock: return tag_access(command, parameters);
    case select: {
        MagicSelect chosen;
        chosen.set = true;
        chosen.parameter = fields.u8();
        chosen.pointer = fields.be32();
        chosen.mask_bits = fields.u8();
        chosen.truncate = fields.u8();
        chosen.mask = fields.rest();
        if (!fields.ok() || chosen.mask.size() != chosen.mask_bits / 8u) return invalid();
        state_.select = chosen;
        return {magic_reply(command, {state_.setting_status})};
    }
    default: break;
    }

    // The settings and queries, each with its fixed parameter length.
    switch (command) {
    case set_frequency: state_.region = fields.u8(); break;
    case set_query: state_.query = static_cast<std::uint16_t>(fields.be16()); break;
    case set_select: state_.select_mode = fields.u8(); break;
    case set_channel: state_.channel = fields.u8(); break;
    case set_hopping: state_.hopping = fields.u8() == 0xFF; break;
    case set_carrier: state_.carrier = fields.u8() == 0xFF; break;
    case set_power: state_.transmit_power = static_cast<std::uint16_t>(fields.be16()); break;
    case set_parameter:
        for (std::uint8_t &parameter : state_.parameters) parameter = fields.u8();
        break;
    case set_io_parameter: {
        const std::uint8_t operation = fields.u8();
        const std::uint8_t pin = fields.u8();
        std::uint8_t value = fields.u8();
        if (!fields.done()) return invalid();
        // Operation 0 sets a pin's direction, 1 its level, 2 reads its level.
        if (pin >= 1 && pin <= 4) {
            if (operation == 0) state_.io_direction[pin - 1u] = value;
            if (operation == 1) state_.io_level[pin - 1u] = value;
            if (operation == 2) value = state_.io_level[pin - 1u];
        }
        return {magic_reply(command, {operation, pin, value})};
    }
    case query:
        if (!fields.done()) return invalid();
        return {magic_reply(command, be16(state_.query))};
    case get_channel:
        if (!fields.done()) return invalid();
        return {magic_reply(command, {state_.channel})};
    case get_power:
        if (!fields.done()) return invalid();
        return {magic_reply(command, be16(state_.transmit_power))};
    case get_parameter:
        if (!fields.done()) return invalid();
        return {magic_reply(command, Bytes(state_.parameters.begin(), state_.parameters.end()))};
    case scan_jammer:
    case test_rssi: {
        if (!fields.done()) return invalid();
        const auto &table = command == scan_jammer ? state_.jammer : state_.rssi;
        return {magic_reply(command, Bytes(table.begin(), table.end()))};
    }
    default: return invalid();
    }
    // A setting: applied above when its parameters had the right length.
    if (!fields.done()) return invalid();
    return {magic_reply(command, {state_.setting_status})};
}

std::vector<Bytes> MagicModule::tag_access(std::uint8_t command, const Bytes &parameters) {
    Fields fields(parameters);
    const std::uint32_t password = fields.be32();
    const Bytes epc = fields.bytes(fields.be16());
    std::uint8_t bank = 0;
    unsigned address = 0;
    unsigned count = 0;
    std::uint32_t lock_value = 0;
    Bytes data;
    if (command == read_memory || command == write_memory) {
        bank = fields.u8();
        address = fields.be16();
        count = fields.be16();
    }
    if (command == write_memory) data = fields.bytes(count);
    if (command == lock) lock_value = static_cast<std::uint32_t>(fields.u8()) << 16 | fields.be16();
    if (!fields.done() || bank > user_bank) return {magic_error_frame(magic_error::invalid_command)};

    std::uint8_t failed;
    switch (command) {
    case read_memory: failed = magic_error::read_failed; break;
    case write_memory: failed = magic_error::write_failed; break;
    case kill: failed = magic_error::kill_failed; break;
    default: failed = magic_error::lock_failed; break;
    }

    // The tag the command names by its EPC, or with no EPC the first one in
    // the field that the select (when it applies) admits.
    const bool filtered = state_.select.set && state_.select_mode != 0x01;
    auto tag = std::find_if(state_.field.begin(), state_.field.end(), [&](const Tag &candidate) {
        if (candidate.killed) return false;
        if (!epc.empty()) return candidate.epc == epc;
        return !filtered || selected(candidate, state_.select);
    });
    if (tag == state_.field.end()) return {magic_error_frame(failed)};

    // The tag as it answered, before the operation changes it.
    const Bytes identity = concat({Bytes{static_cast<std::uint8_t>(tag->epc.size() + 2)}, be16(tag->pc()), tag->epc});
    Bytes outcome = {kDone};
    TagOutcome result = TagOutcome::done;
    switch (command) {
    case kill: result = tag->kill(password); break;
    case read_memory: result = tag->read(bank, address, count, password, outcome); break;
    case write_memory: result = tag->write(bank, address, data, password); break;
    default: result = tag->apply_lock(lock_value, password); break;
    }
    if (result != TagOutcome::done) return {magic_error_frame(magic_error_of(result, failed))};
    return {magic_reply(command, concat({identity, outcome}))};
}

} // namespace tagwell::sim
