/*
 * Answers the reader family's command frames out of a state of EPC tags, 6B tags, an inventory
 * buffer and an access match. answer() checks the sum, passes codes that are no tag commands to
 * answer_other, and hands the payload of the rest to answer_tag_command, which returns the frames
 * to send. One mutex guards the state between these commands, edit() and snapshot(). The inventory
 * command fills the buffer that the buffer commands later report and clear. The access match
 * narrows reads, writes, locks and kills, but not inventories.
 */
#include "sim/reader_module.h"

#include <algorithm>

#include "common/byte_reader.h"
#include "sim/frames.h"

namespace tagwell::sim {

namespace {

// A reader frame: A0, length, address, command, payload, checksum.
constexpr std::size_t kFrameOverhead = 5;
constexpr std::size_t kPasswordBytes = 4;
constexpr std::size_t kUidBytes = 8;

enum Command : std::uint8_t {
    inventory = 0x80,
    read_tag = 0x81,
    write_tag = 0x82,
    lock_tag = 0x83,
    kill_tag = 0x84,
    set_access_match = 0x85,
    get_access_match = 0x86,
    inventory_real = 0x89,
    get_buffer = 0x90,
    get_and_reset_buffer = 0x91,
    buffer_tag_count = 0x92,
    reset_buffer = 0x93,
    iso_inventory = 0xB0,
    iso_read = 0xB1,
    iso_write = 0xB2,
    iso_lock = 0xB3,
    iso_query = 0xB4,
};

enum Bank : std::uint8_t { reserved = 0, epc_bank = 1, tid_bank = 2, user_bank = 3 };

// What a 6B lock or query reports for the byte asked about.
constexpr std::uint8_t kIsoUnlocked = 0x00;
constexpr std::uint8_t kIsoLocked = 0x01;
// The access-match answer while no match is set: A0 04 address 86 01 checksum.
constexpr std::uint8_t kNoAccessMatch = 0x01;

// Fields go out high byte first: 0x3000 becomes 30 00. Bits above the low 16 are dropped.
void put16(Bytes &out, unsigned value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void put32(Bytes &out, unsigned long value) {
    put16(out, static_cast<unsigned>(value >> 16) & 0xFFFFu);
    put16(out, static_cast<unsigned>(value) & 0xFFFFu);
}

void append(Bytes &out, const Bytes &more) { out.insert(out.end(), more.begin(), more.end()); }

template <std::size_t N> Bytes bytes_of(const std::array<std::uint8_t, N> &array) {
    return Bytes(array.begin(), array.end());
}

// The PC word, the EPC and its CRC as a tag backscatters them: pc(2) epc(n) crc(2).
Bytes pc_epc_crc(const Bytes &epc) {
    Bytes out;
    put16(out, tag_pc(epc));
    append(out, epc);
    // The CRC covers the PC word as well as the EPC, so both must be in place before it is taken.
    // A 12-byte EPC gives 2 + 12 + 2 = 16 bytes.
    Bytes covered(out);
    put16(out, tag_crc16(covered));
    return out;
}

// The content of a memory bank, as the tag reads it out.
std::optional<Bytes> bank_content(const EpcTag &tag, std::uint8_t bank) {
    switch (bank) {
    case reserved: {
        Bytes out = bytes_of(tag.kill_password);
        append(out, bytes_of(tag.access_password));
        return out;
    }
    // In memory the CRC comes first, ahead of the PC, unlike the order on the air. The EPC
    // therefore starts at byte 4, which write_bank relies on.
    case epc_bank: {
        Bytes pc_epc;
        put16(pc_epc, tag_pc(tag.epc));
        append(pc_epc, tag.epc);
        Bytes out;
        put16(out, tag_crc16(pc_epc));
        append(out, pc_epc);
        return out;
    }
    case tid_bank: return tag.tid;
    case user_bank: return tag.user;
    // read_tag reports a bank number without content as memory_overrun.
    default: return std::nullopt;
    }
}

// Writes words into a bank. The EPC bank takes writes to the EPC words only
// (its CRC and PC follow from the EPC).
std::uint8_t write_bank(EpcTag &tag, std::uint8_t bank, std::size_t at, const Bytes &data) {
    // The whole write must fit. Each bank tests this before it copies, so a refused write leaves
    // the tag unchanged.
    auto inside = [&](std::size_t size) { return at + data.size() <= size; };
    switch (bank) {
    case reserved: {
        if (!inside(8)) return ReaderModule::memory_overrun;
        // The two passwords are joined first because one write may straddle them: 4 bytes at
        // offset 2 change the last two bytes of the kill password and the first two of the access
        // password.
        Bytes both = *bank_content(tag, reserved);
        std::copy(data.begin(), data.end(), both.begin() + static_cast<long>(at));
        std::copy(both.begin(), both.begin() + 4, tag.kill_password.begin());
        std::copy(both.begin() + 4, both.end(), tag.access_password.begin());
        return ReaderModule::success;
    }
    case epc_bank: {
        constexpr std::size_t kEpcStart = 4; // after the CRC and PC words
        // Words 0 and 1 are the CRC and PC. A write that starts there is refused whole, even if it
        // would run on into the EPC.
        if (at < kEpcStart) return ReaderModule::memory_locked;
        if (!inside(kEpcStart + tag.epc.size())) return ReaderModule::memory_overrun;
        // The EPC is overwritten in place and keeps its length, so the PC word stays the same,
        // while the CRC comes out new the next time it is computed.
        std::copy(data.begin(), data.end(), tag.epc.begin() + static_cast<long>(at - kEpcStart));
        return ReaderModule::success;
    }
    case tid_bank: return ReaderModule::memory_locked;
    case user_bank:
        if (!inside(tag.user.size())) return ReaderModule::memory_overrun;
        std::copy(data.begin(), data.end(), tag.user.begin() + static_cast<long>(at));
        return ReaderModule::success;
    default: return ReaderModule::memory_overrun;
    }
}

// A code left out here goes to answer_other even if answer_tag_command has a case for it, so the
// two lists must be kept in step.
bool is_tag_command(std::uint8_t command) {
    switch (command) {
    case inventory: case read_tag: case write_tag: case lock_tag: case kill_tag:
    case set_access_match: case get_access_match: case inventory_real:
    case get_buffer: case get_and_reset_buffer: case buffer_tag_count: case reset_buffer:
    case iso_inventory: case iso_read: case iso_write: case iso_lock: case iso_query:
        return true;
    default:
        return false;
    }
}

std::vector<Bytes> one(Bytes frame) { return {std::move(frame)}; }

// A password of all zeros opens to whatever is given. Otherwise given must point to 4 bytes, so
// callers check the payload before they call this.
bool password_opens(const std::array<std::uint8_t, 4> &password, const std::uint8_t *given) {
    const bool none = std::all_of(password.begin(), password.end(), [](std::uint8_t b) { return b == 0; });
    return none || std::equal(password.begin(), password.end(), given);
}

// The payload of a frame, handed to a ByteReader.
struct Fields {
    explicit Fields(const Bytes &payload) : reader(payload.data(), static_cast<int>(payload.size())) {}
    std::uint8_t byte() { return static_cast<std::uint8_t>(reader.u8()); }
    const std::uint8_t *take(std::size_t n) { return reader.bytes(static_cast<int>(n)); }
    // Asks for no failed read and no byte left over, so a payload that is too long is refused as
    // well. Commands read their fields first and test this once, before they act on the values.
    bool done() const { return reader.ok() && reader.remaining() == 0; }
    tagwell::ByteReader reader;
};

} // namespace

std::uint16_t tag_crc16(const Bytes &bytes) {
    unsigned crc = 0xFFFF;
    for (std::uint8_t byte : bytes) {
        crc ^= static_cast<unsigned>(byte) << 8;
        // Bits pushed above bit 15 may stay until the byte is finished, because only bit 15
        // decides the XOR. The mask after the loop then removes them.
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000u) ? ((crc << 1) ^ 0x1021u) : (crc << 1);
        crc &= 0xFFFFu;
    }
    return static_cast<std::uint16_t>(~crc & 0xFFFFu);
}

// 16 bytes are 8 words, which gives 0x4000. Five bits hold at most 31 words, so 62 bytes is the
// longest EPC whose length fits.
std::uint16_t tag_pc(const Bytes &epc) { return static_cast<std::uint16_t>((epc.size() / 2) << 11); }

Bytes reader_status_frame(std::uint8_t address, std::uint8_t command, std::uint8_t status) {
    return reader_frame(address, command, {status});
}

// Gives a field of two EPC tags and one 6B tag. Only the second EPC tag is given passwords here,
// so commands with a wrong password can be refused by it.
ReaderModule::State ReaderModule::sample_state() {
    State state;
    EpcTag first;
    first.epc = {0xE2, 0x00, 0x34, 0x12, 0x01, 0x2C, 0x03, 0x00, 0x11, 0x22, 0x33, 0x44};
    first.tid = {0xE2, 0x80, 0x11, 0x05, 0x20, 0x00, 0x41, 0x7C, 0x9A, 0x0B, 0x00, 0x01};
    first.user = Bytes(16, 0x00);
    first.rssi = 0x52;
    EpcTag second;
    second.epc = {0x30, 0x08, 0x33, 0xB2, 0xDD, 0xD9, 0x01, 0x40, 0x00, 0x00, 0x00, 0x02};
    second.tid = {0xE2, 0x80, 0x11, 0x05, 0x20, 0x00, 0x41, 0x7C, 0x9A, 0x0B, 0x00, 0x02};
    second.user = Bytes(16, 0x00);
    second.access_password = {0x11, 0x22, 0x33, 0x44};
    second.kill_password = {0x55, 0x66, 0x77, 0x88};
    second.rssi = 0x47;
    state.epc_tags = {first, second};

    IsoTag iso;
    iso.uid = {0xE0, 0x04, 0x01, 0x00, 0x12, 0x34, 0x56, 0x78};
    // Each byte holds its own offset, modulo 256, so data read back shows where it came from.
    for (std::size_t i = 0; i < iso.memory.size(); ++i) iso.memory[i] = static_cast<std::uint8_t>(i);
    state.iso_tags = {iso};
    return state;
}

ReaderModule::ReaderModule(State state) : FramedModule(Family::reader), state_(std::move(state)) {}

// The change runs with the mutex held. It must not call edit(), snapshot() or answer() on the same
// module, since a std::mutex cannot be locked twice by one thread.
void ReaderModule::edit(const std::function<void(State &)> &change) {
    std::lock_guard<std::mutex> lock(mutex_);
    change(state_);
}

// The copy is made under the lock, so the caller can look through it freely while the module goes
// on answering. Later changes do not show in it.
ReaderModule::State ReaderModule::snapshot() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_;
}

