// The tag operations of both simulated modules against one tag: the same
// case comes to the same outcome on both, each module answering in its
// family's terms (its success answer, or its error code for that tag error).
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/line/fields.h"
#include "sim/line/frames.h"
#include "sim/modules/magic_module.h"
#include "sim/modules/reader_module.h"
#include "tests/support/support.h"

namespace {

using tagwell::sim::be16;
using tagwell::sim::be32;
using tagwell::sim::concat;
using tagwell::sim::LockField;
using tagwell::sim::MagicModule;
using tagwell::sim::MagicState;
using tagwell::sim::ReaderModule;
using tagwell::sim::Tag;
using tagwell::testing::Bytes;
using tagwell::testing::hex;
using tagwell::testing::to_hex;
namespace action = tagwell::sim::lock_action;

constexpr std::uint32_t kAccess = 0x11223344;
constexpr std::uint32_t kKill = 0x55667788;
constexpr std::uint32_t kWrong = 0x09090909;
const Bytes kEpc = hex("30 34 F4 D2 1C 00 00 40 00 00 0B 1D");
const Bytes kTid = hex("E2 80 68 94 00 00 50 12 34 56 78 90");

// Hexadecimal in groups of any size ("E280 6894").
Bytes words(const std::string &text) {
    Bytes out;
    std::string digits;
    for (char c : text)
        if (c != ' ') digits += c;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return out;
}

enum class Outcome { done, wrong_password, memory_locked, memory_overrun, no_reply, not_killable, bad_bank };

struct Op {
    enum Kind { read, write, lock, kill } kind;
    std::uint32_t password = 0;
    std::uint8_t bank = 0;
    std::uint8_t word = 0;
    std::uint8_t words = 0; // read
    Bytes data;             // write
    LockField field = tagwell::sim::user_field;
    std::uint8_t action = 0; // lock: the field's action bits
};

Op read(std::uint8_t bank, std::uint8_t word, std::uint8_t words, std::uint32_t password = 0) {
    return {Op::read, password, bank, word, words, {}};
}
Op write(std::uint8_t bank, std::uint8_t word, const std::string &data, std::uint32_t password = 0) {
    return {Op::write, password, bank, word, 0, words(data)};
}
Op lock(LockField field, std::uint8_t bits, std::uint32_t password = 0) {
    Op op{Op::lock, password, 0, 0, 0, {}};
    op.field = field;
    op.action = bits;
    return op;
}
Op kill(std::uint32_t password) { return {Op::kill, password, 0, 0, 0, {}}; }

struct Answer {
    std::optional<std::uint8_t> error; // the family's code, or nothing for success
    Bytes data;                        // what a read returned
};

// One module of a family with the case's tag alone in its field.
class Subject {
public:
    virtual ~Subject() = default;
    virtual Answer run(const Op &op) = 0;
    virtual bool tag_in_field() = 0;
    // The family's code for each tag error.
    virtual std::uint8_t code_of(Outcome outcome) const = 0;
};

class ReaderSubject : public Subject {
public:
    explicit ReaderSubject(const Tag &tag) {
        ReaderModule::State state;
        state.epc_tags = {tag};
        module_ = std::make_unique<ReaderModule>(state);
    }

    Answer run(const Op &op) override {
        const Bytes password = be32(op.password);
        std::uint8_t command = 0;
        Bytes payload;
        switch (op.kind) {
        case Op::read:
            command = 0x81;
            payload = concat({Bytes{op.bank, op.word, op.words}, password});
            break;
        case Op::write:
            command = 0x82;
            payload = concat(
                {password, Bytes{op.bank, op.word, static_cast<std::uint8_t>(op.data.size() / 2)}, op.data});
            break;
        case Op::lock: {
            // The area code (1 user ... 5 kill password), then the action (0 open, 1 secured only, 2 open for
            // good, 3 never).
            const std::uint8_t area = static_cast<std::uint8_t>(5 - op.field);
            static constexpr std::uint8_t kActionCode[] = {0, 2, 1, 3};
            command = 0x83;
            payload = concat({password, Bytes{area, kActionCode[op.action]}});
            break;
        }
        case Op::kill:
            command = 0x84;
            payload = password;
            break;
        }
        const std::vector<Bytes> frames = module_->answer(tagwell::sim::reader_frame(0x01, command, payload));
        EXPECT_EQ(frames.size(), 1u);
        if (frames.empty()) return {0xFF, {}};
        const Bytes &frame = frames[0];
        EXPECT_EQ(frame[3], command);
        if (frame[1] == 0x04) return {frame[4], {}}; // the module's one-byte answer
        // count(2) dataLen pc(2) epc(n) crc(2) [data] ...: the PC gives the EPC's length in words.
        const std::size_t tag_end = 7 + 2 + (frame[7] >> 3) * 2u + 2;
        if (op.kind == Op::read) return {std::nullopt, Bytes(frame.begin() + tag_end, frame.end() - 4)};
        const std::uint8_t error = frame[frame.size() - 4];
        if (error == ReaderModule::success) return {};
        return {error, {}};
    }

