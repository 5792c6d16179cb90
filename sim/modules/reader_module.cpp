#include "sim/modules/reader_module.h"

#include <algorithm>

#include "sim/line/fields.h"
#include "sim/line/frames.h"
#include "sim/protocol.h"

namespace tagwell::sim {

namespace {

constexpr std::size_t kPasswordBytes = 4;
constexpr std::size_t kUidBytes = 8;

// Unscoped, so the codes compare directly with the command byte of a frame. A code takes effect
// only through its case in handler_of().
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

// What a 6B lock or query reports for the byte asked about.
constexpr std::uint8_t kIsoUnlocked = 0x00;
constexpr std::uint8_t kIsoLocked = 0x01;
// The access-match answer while no match is set: A0 04 address 86 01 checksum.
constexpr std::uint8_t kNoAccessMatch = 0x01;

// The module's code for what a tag operation came to.
std::uint8_t reader_code_of(TagOutcome outcome) {
    switch (outcome) {
    case TagOutcome::done: return ReaderModule::success;
    case TagOutcome::wrong_password: return ReaderModule::access_denied;
    case TagOutcome::memory_overrun: return ReaderModule::memory_overrun;
    case TagOutcome::memory_locked: return ReaderModule::memory_locked;
    default: return ReaderModule::no_tag; // the tag did not answer, or would not be killed
    }
}

// LockTag's two bytes: the area (1 user, 2 TID, 3 EPC, 4 access password,
// 5 kill password), then the action (0 open, 1 secured only, 2 open for
// good, 3 never), as the payload that changes that area's action bits.
std::optional<std::uint32_t> lock_payload_of(std::uint8_t area, std::uint8_t action) {
    static constexpr LockField kFields[] = {user_field, tid_field, epc_field, access_field, kill_field};
    static constexpr std::uint8_t kActions[] = {lock_action::open, lock_action::secured_only,
                                                lock_action::permanently_open, lock_action::never};
    if (area < 1 || area > 5 || action > 3) return std::nullopt;
    return Tag::lock_payload(kFields[area - 1], kActions[action]);
}

std::vector<Bytes> one(Bytes frame) { return {std::move(frame)}; }

using State = ReaderModule::State;

// One command frame being answered: the state it works on and the fields of
// its payload.
struct Exchange {
    // Keeps a reference to the state, so an Exchange may be used only while the module's lock is
    // held.
    Exchange(State &state, std::uint8_t to, std::uint8_t code, const Bytes &payload)
        : s(state), address(to), command(code), fields(payload) {}

    Bytes frame(const Bytes &data) const { return reader_frame(address, command, data); }
    std::vector<Bytes> status(std::uint8_t code) const { return {reader_status_frame(address, command, code)}; }
    // The frequency channel in the top six bits, the antenna in the low two.
    std::uint8_t freq_ant() const { return static_cast<std::uint8_t>((s.frequency << 2) | (s.antenna & 0x03)); }
    // The tags a tag operation reaches: those in the field, or the one that
    // the access match names.
    std::vector<Tag *> targets() const {
        // The pointers lead into epc_tags itself, so that callers can change the tags. Adding or
        // erasing tags invalidates them, which is why kills are carried out only after the loop
        // that uses them.
        std::vector<Tag *> reached;
        for (Tag &tag : s.epc_tags)
            if (!s.access_match || tag.epc == *s.access_match) reached.push_back(&tag);
        return reached;
    }