std::vector<Bytes> ReaderModule::answer(const Bytes &frame) {
    // A shorter frame lacks an address, command or checksum to index, so it gets no answer at all.
    if (frame.size() < kFrameOverhead) return {};
    const std::uint8_t address = frame[2];
    const std::uint8_t command = frame[3];
    // The checksum makes all bytes of a frame add up to 0 modulo 256. For A0 03 01 92 the sum is
    // 0x136, so the checksum is 0xCA and the total 0x200.
    unsigned sum = 0;
    for (std::uint8_t byte : frame) sum += byte;
    if ((sum & 0xFFu) != 0) return {reader_status_frame(address, command, bad_checksum)};
    // answer_other is called before the mutex is taken, so code there that uses state_ has to lock
    // it itself.
    if (!is_tag_command(command)) return answer_other(frame);
    // The payload lies between the command and the checksum. A frame of 5 bytes gives an empty
    // one.
    const Bytes payload(frame.begin() + 4, frame.end() - 1);
    std::lock_guard<std::mutex> lock(mutex_);
    return answer_tag_command(address, command, payload);
}

std::vector<Bytes> ReaderModule::answer_other(const Bytes &frame) {
    return {reader_status_frame(frame[2], frame[3], unknown_command)};
}

// Expects the caller to hold mutex_, as it reads and changes state_ throughout. The cases check
// the payload before they change anything, so a bad_parameter answer leaves the state as it was.
std::vector<Bytes> ReaderModule::answer_tag_command(std::uint8_t address, std::uint8_t command,
                                                    const Bytes &payload) {
    State &s = state_;
    auto status = [&](std::uint8_t code) { return std::vector<Bytes>{reader_status_frame(address, command, code)}; };
    // The antenna takes the low two bits and the frequency the six above: frequency 5 on antenna 1
    // gives 0x15.
    const std::uint8_t freq_ant = static_cast<std::uint8_t>((s.frequency << 2) | (s.antenna & 0x03));

    // The tags a tag operation reaches: those in the field, or the one that
    // the access match names.
    auto targets = [&] {
        // The pointers go into s.epc_tags and hold only while no tag is added to or removed from
        // it.
        std::vector<EpcTag *> reached;
        for (EpcTag &tag : s.epc_tags)
            if (!s.access_match || tag.epc == *s.access_match) reached.push_back(&tag);
        return reached;
    };
    // count(2) dataLen pc(2) epc(n) crc(2), the head of every tag-operation answer.
    auto tag_head = [](std::size_t count, const EpcTag &tag, std::size_t extra) {
        Bytes data;
        put16(data, static_cast<unsigned>(count));
        Bytes tag_part = pc_epc_crc(tag.epc);
        // The length counts pc, epc and crc plus the data read, but not the bytes that follow. A
        // 12-byte EPC with 4 words read gives 16 + 8 = 24.
        data.push_back(static_cast<std::uint8_t>(tag_part.size() + extra));
        append(data, tag_part);
        return data;
    };

    // A set refusal answers every tag command, before its payload is even looked at.
    if (s.refuse_with) return status(*s.refuse_with);

    Fields fields(payload);
    switch (command) {
    case inventory: {
        const std::uint8_t rounds = fields.byte();
        if (!fields.done()) return status(bad_parameter);
        if (s.epc_tags.empty()) return status(no_tag);
        // A round count of 0 is taken as one round.
        const unsigned per_tag = rounds == 0 ? 1u : rounds;
        for (const EpcTag &tag : s.epc_tags) {
            // The buffer keeps one entry for each EPC, so a repeated inventory raises the entry's
            // count and refreshes its signal strength instead of adding a second entry.
            auto held = std::find_if(s.inventory_buffer.begin(), s.inventory_buffer.end(),
                                     [&](const BufferedTag &b) { return b.epc == tag.epc; });
            if (held == s.inventory_buffer.end()) {
                s.inventory_buffer.push_back({tag.epc, tag.rssi, 0});
                // push_back may move the entries, which would leave the old iterator dangling, so
                // it is taken again.
                held = s.inventory_buffer.end() - 1;
            }
            held->seen = static_cast<std::uint16_t>(held->seen + per_tag);
            held->rssi = tag.rssi;
        }
        Bytes data = {s.antenna};
        // The first count is the size of the buffer, including tags left from earlier inventories.
        // The last is the reads of this command alone: 3 rounds over 2 tags give 6.
        put16(data, static_cast<unsigned>(s.inventory_buffer.size()));
        put16(data, s.read_rate);
        put32(data, per_tag * s.epc_tags.size());
        return one(reader_frame(address, command, data));
    }
    // Reports the tags directly and leaves the buffer alone. Each tag gets one frame whatever the
    // round count, which only raises the total in the summary. The summary comes last and is sent
    // for an empty field too, with a total of 0, where the buffered inventory answers no_tag.
    case inventory_real: {
        const std::uint8_t rounds = fields.byte();
        if (!fields.done()) return status(bad_parameter);
        const unsigned per_tag = rounds == 0 ? 1u : rounds;
        std::vector<Bytes> frames;
        for (const EpcTag &tag : s.epc_tags) {
            Bytes data = {freq_ant};
            put16(data, tag_pc(tag.epc));
            append(data, tag.epc);
            data.push_back(tag.rssi);
            frames.push_back(reader_frame(address, command, data));
        }
        Bytes summary = {s.antenna};
        put16(summary, s.read_rate);
        put32(summary, per_tag * s.epc_tags.size());
        frames.push_back(reader_frame(address, command, summary));
        return frames;
    }
    case get_buffer:
    case get_and_reset_buffer: {
        if (!fields.done()) return status(bad_parameter);
        if (s.inventory_buffer.empty()) return status(buffer_empty);
        std::vector<Bytes> frames;
        for (const BufferedTag &held : s.inventory_buffer) {
            Bytes data;
            // Each frame repeats the number of entries, so the receiver knows from the first one
            // how many will come.
            put16(data, static_cast<unsigned>(s.inventory_buffer.size()));
            Bytes tag_part = pc_epc_crc(held.epc);
            data.push_back(static_cast<std::uint8_t>(tag_part.size()));
            append(data, tag_part);
            data.push_back(held.rssi);
            // Frequency and antenna are the current settings, not those at the time of the
            // inventory, as the entry does not keep them.
            data.push_back(freq_ant);
            // The read count has one byte here, so it stops at 255: 300 reads are reported as 255.
            data.push_back(static_cast<std::uint8_t>(std::min<unsigned>(held.seen, 0xFF)));
            frames.push_back(reader_frame(address, command, data));
        }
        // Cleared only now, because the frames above are built from the entries.
        if (command == get_and_reset_buffer) s.inventory_buffer.clear();
        return frames;
    }
    // An empty buffer is answered with a count of 0 here, not with buffer_empty.
    case buffer_tag_count: {
        if (!fields.done()) return status(bad_parameter);
        Bytes data;
        put16(data, static_cast<unsigned>(s.inventory_buffer.size()));
        return one(reader_frame(address, command, data));
    }
    case reset_buffer:
        if (!fields.done()) return status(bad_parameter);
        s.inventory_buffer.clear();
        return status(success);

    case read_tag: {
        const std::uint8_t bank = fields.byte();
        // The address comes in words, while banks are indexed in bytes.
        const std::size_t at = fields.byte() * 2u;
        const std::uint8_t words = fields.byte();
        const std::uint8_t *password = fields.take(kPasswordBytes);
        if (!fields.done() || words == 0) return status(bad_parameter);
        std::vector<EpcTag *> reached = targets();
        if (reached.empty()) return status(no_tag);
        // Holds the error of the last tag that refused. It is sent only if no tag could be read;
        // once one succeeds, the tags that refused are left out of the answer.
        std::uint8_t refusal = success;
        std::vector<std::pair<EpcTag *, Bytes>> read;
        for (EpcTag *tag : reached) {
            std::optional<Bytes> content = bank_content(*tag, bank);
            // The end may touch the end of the bank but not pass it. The EPC bank of a 12-byte EPC
            // has 16 bytes, so 6 words from word 2 end at 4 + 12 = 16 and fit, while 7 words do
            // not.
            const std::size_t length = words * 2u;
            if (!password_opens(tag->access_password, password)) {
                refusal = access_denied;
            } else if (!content || at + length > content->size()) {
                refusal = memory_overrun;
            } else {
                read.emplace_back(tag, Bytes(content->begin() + static_cast<long>(at),
                                             content->begin() + static_cast<long>(at + length)));
            }
        }
        if (read.empty()) return status(refusal);
        std::vector<Bytes> frames;
        for (auto &[tag, data] : read) {
            // The count is that of the tags read, which is also the number of frames sent, not
            // that of the tags reached.
            Bytes out = tag_head(read.size(), *tag, data.size());
            append(out, data);
            out.push_back(words);
            out.push_back(s.antenna);
            out.push_back(1);
            frames.push_back(reader_frame(address, command, out));
        }
        return frames;
    }
    case write_tag:
    case lock_tag:
    case kill_tag: {
        // All three commands begin with a password: the access password for a write or lock, the
        // kill password for a kill.
        const std::uint8_t *password = fields.take(kPasswordBytes);
        std::uint8_t bank = 0, lock_first = 0, lock_second = 0;
        std::size_t at = 0;
        Bytes data;
        if (command == write_tag) {
            bank = fields.byte();
            at = fields.byte() * 2u;
            const std::size_t length = fields.byte() * 2u;
            // The library sends the caller's data whole; the word count says how much of it to write.
            if (!fields.reader.ok() || length == 0 || static_cast<std::size_t>(fields.reader.remaining()) < length)
                return status(bad_parameter);
            const std::uint8_t *words = fields.take(length);
            data.assign(words, words + length);
            // Takes the surplus bytes, because the shared check below refuses a payload with bytes
            // left over.
            fields.take(static_cast<std::size_t>(fields.reader.remaining()));
        } else if (command == lock_tag) {
            lock_first = fields.byte();
            lock_second = fields.byte();
        }
        if (!fields.done()) return status(bad_parameter);
        std::vector<EpcTag *> reached = targets();
        if (reached.empty()) return status(no_tag);
        std::vector<Bytes> frames;
        // Killed tags are noted here and removed after the loop. Erasing them inside it would
        // invalidate the pointers in reached.
        std::vector<Bytes> killed;
        for (EpcTag *tag : reached) {
            std::uint8_t error = success;
            // Kept because a write to the EPC bank changes the EPC that the answer has to name.
            const Bytes epc_before = tag->epc;
            if (command == kill_tag) {
                // An all-zero kill password means the opposite of an all-zero access password: the
                // tag cannot be killed, whatever is given.
                const bool killable = !std::all_of(tag->kill_password.begin(), tag->kill_password.end(),
                                                   [](std::uint8_t b) { return b == 0; });
                if (!killable || !std::equal(tag->kill_password.begin(), tag->kill_password.end(), password))
                    error = access_denied;
                else
                    killed.push_back(tag->epc);
            } else if (!password_opens(tag->access_password, password)) {
                error = access_denied;
            } else if (command == write_tag) {
                error = write_bank(*tag, bank, at, data);
            } else {
                tag->lock = std::array<std::uint8_t, 2>{lock_first, lock_second};
            }
            // The answer names the tag as it was when the command reached it.
            EpcTag as_was = *tag;
            as_was.epc = epc_before;
            Bytes out = tag_head(reached.size(), as_was, 0);
            // Each tag reached reports its own result in its own frame, so a refusal by one
            // neither stops nor hides the others.
            out.push_back(error);
            out.push_back(s.antenna);
            out.push_back(1);
            frames.push_back(reader_frame(address, command, out));
        }
        for (const Bytes &epc : killed)
            s.epc_tags.erase(std::remove_if(s.epc_tags.begin(), s.epc_tags.end(),
                                            [&](const EpcTag &t) { return t.epc == epc; }),
                             s.epc_tags.end());
        return frames;
    }

    case set_access_match: {
        const std::uint8_t mode = fields.byte();
        if (fields.done()) { // the match mode alone: cancel
            s.access_match.reset();
            return status(success);
        }
        // With an EPC, mode 0 sets the match and mode 1 cancels it. The EPC is not looked up in
        // the field, so a match that no tag has makes later reads, writes, locks and kills answer
        // no_tag.
        const std::uint8_t length = fields.byte();
        const std::uint8_t *epc = fields.take(length);
        if (!fields.done() || mode > 1) return status(bad_parameter);
        if (mode == 0)
            s.access_match = Bytes(epc, epc + length);
        else
            s.access_match.reset();
        return status(success);
    }
    case get_access_match: {
        if (!fields.done()) return status(bad_parameter);
        if (!s.access_match) return status(kNoAccessMatch);
        // A set match is answered with 0, the length and the EPC, 14 data bytes for a 12-byte EPC,
        // against the single status byte when none is set.
        Bytes data = {0x00, static_cast<std::uint8_t>(s.access_match->size())};
        append(data, *s.access_match);
        return one(reader_frame(address, command, data));
    }

    case iso_inventory: {
        if (!fields.done()) return status(bad_parameter);
        std::vector<Bytes> frames;
        for (const IsoTag &tag : s.iso_tags) {
            Bytes data = {s.antenna};
            append(data, bytes_of(tag.uid));
            frames.push_back(reader_frame(address, command, data));
        }
        // A closing frame with the antenna and tag count ends the list. It has 2 data bytes where
        // a tag's frame has 9, and it is sent for an empty field too.
        frames.push_back(reader_frame(address, command, {s.antenna, static_cast<std::uint8_t>(s.iso_tags.size())}));
        return frames;
    }
    case iso_read:
    case iso_write:
    case iso_lock:
    case iso_query: {
        const std::uint8_t *uid = fields.take(kUidBytes);
        const std::size_t start = fields.byte();
        // Lock and query concern a single byte, so a count of 1 lets all four commands share the
        // range check below.
        std::size_t count = 1;
        Bytes data;
        if (command == iso_read) {
            count = fields.byte();
        } else if (command == iso_write) {
            count = fields.byte();
            const std::uint8_t *bytes = fields.take(count);
            // The payload has not been checked yet, so the pointer is tested before use. A failed
            // read is then answered by the done() check.
            if (bytes != nullptr) data.assign(bytes, bytes + count);
        }
        if (!fields.done()) return status(bad_parameter);
        auto tag = std::find_if(s.iso_tags.begin(), s.iso_tags.end(),
                                [&](const IsoTag &t) { return std::equal(t.uid.begin(), t.uid.end(), uid); });
        if (tag == s.iso_tags.end()) return status(no_tag);
        // Gives every memory byte a lock flag, so that an offset that passes the range check below
        // can index both. Flags already set are kept.
        tag->locked.resize(tag->memory.size(), false);
        if (count == 0 || start + count > tag->memory.size()) return status(memory_overrun);
        switch (command) {
        case iso_read: {
            Bytes out = {s.antenna};
            out.insert(out.end(), tag->memory.begin() + static_cast<long>(start),
                       tag->memory.begin() + static_cast<long>(start + count));
            return one(reader_frame(address, command, out));
        }
        case iso_write: {
            // The write stops at the first locked byte.
            std::size_t written = 0;
            // Bytes ahead of the locked one stay written, and the answer gives their number: 4
            // bytes from offset 10 with byte 12 locked change bytes 10 and 11 and answer 2.
            while (written < count && !tag->locked[start + written]) {
                tag->memory[start + written] = data[written];
                ++written;
            }
            return one(reader_frame(address, command, {s.antenna, static_cast<std::uint8_t>(written)}));
        }
        case iso_lock: {
            // The answer gives the state before this command, so locking a byte a second time
            // reports kIsoLocked.
            const std::uint8_t was = tag->locked[start] ? kIsoLocked : kIsoUnlocked;
            tag->locked[start] = true;
            return one(reader_frame(address, command, {s.antenna, was}));
        }
        default:
            return one(reader_frame(address, command, {s.antenna, tag->locked[start] ? kIsoLocked : kIsoUnlocked}));
        }
    }
    // Reached only if is_tag_command accepts a code that has no case here.
    default: return status(unknown_command);
    }
}

} // namespace tagwell::sim