    bool tag_in_field() override {
        const std::vector<Bytes> frames = module_->answer(tagwell::sim::reader_frame(0x01, 0x89, {0x01}));
        return frames.size() == 2; // one tag and the summary
    }

    std::uint8_t code_of(Outcome outcome) const override {
        switch (outcome) {
        case Outcome::wrong_password: return 0x39;
        case Outcome::memory_locked: return 0x3B;
        case Outcome::memory_overrun: return 0x3A;
        case Outcome::bad_bank: return 0x41; // a parameter refused
        default: return 0x36;                // no tag answered the operation
        }
    }

private:
    std::unique_ptr<ReaderModule> module_;
};

class MagicSubject : public Subject {
public:
    explicit MagicSubject(const Tag &tag) {
        MagicState state;
        state.field = {tag};
        module_ = std::make_unique<MagicModule>(state);
    }

    Answer run(const Op &op) override {
        // No EPC: the command reaches the one tag in the field, whatever its EPC has become.
        const Bytes named = concat({be32(op.password), be16(0)});
        std::uint8_t command = 0;
        Bytes parameters;
        switch (op.kind) {
        case Op::read:
            command = 0x39;
            parameters = concat({named, Bytes{op.bank}, be16(op.word), be16(op.words)});
            break;
        case Op::write:
            command = 0x49;
            parameters = concat(
                {named, Bytes{op.bank}, be16(op.word), be16(static_cast<unsigned>(op.data.size())), op.data});
            break;
        case Op::lock: {
            const std::uint32_t value = Tag::lock_payload(op.field, op.action);
            command = 0x82;
            parameters = concat({named, Bytes{static_cast<std::uint8_t>(value >> 16)}, be16(value & 0xFFFF)});
            break;
        }
        case Op::kill:
            command = 0x65;
            parameters = named;
            break;
        }
        const Bytes frame = tagwell::sim::magic_frame(
            0x00, command, concat({be16(static_cast<unsigned>(parameters.size())), parameters}));
        const std::vector<Bytes> frames = module_->answer(frame);
        EXPECT_EQ(frames.size(), 1u);
        if (frames.empty()) return {0xFF, {}};
        const Bytes &answer = frames[0];
        if (answer[2] == 0xFF) return {answer[5], {}};
        EXPECT_EQ(answer[2], command);
        // PL(2) pcLen pc(2) epc(n), then the data or the 00 of done.
        const std::size_t tag_end = 6 + answer[5];
        Bytes after(answer.begin() + tag_end, answer.end() - 2);
        if (op.kind == Op::read) return {std::nullopt, after};
        EXPECT_EQ(to_hex(after), "00");
        return {};
    }

    bool tag_in_field() override {
        return module_->answer(tagwell::sim::magic_frame(0x00, 0x22, hex("00 00")))[0][1] == 0x02;
    }