    State &s;
    const std::uint8_t address;
    const std::uint8_t command;
    Fields fields;
};

// count(2) dataLen pc(2) epc(n) crc(2), the head of every answer about an
// EPC tag's memory; dataLen counts extra bytes of data after the CRC.
Bytes tag_head(std::size_t count, const Bytes &epc, std::size_t extra) {
    Bytes data;
    put_be16(data, static_cast<unsigned>(count));
    const Bytes tag_part = pc_epc_crc(epc);
    // A 12-byte EPC gives 2 + 12 + 2 = 16; a read of two words adds 4, so dataLen is 20.
    data.push_back(static_cast<std::uint8_t>(tag_part.size() + extra));
    append(data, tag_part);
    return data;
}

// How many rounds an inventory parameter asks for: at least one.
unsigned rounds_of(std::uint8_t parameter) { return parameter == 0 ? 1u : parameter; }

// Merges the field into the inventory buffer and answers with totals only; the tags themselves are
// fetched later by the buffer commands. An empty field is refused and leaves the buffer unchanged.
std::vector<Bytes> answer_inventory(Exchange &x) {
    const unsigned rounds = rounds_of(x.fields.u8());
    if (!x.fields.done()) return x.status(ReaderModule::bad_parameter);
    if (x.s.epc_tags.empty()) return x.status(ReaderModule::no_tag);
    for (const Tag &tag : x.s.epc_tags) {
        // The buffer holds one entry per EPC, so a repeated inventory updates the entry instead of
        // adding another.
        auto held = std::find_if(x.s.inventory_buffer.begin(), x.s.inventory_buffer.end(),
                                 [&](const BufferedTag &b) { return b.epc == tag.epc; });
        if (held == x.s.inventory_buffer.end()) {
            // A new entry starts at zero because the addition below serves new and known tags
            // alike: 3 rounds and then 2 rounds leave seen at 5.
            x.s.inventory_buffer.push_back({tag.epc, tag.rssi, 0});
            // Appending may move the buffer's storage, so the iterator is taken afresh.
            held = x.s.inventory_buffer.end() - 1;
        }
        held->seen = static_cast<std::uint16_t>(held->seen + rounds);
        held->rssi = tag.rssi;
    }
    Bytes data = {x.s.antenna};
    // This counts the whole buffer, including tags from earlier inventories that have since left
    // the field.
    put_be16(data, static_cast<unsigned>(x.s.inventory_buffer.size()));
    put_be16(data, x.s.read_rate);
    // Total reads: every tag counts once in every round, so 3 rounds over 2 tags report 6.
    put_be32(data, rounds * x.s.epc_tags.size());
    return one(x.frame(data));
}

// Reports each tag at once, in a frame of its own, and leaves the inventory buffer alone. The
// round count changes only the total in the summary, not the number of tag frames.
std::vector<Bytes> answer_inventory_real(Exchange &x) {
    const unsigned rounds = rounds_of(x.fields.u8());
    if (!x.fields.done()) return x.status(ReaderModule::bad_parameter);
    std::vector<Bytes> frames;
    for (const Tag &tag : x.s.epc_tags) {
        Bytes data = {x.freq_ant()};
        put_be16(data, tag_pc(tag.epc));
        append(data, tag.epc);
        data.push_back(tag.rssi);
        frames.push_back(x.frame(data));
    }
    // The summary closes the sequence. It is sent for an empty field too, with a total of 0, where
    // the buffered inventory answers no_tag.
    Bytes summary = {x.s.antenna};
    put_be16(summary, x.s.read_rate);
    put_be32(summary, rounds * x.s.epc_tags.size());
    frames.push_back(x.frame(summary));
    return frames;
}

std::vector<Bytes> answer_buffer(Exchange &x) {
    if (!x.fields.done()) return x.status(ReaderModule::bad_parameter);
    if (x.s.inventory_buffer.empty()) return x.status(ReaderModule::buffer_empty);
    std::vector<Bytes> frames;
    for (const BufferedTag &held : x.s.inventory_buffer) {
        // Every frame repeats the number of buffered tags, so the first one already tells how many
        // are to come.
        Bytes data = tag_head(x.s.inventory_buffer.size(), held.epc, 0);
        data.push_back(held.rssi);
        data.push_back(x.freq_ant());
        // The count is kept in 16 bits but sent in one byte, so it is capped: 300 rounds are sent
        // as 255.
        data.push_back(static_cast<std::uint8_t>(std::min<unsigned>(held.seen, 0xFF)));
        frames.push_back(x.frame(data));
    }
    // Clearing waits until the frames are built from the entries. A plain get_buffer leaves them
    // for another fetch.
    if (x.command == get_and_reset_buffer) x.s.inventory_buffer.clear();
    return frames;
}

// An empty buffer is a valid answer here, a count of 0, and not the buffer_empty status.
std::vector<Bytes> answer_tag_count(Exchange &x) {
    if (!x.fields.done()) return x.status(ReaderModule::bad_parameter);
    Bytes data;
    put_be16(data, static_cast<unsigned>(x.s.inventory_buffer.size()));
    return one(x.frame(data));
}

std::vector<Bytes> answer_reset_buffer(Exchange &x) {
    if (!x.fields.done()) return x.status(ReaderModule::bad_parameter);
    x.s.inventory_buffer.clear();
    return x.status(ReaderModule::success);
}

// One answer per tag read; a tag the read fails on is left out, and when
// none is left the module refuses with the last tag's outcome.
std::vector<Bytes> answer_read(Exchange &x) {
    const std::uint8_t bank = x.fields.u8();
    const std::uint8_t at = x.fields.u8();
    const std::uint8_t words = x.fields.u8();
    const std::uint8_t *password = x.fields.take(kPasswordBytes);
    if (!x.fields.done() || bank > user_bank) return x.status(ReaderModule::bad_parameter);
    const std::vector<Tag *> reached = x.targets();
    if (reached.empty()) return x.status(ReaderModule::no_tag);
    TagOutcome refusal = TagOutcome::done;
    std::vector<std::pair<const Tag *, Bytes>> read;
    for (const Tag *tag : reached) {
        Bytes data;
        const TagOutcome outcome = tag->read(bank, at, words, be32_at(password), data);
        if (outcome == TagOutcome::done)
            read.emplace_back(tag, std::move(data));
        else
            refusal = outcome;
    }
    if (read.empty()) return x.status(reader_code_of(refusal));
    std::vector<Bytes> frames;
    for (const auto &[tag, data] : read) {
        Bytes out = tag_head(read.size(), tag->epc, data.size());
        append(out, data);
        out.push_back(static_cast<std::uint8_t>(data.size() / 2)); // readLen: the word count read
        out.push_back(x.s.antenna);
        out.push_back(1); // read count
        frames.push_back(x.frame(out));
    }
    return frames;
}

// WriteTag, LockTag and KillTag: one answer per tag reached, with the
// outcome for that tag in its error byte.
std::vector<Bytes> answer_tag_access(Exchange &x) {
    const std::uint8_t *password = x.fields.take(kPasswordBytes);
    std::uint8_t bank = 0;
    std::size_t at = 0;
    Bytes data;
    std::optional<std::uint32_t> lock;
    if (x.command == write_tag) {
        bank = x.fields.u8();
        at = x.fields.u8();
        const std::size_t length = x.fields.u8() * 2u;
        // The library sends the caller's data whole; the word count says how much of it to write.
        const std::uint8_t *words = x.fields.take(length);
        if (words == nullptr || length == 0 || bank > user_bank) return x.status(ReaderModule::bad_parameter);
        data.assign(words, words + length);
        x.fields.take(static_cast<std::size_t>(x.fields.remaining()));
    } else if (x.command == lock_tag) {
        const std::uint8_t area = x.fields.u8();
        lock = lock_payload_of(area, x.fields.u8());
        if (!lock) return x.status(ReaderModule::bad_parameter);
    }
    if (!x.fields.done()) return x.status(ReaderModule::bad_parameter);
    const std::vector<Tag *> reached = x.targets();
    if (reached.empty()) return x.status(ReaderModule::no_tag);
    std::vector<Bytes> frames;
    std::vector<Bytes> killed;
    for (Tag *tag : reached) {
        // The answer names the tag as it was when the command reached it.
        const Bytes epc = tag->epc;
        TagOutcome outcome;
        if (x.command == kill_tag) {
            outcome = tag->kill(be32_at(password));
            if (outcome == TagOutcome::done) killed.push_back(epc);
        } else if (x.command == write_tag) {
            outcome = tag->write(bank, at, data, be32_at(password));
        } else {
            outcome = tag->apply_lock(*lock, be32_at(password));
        }
        Bytes out = tag_head(reached.size(), epc, 0);
        out.push_back(reader_code_of(outcome));
        out.push_back(x.s.antenna);
        out.push_back(1); // operation count
        frames.push_back(x.frame(out));
    }
    for (const Bytes &epc : killed)
        x.s.epc_tags.erase(std::remove_if(x.s.epc_tags.begin(), x.s.epc_tags.end(),
                                          [&](const Tag &t) { return t.epc == epc; }),
                           x.s.epc_tags.end());
    return frames;
}

// Mode 0 with an EPC sets the match; the match mode alone, or mode 1, cancels it.
std::vector<Bytes> answer_set_match(Exchange &x) {
    const std::uint8_t mode = x.fields.u8();
    // A payload that ends after the mode byte cancels the match whatever the mode is; the mode's
    // range is checked only in the longer form.
    if (x.fields.done()) {
        x.s.access_match.reset();
        return x.status(ReaderModule::success);
    }
    const std::uint8_t length = x.fields.u8();
    const std::uint8_t *epc = x.fields.take(length);
    // Both tests come before the match is touched, so a refused command leaves the previous match
    // in force.
    if (!x.fields.done() || mode > 1) return x.status(ReaderModule::bad_parameter);
    if (mode == 0)
        x.s.access_match = Bytes(epc, epc + length);
    else
        x.s.access_match.reset();
    return x.status(ReaderModule::success);
}

std::vector<Bytes> answer_get_match(Exchange &x) {
    if (!x.fields.done()) return x.status(ReaderModule::bad_parameter);
    if (!x.s.access_match) return x.status(kNoAccessMatch);
    // The leading 0 says that a match is set, the counterpart of kNoAccessMatch. A 12-byte EPC
    // gives 14 data bytes.
    Bytes data = {0x00, static_cast<std::uint8_t>(x.s.access_match->size())};
    append(data, *x.s.access_match);
    return one(x.frame(data));
}

std::vector<Bytes> answer_iso_inventory(Exchange &x) {
    if (!x.fields.done()) return x.status(ReaderModule::bad_parameter);
    std::vector<Bytes> frames;
    for (const IsoTag &tag : x.s.iso_tags) {
        Bytes data = {x.s.antenna};
        append(data, Bytes(tag.uid.begin(), tag.uid.end()));
        frames.push_back(x.frame(data));
    }
    // The closing frame carries the tag count and is the only frame when there are no tags.
    frames.push_back(x.frame({x.s.antenna, static_cast<std::uint8_t>(x.s.iso_tags.size())}));
    return frames;
}

// Read, write, lock and query of an ISO 18000-6B tag named by its UID.
std::vector<Bytes> answer_iso_tag(Exchange &x) {
    const std::uint8_t *uid = x.fields.take(kUidBytes);
    const std::size_t start = x.fields.u8();
    // Lock and query name a single byte, so they keep a count of 1 and pass the same range check
    // as read and write.
    std::size_t count = 1;
    const std::uint8_t *data = nullptr;
    if (x.command == iso_read || x.command == iso_write) count = x.fields.u8();
    if (x.command == iso_write) data = x.fields.take(count);
    if (!x.fields.done()) return x.status(ReaderModule::bad_parameter);
    auto tag = std::find_if(x.s.iso_tags.begin(), x.s.iso_tags.end(),
                            [&](const IsoTag &t) { return std::equal(t.uid.begin(), t.uid.end(), uid); });
    if (tag == x.s.iso_tags.end()) return x.status(ReaderModule::no_tag);
    // An edit may give a tag memory of another size than its lock flags. Matching them here keeps
    // the indexing below in range; added bytes start unlocked.
    tag->locked.resize(tag->memory.size(), false);
    // With 64 bytes of memory, 4 bytes from 60 are accepted and 5 are refused as a whole, before
    // anything is written.
    if (count == 0 || start + count > tag->memory.size()) return x.status(ReaderModule::memory_overrun);
    switch (x.command) {
    case iso_read: {
        Bytes out = {x.s.antenna};
        for (std::size_t i = start; i < start + count; ++i) out.push_back(tag->memory[i]);
        return one(x.frame(out));
    }
    case iso_write: {
        // The write stops at the first locked byte.
        std::size_t written = 0;
        // With byte 12 locked, a write of 4 bytes from 10 stores bytes 10 and 11 and answers 2.
        for (; written < count && !tag->locked[start + written]; ++written)
            tag->memory[start + written] = data[written];
        return one(x.frame({x.s.antenna, static_cast<std::uint8_t>(written)}));
    }
    case iso_lock: {
        // The answer gives the state before this command: the first lock of a byte reports
        // unlocked, a repeated one reports locked.
        const std::uint8_t was = tag->locked[start] ? kIsoLocked : kIsoUnlocked;
        tag->locked[start] = true;
        return one(x.frame({x.s.antenna, was}));
    }
    default: return one(x.frame({x.s.antenna, tag->locked[start] ? kIsoLocked : kIsoUnlocked}));
    }
}

using Handler = std::vector<Bytes> (*)(Exchange &);

// The tag commands the module answers from its state.
Handler handler_of(std::uint8_t command) {
    switch (command) {
    case inventory: return answer_inventory;
    case inventory_real: return answer_inventory_real;
    case get_buffer:
    case get_and_reset_buffer: return answer_buffer;
    case buffer_tag_count: return answer_tag_count;
    case reset_buffer: return answer_reset_buffer;
    case read_tag: return answer_read;
    case write_tag:
    case lock_tag:
    case kill_tag: return answer_tag_access;
    case set_access_match: return answer_set_match;
    case get_access_match: return answer_get_match;
    case iso_inventory: return answer_iso_inventory;
    case iso_read:
    case iso_write:
    case iso_lock:
    case iso_query: return answer_iso_tag;
    // Null sends the command to answer_other(), so a new tag command needs a case above.
    default: return nullptr;
    }
}

} // namespace

Bytes reader_status_frame(std::uint8_t address, std::uint8_t command, std::uint8_t status) {
    return reader_frame(address, command, {status});
}

ReaderModule::State ReaderModule::sample_state() {
    State state;
    Tag first;
    first.epc = {0xE2, 0x00, 0x34, 0x12, 0x01, 0x2C, 0x03, 0x00, 0x11, 0x22, 0x33, 0x44};
    first.tid = {0xE2, 0x80, 0x11, 0x05, 0x20, 0x00, 0x41, 0x7C, 0x9A, 0x0B, 0x00, 0x01};
    first.user = Bytes(16, 0x00);
    first.rssi = 0x52;
    Tag second;
    second.epc = {0x30, 0x08, 0x33, 0xB2, 0xDD, 0xD9, 0x01, 0x40, 0x00, 0x00, 0x00, 0x02};
    second.tid = {0xE2, 0x80, 0x11, 0x05, 0x20, 0x00, 0x41, 0x7C, 0x9A, 0x0B, 0x00, 0x02};
    second.user = Bytes(16, 0x00);
    // Unless they are changed, reads and writes of this tag need the bytes 11 22 33 44, and a kill
    // needs 55 66 77 88.
    second.access_password = 0x11223344;
    second.kill_password = 0x55667788;
    second.rssi = 0x47;
    state.epc_tags = {first, second};

    IsoTag iso;
    iso.uid = {0xE0, 0x04, 0x01, 0x00, 0x12, 0x34, 0x56, 0x78};
    // Each byte holds its own address, so a read of 3 bytes from 5 returns 5, 6, 7 and shows a
    // wrong offset at once.
    for (std::size_t i = 0; i < iso.memory.size(); ++i) iso.memory[i] = static_cast<std::uint8_t>(i);
    state.iso_tags = {iso};
    return state;
}

ReaderModule::ReaderModule(State state) : FramedModule(Family::reader), state_(std::move(state)) {}

void ReaderModule::edit(const std::function<void(State &)> &change) {
    // The mutex is not recursive and stays held while change runs, so the callback must not call
    // edit() or snapshot() on this module.
    std::lock_guard<std::mutex> lock(mutex_);
    change(state_);
}

ReaderModule::State ReaderModule::snapshot() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_;
}

std::vector<Bytes> ReaderModule::answer(const Bytes &frame) {
    // The size test guards the indexing below. Short frames and frames during a restart get
    // silence, not a status.
    if (frame.size() < protocol::kReaderOverhead || settings.restarting()) return {};
    const std::uint8_t address = frame[2];
    const std::uint8_t command = frame[3];
    unsigned sum = 0;
    for (std::uint8_t byte : frame) sum += byte;
    // The sum includes the checksum byte, which brings a good frame to 0 modulo 256: A0 04 01 80
    // 01 adds up to 294, and the checksum DA (218) makes it 512.
    if ((sum & 0xFFu) != 0) return {reader_status_frame(address, command, bad_checksum)};
    const Handler handler = handler_of(command);
    // Decided before the lock is taken, as answer_other() runs without it. Settings commands are
    // therefore not affected by refuse_with.
    if (handler == nullptr) return answer_other(frame);
    const Bytes payload(frame.begin() + 4, frame.end() - 1);
    std::lock_guard<std::mutex> lock(mutex_);
    // Refusing before the handler runs is what keeps the state unchanged.
    if (state_.refuse_with) return {reader_status_frame(address, command, *state_.refuse_with)};
    Exchange exchange(state_, address, command, payload);
    return handler(exchange);
}