    std::uint8_t code_of(Outcome outcome) const override {
        switch (outcome) {
        case Outcome::wrong_password: return 0x16;
        case Outcome::memory_locked: return 0xA4;
        case Outcome::memory_overrun: return 0xA3;
        case Outcome::not_killable: return 0x12; // the kill failed
        case Outcome::bad_bank: return 0x17;     // the command refused
        default: return 0x13;                    // the lock failed: the tag did not answer it
        }
    }

private:
    std::unique_ptr<MagicModule> module_;
};

struct Case {
    std::string name;
    std::uint32_t access;    // the tag's access password
    std::uint32_t kill_word; // the tag's kill password
    std::vector<Op> before;  // done first, each succeeding
    Op op;
    Outcome outcome;
    std::string data = ""; // what a read returns; what a write leaves, read back with the access password
};

const std::vector<Case> &cases() {
    using tagwell::sim::access_field;
    using tagwell::sim::epc_field;
    using tagwell::sim::kill_field;
    using tagwell::sim::tid_field;
    using tagwell::sim::user_field;
    constexpr std::uint8_t reserved = 0, epc = 1, tid = 2, user = 3;
    static const std::vector<Case> rows = {
        // Reads work in open and secured; a nonzero password that does not match fails, even on a tag
        // without one.
        {"TidWithoutThePassword", kAccess, kKill, {}, read(tid, 0, 2), Outcome::done, "E280 6894"},
        {"UserWithoutThePassword", kAccess, kKill, {}, read(user, 0, 1), Outcome::done, "0102"},
        {"UserWithTheRightPassword", kAccess, kKill, {}, read(user, 1, 1, kAccess), Outcome::done, "0304"},
        {"UserWithAWrongPassword", kAccess, kKill, {}, read(user, 0, 1, kWrong), Outcome::wrong_password},
        {"UserOfATagWithoutPasswordWithOne", 0, 0, {}, read(user, 0, 1, kWrong), Outcome::wrong_password},
        {"EpcBankCrcPcAndEpc", 0, 0, {}, read(epc, 1, 2), Outcome::done, "3000 3034"},
        {"ZeroWordsReadToTheBanksEnd", kAccess, kKill, {}, read(tid, 4, 0), Outcome::done, "3456 7890"},
        {"PastTheBanksEnd", kAccess, kKill, {}, read(tid, 4, 8), Outcome::memory_overrun},
        {"NoSuchBank", 0, 0, {}, read(4, 0, 1), Outcome::bad_bank},
        {"NoSuchBank", 0, 0, {}, write(4, 0, "0000"), Outcome::bad_bank},
        {"PasswordsWhileOpen", kAccess, kKill, {}, read(reserved, 0, 4), Outcome::done, "5566 7788 1122 3344"},
        {"ReadLockedAccessPasswordWhileOpen",
         kAccess,
         kKill,
         {lock(access_field, action::secured_only, kAccess)},
         read(reserved, 2, 2),
         Outcome::memory_locked},
        {"ReadLockedAccessPasswordSecured",
         kAccess,
         kKill,
         {lock(access_field, action::secured_only, kAccess)},
         read(reserved, 2, 2, kAccess),
         Outcome::done,
         "1122 3344"},
        {"KillPasswordStaysReadableBesideALockedAccessPassword",
         kAccess,
         kKill,
         {lock(access_field, action::secured_only, kAccess)},
         read(reserved, 0, 2),
         Outcome::done,
         "5566 7788"},
        {"NeverReadablePasswordEvenSecured",
         kAccess,
         kKill,
         {lock(kill_field, action::never, kAccess)},
         read(reserved, 0, 2, kAccess),
         Outcome::memory_locked},

        // Writes: a bank locked to secured needs the access password; one locked for good takes none.
        {"UnlockedUserWithoutThePassword", kAccess, kKill, {}, write(user, 0, "CAFE"), Outcome::done, "CAFE"},
        {"UserWithAWrongPassword", kAccess, kKill, {}, write(user, 0, "CAFE", kWrong), Outcome::wrong_password},
        {"LockedUserWithoutThePassword",
         kAccess,
         kKill,
         {lock(user_field, action::secured_only, kAccess)},
         write(user, 0, "CAFE"),
         Outcome::memory_locked},
        {"LockedUserWithThePassword",
         kAccess,
         kKill,
         {lock(user_field, action::secured_only, kAccess)},
         write(user, 1, "CAFE", kAccess),
         Outcome::done,
         "CAFE"},
        {"LockedUserOfATagWithoutPassword",
         0,
         0,
         {lock(user_field, action::secured_only)},
         write(user, 0, "CAFE"),
         Outcome::done,
         "CAFE"},
        {"NeverWritableUserWithThePassword",
         kAccess,
         kKill,
         {lock(user_field, action::never, kAccess)},
         write(user, 0, "CAFE", kAccess),
         Outcome::memory_locked},
        {"FactoryLockedTid", 0, 0, {}, write(tid, 0, "0000"), Outcome::memory_locked},
        {"PastTheUserBanksEnd", 0, 0, {}, write(user, 3, "0000 0000"), Outcome::memory_overrun},
        {"LockedEpcWithoutThePassword",
         kAccess,
         kKill,
         {lock(epc_field, action::secured_only, kAccess)},
         write(epc, 2, "AAAA"),
         Outcome::memory_locked},
        {"EpcWords", 0, 0, {}, write(epc, 2, "AAAA"), Outcome::done, "AAAA"},
        {"KillPasswordWhileOpen", kAccess, kKill, {}, write(reserved, 0, "0000 0001"), Outcome::done, "0000 0001"},
        {"LockedAccessPasswordWhileOpen",
         kAccess,
         kKill,
         {lock(access_field, action::secured_only, kAccess)},
         write(reserved, 2, "0000 0001"),
         Outcome::memory_locked},

        // Locks: only a secured tag takes one; a permanent field keeps its bits.
        {"WithThePassword", kAccess, kKill, {}, lock(user_field, action::secured_only, kAccess), Outcome::done},
        {"WithoutThePassword", kAccess, kKill, {}, lock(user_field, action::secured_only), Outcome::no_reply},
        {"WithAWrongPassword",
         kAccess,
         kKill,
         {},
         lock(user_field, action::secured_only, kWrong),
         Outcome::wrong_password},
        {"OfATagWithoutPassword", 0, 0, {}, lock(user_field, action::secured_only), Outcome::done},
        {"UnlockOfAPermanentLock",
         0,
         0,
         {lock(user_field, action::never)},
         lock(user_field, action::open),
         Outcome::memory_locked},
        {"PermanentLockAgain", 0, 0, {lock(user_field, action::never)}, lock(user_field, action::never), Outcome::done},
        {"LockOfAPermanentlyOpenBank",
         0,
         0,
         {lock(user_field, action::permanently_open)},
         lock(user_field, action::secured_only),
         Outcome::memory_locked},
        {"UnlockOfTheFactoryLockedTid", 0, 0, {}, lock(tid_field, action::open), Outcome::memory_locked},

        // Kills need the tag's nonzero kill password.
        {"WithTheKillPassword", kAccess, kKill, {}, kill(kKill), Outcome::done},
        {"WithAWrongKillPassword", kAccess, kKill, {}, kill(kWrong), Outcome::wrong_password},
        {"WithTheAccessPassword", kAccess, kKill, {}, kill(kAccess), Outcome::wrong_password},
        {"OfATagWithoutKillPassword", 0, 0, {}, kill(0), Outcome::not_killable},
        {"OfATagWithoutKillPasswordGivenOne", 0, 0, {}, kill(kKill), Outcome::not_killable},
    };
    return rows;
}

Tag tag_of(const Case &c) {
    Tag tag;
    tag.epc = kEpc;
    tag.tid = kTid;
    tag.user = words("0102 0304 0506 0708");
    tag.access_password = c.access;
    tag.kill_password = c.kill_word;
    return tag;
}

const char *kind_of(const Op &op) {
    static const char *const kKinds[] = {"Read", "Write", "Lock", "Kill"};
    return kKinds[op.kind];
}

using Make = std::unique_ptr<Subject> (*)(const Tag &);

class TagOperations : public ::testing::TestWithParam<Make> {};

TEST_P(TagOperations, ComeToTheAirProtocolsOutcome) {
    for (const Case &c : cases()) {
        SCOPED_TRACE(std::string(kind_of(c.op)) + c.name);
        std::unique_ptr<Subject> subject = GetParam()(tag_of(c));
        bool ready = true;
        for (const Op &step : c.before) ready = ready && !subject->run(step).error;
        EXPECT_TRUE(ready) << "a step before the operation failed";
        if (!ready) continue;
        const Answer answer = subject->run(c.op);
        // 0 for success: no family uses it as an error code.
        const int expected = c.outcome == Outcome::done ? 0 : subject->code_of(c.outcome);
        EXPECT_EQ(answer.error.value_or(0), expected);
        if (c.outcome != Outcome::done || answer.error) continue;
        switch (c.op.kind) {
        case Op::read: EXPECT_EQ(to_hex(answer.data), to_hex(words(c.data))); break;
        case Op::write: {
            Op back = read(c.op.bank, c.op.word, static_cast<std::uint8_t>(c.op.data.size() / 2), c.access);
            const Answer read_back = subject->run(back);
            EXPECT_FALSE(read_back.error);
            EXPECT_EQ(to_hex(read_back.data), to_hex(words(c.data)));
            break;
        }
        case Op::kill: EXPECT_FALSE(subject->tag_in_field()); break;
        case Op::lock: EXPECT_TRUE(subject->tag_in_field()); break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    BothModules, TagOperations,
    ::testing::Values<Make>(
        [](const Tag &tag) -> std::unique_ptr<Subject> { return std::make_unique<ReaderSubject>(tag); },
        [](const Tag &tag) -> std::unique_ptr<Subject> { return std::make_unique<MagicSubject>(tag); }),
    [](const ::testing::TestParamInfo<Make> &param) { return param.index == 0 ? "Reader" : "Magic"; });

} // namespace