FramedModule::AnswerTime ReaderModule::time_of(const Bytes &request, const std::vector<Bytes> &reply) const {
    AnswerTime time;
    if (request.size() < 6 || (request[3] != inventory && request[3] != inventory_real)) return time;
    const ModuleTime module = module_time();
    const unsigned rounds = rounds_of(request[4]);
    time.before = module.round * rounds;
    if (request[3] == inventory) {
        // One answer after every round: the tags it read in all are in its total.
        if (reply.size() == 1 && reply[0].size() == 14)
            time.before += module.tag * static_cast<long>(be32_at(reply[0].data() + 9));
        return time;
    }
    for (const Bytes &frame : reply) time.each.push_back(is_tag_answer(frame) ? module.tag : milliseconds(0));
    return time;
}

bool ReaderModule::is_tag_answer(const Bytes &frame) const {
    // A real-time round's tag or a buffer's, not a round's summary (length 0A) nor a status (04).
    if (frame.size() < 6 || frame[1] == 0x04) return false;
    if (frame[3] == inventory_real) return frame[1] != 0x0A;
    return frame[3] == get_buffer || frame[3] == get_and_reset_buffer;
}

std::vector<Bytes> ReaderModule::answer_other(const Bytes &frame) {
    // An engaged but empty list means deliberate silence and is passed on; only nullopt leads to
    // unknown_command.
    if (auto answers = settings.answer(frame)) return *answers;
    return {reader_status_frame(frame[2], frame[3], unknown_command)};
}

} // namespace tagwell::sim
