// The command methods of android.hardware.uhf.magic.reader, called through
// the embedded JVM against a simulated Magic module.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <poll.h>

#include <tagwell/link.h>
#include <tagwell/magic.h>

#include "sim/modules/magic_module.h"
#include "tests/support/jvm.h"
#include "tests/support/rows.h"
#include "tests/support/scripted_module.h"

using tagwell::testing::operator<<;

using namespace tagwell::testing;
using tagwell::sim::MagicModule;
using tagwell::sim::MagicState;
using tagwell::sim::Tag;

namespace {

using tagwell::testing::operator<<;

// The value also reaches the wire: the Select row sends two bytes of such an array as its mask, so
// its frame holds A5 A5 and the checksum 90. Another filler needs another frame there.
constexpr std::uint8_t kUntouched = 0xA5;
// Room after the bytes a method may copy, to show nothing lands there.
constexpr std::size_t kSpare = 2;

// The first channel, the last one and 20 values, as the simulated module's tables hold them.
std::string scan_table(std::uint8_t first_value) {
    // 0x13 is 19, so channels 0 to 19 give 20 values and the table has 22 bytes, the length
    // TestRssi and ScanJammer ask for.
    Bytes table = {0x00, 0x13};
    for (std::uint8_t i = 0; i < 20; ++i) table.push_back(static_cast<std::uint8_t>(first_value + i));
    return to_hex(table);
}

std::string untouched(std::size_t count) { return to_hex(Bytes(count, kUntouched)); }

// Hex text has a space between bytes, so an empty side must not add one, or the comparison with
// to_hex would fail.
std::string joined(const std::string &front, const std::string &back) {
    if (front.empty()) return back;
    if (back.empty()) return front;
    return front + " " + back;
}

using Call = std::function<jint(jobject reader, jbyteArray array)>;

// A method that awaits a reply: what it sends, what it returns on the
// simulated module's verified reply and what it copies into its array.
struct ReplyCase {
    std::string name;
    // The tests allocate kSpare bytes more than this, so a row with 0 still gets a two-byte array,
    // which its call ignores.
    std::size_t array_length; // what the method needs; 0 when it takes no array
    Call call;
    // Written the way to_hex prints, since frames are compared as text.
    std::string frame;
    jint result;
    // Hex of the bytes expected at the front of the array; empty when the method copies nothing.
    std::string copied;
};

const std::vector<ReplyCase> &reply_methods() {
    // Several arguments are wider than their field on purpose, to show that only the low bytes go
    // out: 0x101 and 0x202 become 01 and 02, 0x11234 becomes 12 34. Status methods give RESULT_OK,
    // while value methods give the number from the reply, so a successful setting is 0 there.
    static const std::vector<ReplyCase> rows = {
        // Status methods.
        {"SetIOParameter", 3,
         [](jobject r, jbyteArray a) { return call_int(r, "SetIOParameter", "(IIB[B)I", 0x101, 0x202, 1, a); },
         "BB 00 1A 00 03 01 02 01 21 7E", RESULT_OK, "01 02 01"},
        {"TestRssi", 22, [](jobject r, jbyteArray a) { return call_int(r, "TestRssi", "([B)I", a); },
         "BB 00 F3 00 00 F3 7E", RESULT_OK, scan_table(0xA0)},
        {"ScanJammer", 22, [](jobject r, jbyteArray a) { return call_int(r, "ScanJammer", "([B)I", a); },
         "BB 00 F2 00 00 F2 7E", RESULT_OK, scan_table(0xC0)},
        {"GetParameter", 4, [](jobject r, jbyteArray a) { return call_int(r, "GetParameter", "([B)I", a); },
         "BB 00 F1 00 00 F1 7E", RESULT_OK, "01 02 03 04"},
        {"SetChannel", 0, [](jobject r, jbyteArray) { return call_int(r, "SetChannel", "(I)I", 0x105); },
         "BB 00 AB 00 01 05 B1 7E", RESULT_OK, ""},
        {"SetFrequency", 0, [](jobject r, jbyteArray) { return call_int(r, "SetFrequency", "(I)I", 0x102); },
         "BB 00 07 00 01 02 0A 7E", RESULT_OK, ""},
        {"SetQuery", 0, [](jobject r, jbyteArray) { return call_int(r, "SetQuery", "(I)I", 0x11234); },
         "BB 00 0E 00 02 12 34 56 7E", RESULT_OK, ""},
        {"Query", 0, [](jobject r, jbyteArray) { return call_int(r, "Query", "()I"); }, "BB 00 0D 00 00 0D 7E",
         RESULT_OK, ""},
        {"Select", 2,
         [](jobject r, jbyteArray a) {
             // 16 bits take two mask bytes out of the four-byte array. With the seven fixed
             // parameter bytes that makes a PL of 9, and 0x20 goes out as the four bytes 00 00 00
             // 20.
             return call_int(r, "Select", "(IIBB[B)I", 0x101, 0x20, static_cast<jbyte>(16), static_cast<jbyte>(0), a);
         },
         "BB 00 0C 00 09 01 00 00 00 20 10 00 A5 A5 90 7E", RESULT_OK, ""},
        {"StopMultiInventory", 0, [](jobject r, jbyteArray) { return call_int(r, "StopMultiInventory", "()I"); },
         "BB 00 28 00 00 28 7E", RESULT_OK, ""},
        // Value methods.
        {"SetParameter", 0, [](jobject r, jbyteArray) { return call_int(r, "SetParameter", "(III)I", 1, 2, 256); },
         "BB 00 F0 00 04 01 02 01 00 F8 7E", 0, ""},
        {"SetContinuousCarrier", 0,
         [](jobject r, jbyteArray) { return call_int(r, "SetContinuousCarrier", "(I)I", 1); },
         "BB 00 B0 00 01 FF B0 7E", 0, ""},
        {"SetTransmissionPower", 0,
         [](jobject r, jbyteArray) { return call_int(r, "SetTransmissionPower", "(I)I", 0x7D0); },
         "BB 00 B6 00 02 07 D0 8F 7E", 0, ""},
        {"GetTransmissionPower", 0, [](jobject r, jbyteArray) { return call_int(r, "GetTransmissionPower", "()I"); },
         "BB 00 B7 00 00 B7 7E", 2000, ""},
        {"SetAutoFrequencyHopping", 0,
         [](jobject r, jbyteArray) { return call_int(r, "SetAutoFrequencyHopping", "(I)I", 1); },
         "BB 00 AD 00 01 FF AD 7E", 0, ""},
        {"GetChannel", 0, [](jobject r, jbyteArray) { return call_int(r, "GetChannel", "()I"); },
         "BB 00 AA 00 00 AA 7E", 3, ""},
        {"SetSelect", 0, [](jobject r, jbyteArray) { return call_int(r, "SetSelect", "(I)I", 0x101); },
         "BB 00 12 00 01 01 14 7E", 0, ""},
    };
    return rows;
}

class MagicMethods : public MagicLine {
protected:
    // The channel is set before the module is attached, so the module answers with 3 from its
    // first frame on. The GetChannel row and the refusal test both count on that 3.
    void SetUp() override {
        MagicLine::SetUp();
        module.edit([](MagicState &state) { state.channel = 3; });
        attach(module);
        reader = magic_object();
    }

    // A Java array of count bytes, each kUntouched.
    jbyteArray untouched_array(std::size_t count) { return java_bytes(count, kUntouched); }

    std::vector<std::string> frames_sent() {
        std::vector<std::string> sent;
        for (const Bytes &frame : module.frames()) sent.push_back(to_hex(frame));
        return sent;
    }

    MagicModule module;
    LocalFrame locals;
    jobject reader = nullptr;
};

class MagicReplyMethod : public MagicMethods, public ::testing::WithParamInterface<ReplyCase> {
protected:
    jbyteArray array() { return untouched_array(GetParam().array_length + kSpare); }
};

// One run checks the whole exchange: the result, the time taken, the single frame sent, the bytes
// copied and an empty line afterwards. A reply byte left unread would be taken for the start of a
// later answer.
TEST_P(MagicReplyMethod, SendsItsFrameAndHandsOverTheVerifiedReply) {
    const ReplyCase &c = GetParam();
    jbyteArray result = array();
    const auto start = tagwell::sim::Clock::now();
    EXPECT_EQ(c.call(reader, result), c.result);
    EXPECT_LT(elapsed_ms(start), scaled_ms(500)) << "a whole reply ends the wait at once";
    EXPECT_EQ(frames_sent(), std::vector<std::string>{c.frame});
    const std::size_t copied = c.copied.empty() ? 0 : hex(c.copied).size();
    // The array must be the copied bytes followed by filler to its end. For GetParameter that is
    // 01 02 03 04 and then two A5, out of 4 + 2 bytes.
    EXPECT_EQ(to_hex(bytes_of(result)), joined(c.copied, untouched(c.array_length + kSpare - copied)));
    EXPECT_EQ(to_hex(pending_input()), "") << "the reply is read whole and no further";
}

// The bound lies far below the 2 s a reply collection may wait, so a method that began to wait for
// a reply on the closed port would fail here.
TEST_P(MagicReplyMethod, FailsAtOnceOnAClosedPort) {
    closeport();
    jbyteArray result = array();
    const auto start = tagwell::sim::Clock::now();
    EXPECT_EQ(GetParam().call(reader, result), RESULT_FAIL);
    EXPECT_LT(elapsed_ms(start), scaled_ms(300));
    EXPECT_EQ(to_hex(bytes_of(result)), untouched(GetParam().array_length + kSpare));
}

INSTANTIATE_TEST_SUITE_P(Methods, MagicReplyMethod, ::testing::ValuesIn(reply_methods()), RowName());

struct FaultCase {
    std::string name;
    Fault fault;
};

// These cover a whole reply that is wrong, a reply that stops before its end and no reply at all.
const std::vector<FaultCase> &reply_faults() {
    static const std::vector<FaultCase> rows = {
        {"BadChecksum", Fault::bad_checksum()},
        {"OneByteShort", Fault::short_by(1)},
        {"Silence", Fault::silence()},
    };
    return rows;
}

// The parameter is a tuple without a name of its own, so the two names are joined, as in
// Query_Silence. GoogleTest accepts only letters, digits and underscores here.
std::string fault_row_name(const ::testing::TestParamInfo<std::tuple<ReplyCase, FaultCase>> &row) {
    return std::get<0>(row.param).name + "_" + std::get<1>(row.param).name;
}

class MagicReplyFault : public MagicMethods, public ::testing::WithParamInterface<std::tuple<ReplyCase, FaultCase>> {};

// The array must stay as it was because a reply may be copied out only after it has come whole and
// its checksum holds. A method that copied while reading would leave part of a bad reply behind.
TEST_P(MagicReplyFault, FailsAndLeavesTheArrayAsItWas) {
    const ReplyCase &c = std::get<0>(GetParam());
    module.set_fault(std::get<1>(GetParam()).fault);
    jbyteArray result = untouched_array(c.array_length + kSpare);
    const auto start = tagwell::sim::Clock::now();
    EXPECT_EQ(c.call(reader, result), RESULT_FAIL);
    EXPECT_LT(elapsed_ms(start), scaled_ms(4000)) << "twenty empty reads at most";
    // Exactly one frame is expected, so a failed wait must not send the command again.
    EXPECT_EQ(frames_sent(), std::vector<std::string>{c.frame});
    EXPECT_EQ(to_hex(bytes_of(result)), untouched(c.array_length + kSpare));
}

// Each of the 17 methods meets each of the 3 faults, 51 tests in all. A row added to
// reply_methods() is covered here without further work.
INSTANTIATE_TEST_SUITE_P(Methods, MagicReplyFault,
                         ::testing::Combine(::testing::ValuesIn(reply_methods()), ::testing::ValuesIn(reply_faults())),
                         fault_row_name);

// Values are unsigned, and 0x10 reads the same as RESULT_OK.
struct ValueCase {
    std::string name;
    // Changes the simulated module's state so that its reply carries the value under test.
    std::function<void(MagicState &)> set;
    Call call;
    jint value;
};

class MagicValue : public MagicMethods, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(MagicValue, ComesBackUnsigned) {
    module.edit(GetParam().set);
    // No call in these rows uses its array argument, so null will do.
    EXPECT_EQ(GetParam().call(reader, nullptr), GetParam().value);
}

// A byte F0 taken as signed would come back as -16 instead of 240, and FFFF as -1 instead of
// 65535. F010 has two different bytes, so swapping them would show. The rows with 10 show that a
// value equal to RESULT_OK is passed on as a value.
INSTANTIATE_TEST_SUITE_P(
    Replies, MagicValue,
    ::testing::Values(
        ValueCase{"ChannelF0", [](MagicState &s) { s.channel = 0xF0; },
                  [](jobject r, jbyteArray) { return call_int(r, "GetChannel", "()I"); }, 240},
        ValueCase{"Channel10", [](MagicState &s) { s.channel = 0x10; },
                  [](jobject r, jbyteArray) { return call_int(r, "GetChannel", "()I"); }, 0x10},
        ValueCase{"SettingAnswerF0", [](MagicState &s) { s.setting_status = 0xF0; },
                  [](jobject r, jbyteArray) { return call_int(r, "SetTransmissionPower", "(I)I", 2600); }, 240},
        ValueCase{"SettingAnswer10", [](MagicState &s) { s.setting_status = 0x10; },
                  [](jobject r, jbyteArray) { return call_int(r, "SetSelect", "(I)I", 1); }, 0x10},
        ValueCase{"PowerFFFF", [](MagicState &s) { s.transmit_power = 0xFFFF; },
                  [](jobject r, jbyteArray) { return call_int(r, "GetTransmissionPower", "()I"); }, 65535},
        ValueCase{"PowerF010", [](MagicState &s) { s.transmit_power = 0xF010; },
                  [](jobject r, jbyteArray) { return call_int(r, "GetTransmissionPower", "()I"); }, 0xF010}),
    RowName());

// GetTransmissionPower also tests the header, the frame type and the command
// code of a reply whose checksum holds.
struct PowerReplyCase {
    std::string name;
    Bytes reply;
    jint result;
};

// Built on MagicLine and not on MagicMethods, so no module is attached and the queued bytes are
// the only reply the call can find.
class MagicPowerReply : public MagicLine, public ::testing::WithParamInterface<PowerReplyCase> {
protected:
    LocalFrame locals;
};

TEST_P(MagicPowerReply, IsTakenOnlyFromTheTransmitPowerAnswer) {
    // A module that answers the request with the row's reply, whatever it asked.
    ScriptedModule module(tagwell::sim::Family::magic, GetParam().reply);
    attach(module);
    EXPECT_EQ(call_int(magic_object(), "GetTransmissionPower", "()I"), GetParam().result);
    terminal.detach();
}

INSTANTIATE_TEST_SUITE_P(
    Replies, MagicPowerReply,
    ::testing::Values(PowerReplyCase{"Answer", hex("BB 01 B7 00 02 07 D0 91 7E"), 2000},
                      PowerReplyCase{"NotificationFrameType", magic_frame(0x02, 0xB7, hex("00 02 07 D0")), RESULT_FAIL},
                      PowerReplyCase{"CommandFrameType", magic_frame(0x00, 0xB7, hex("00 02 07 D0")), RESULT_FAIL},
                      PowerReplyCase{"OtherCommand", magic_reply(0xB6, hex("07 D0")), RESULT_FAIL},
                      PowerReplyCase{"OtherHeader", hex("BA 01 B7 00 02 07 D0 91 7E"), RESULT_FAIL},
                      PowerReplyCase{"WrongEndMark", hex("BB 01 B7 00 02 07 D0 91 00"), RESULT_FAIL}),
    RowName());

// Calls refused before anything is sent.
struct RefusalCase {
    std::string name;
    // The Java arrays are made inside the call, when the test runs. The rows themselves are built
    // while tests are being registered, before any fixture exists.
    std::function<jint(jobject)> call;
};

jbyteArray bytes(std::size_t count) { return java_bytes(count, 0x01); }
jbyteArray none() { return nullptr; }

// The helpers for the tag commands keep the JNI signature in one place. It must match the Java
// method exactly, here byte[], int, byte[] giving int, and the varargs must follow in that order
// and type.
jint kill(jobject r, jbyteArray password, jint epc_length, jbyteArray epc) {
    return call_int(r, "Kill", "([BI[B)I", password, epc_length, epc);
}
jint lock(jobject r, jbyteArray password, jint epc_length, jbyteArray epc) {
    return call_int(r, "Lock", "([BI[BI)I", password, epc_length, epc, 0);
}
jint read_lable(jobject r, jbyteArray password, jint epc_length, jbyteArray epc) {
    // The last three arguments are fixed and valid, so that a refusal can only come from the
    // password, the EPC or its length.
    return call_int(r, "ReadLable", "([BI[BBII)I", password, epc_length, epc, static_cast<jbyte>(3), 0, 2);
}
jint write_lable(jobject r, jbyteArray password, jint epc_length, jbyteArray epc, jint data_length, jbyteArray data) {
    return call_int(r, "WriteLable", "([BI[BBII[B)I", password, epc_length, epc, static_cast<jbyte>(3), 0, data_length,
                    data);
}
// A Java byte is signed, so 200 bits travel as -56 and the method has to read the byte as unsigned
// to get 200 back.
jint select(jobject r, int bits, jbyteArray mask) {
    return call_int(r, "Select", "(IIBB[B)I", 1, 0x20, static_cast<jbyte>(bits), static_cast<jbyte>(0), mask);
}

class MagicRefusal : public MagicMethods, public ::testing::WithParamInterface<RefusalCase> {};

// Silence alone would prove little, as a frame might still be on its way. The second call settles
// it without a pause: frames arrive in order, so one sent by the refused call would stand ahead of
// GetChannel's.
TEST_P(MagicRefusal, SendsNothing) {
    EXPECT_EQ(GetParam().call(reader), RESULT_FAIL);
    // The next call's frame is the first the module hears.
    EXPECT_EQ(call_int(reader, "GetChannel", "()I"), 3);
    EXPECT_EQ(frames_sent(), std::vector<std::string>{"BB 00 AA 00 00 AA 7E"});
}

// A 50-byte frame leaves 43 bytes for parameters after PL and framing. Kill uses 6 of them beside
// the EPC, Lock 9, ReadLable and WriteLable 11, so 38, 35, 33 and 21 + 12 are each one too many.
// The huge lengths guard the arithmetic: INT_MAX - 20 plus 12 and 11 passes INT_MAX, so a check
// that simply adds them up would overflow. A null array is refused even when its length is 0.
INSTANTIATE_TEST_SUITE_P(
    Calls, MagicRefusal,
    ::testing::Values(
        RefusalCase{"SetIOParameterTwoByteResult",
                    [](jobject r) { return call_int(r, "SetIOParameter", "(IIB[B)I", 1, 2, 3, bytes(2)); }},
        RefusalCase{"SetIOParameterNullResult",
                    [](jobject r) { return call_int(r, "SetIOParameter", "(IIB[B)I", 1, 2, 3, none()); }},
        RefusalCase{"TestRssi21Bytes", [](jobject r) { return call_int(r, "TestRssi", "([B)I", bytes(21)); }},
        RefusalCase{"ScanJammer21Bytes", [](jobject r) { return call_int(r, "ScanJammer", "([B)I", bytes(21)); }},
        RefusalCase{"ScanJammerNull", [](jobject r) { return call_int(r, "ScanJammer", "([B)I", none()); }},
        RefusalCase{"GetParameterThreeBytes", [](jobject r) { return call_int(r, "GetParameter", "([B)I", bytes(3)); }},
        RefusalCase{"SelectNullMaskOfNoBits", [](jobject r) { return select(r, 0, none()); }},
        RefusalCase{"Select96BitsElevenBytes", [](jobject r) { return select(r, 96, bytes(11)); }},
        RefusalCase{"Select200Bits24Bytes", [](jobject r) { return select(r, 200, bytes(24)); }},
        RefusalCase{"KillThreeBytePassword", [](jobject r) { return kill(r, bytes(3), 2, bytes(2)); }},
        RefusalCase{"KillNullPassword", [](jobject r) { return kill(r, none(), 0, bytes(0)); }},
        RefusalCase{"KillNullEpc", [](jobject r) { return kill(r, bytes(4), 0, none()); }},
        RefusalCase{"KillEpcShorterThanItsLength", [](jobject r) { return kill(r, bytes(4), 12, bytes(11)); }},
        RefusalCase{"KillNegativeEpcLength", [](jobject r) { return kill(r, bytes(4), -1, bytes(12)); }},
        RefusalCase{"KillEpcOf38", [](jobject r) { return kill(r, bytes(4), 38, bytes(38)); }},
        RefusalCase{"KillHugeEpcLength", [](jobject r) { return kill(r, bytes(4), INT_MAX, bytes(12)); }},
        RefusalCase{"LockEpcOf35", [](jobject r) { return lock(r, bytes(4), 35, bytes(35)); }},
        RefusalCase{"LockEpcShorterThanItsLength", [](jobject r) { return lock(r, bytes(4), 2, bytes(1)); }},
        RefusalCase{"ReadLableEpcOf33", [](jobject r) { return read_lable(r, bytes(4), 33, bytes(33)); }},
        RefusalCase{"ReadLableNegativeEpcLength", [](jobject r) { return read_lable(r, bytes(4), INT_MIN, bytes(4)); }},
        RefusalCase{"WriteLableEpcAndDataOf33",
                    [](jobject r) { return write_lable(r, bytes(4), 21, bytes(21), 12, bytes(12)); }},
        RefusalCase{"WriteLableDataShorterThanItsLength",
                    [](jobject r) { return write_lable(r, bytes(4), 12, bytes(12), 4, bytes(3)); }},
        RefusalCase{"WriteLableNegativeDataLength",
                    [](jobject r) { return write_lable(r, bytes(4), 12, bytes(12), -2, bytes(4)); }},
        RefusalCase{"WriteLableHugeDataLength",
                    [](jobject r) { return write_lable(r, bytes(4), 12, bytes(12), INT_MAX - 20, bytes(4)); }},
        RefusalCase{"WriteLableNullData",
                    [](jobject r) { return write_lable(r, bytes(4), 12, bytes(12), 0, none()); }}),
    RowName());

// The send-only methods: they return once their frame is written and leave
// the module's answer queued for Read.
const Bytes kEpcA = tagwell::sim::default_magic_state().field[0].epc;
// The same four bytes, high byte first, as the 0x11223344 that tag_a_protected gives the tag.
const Bytes kPassword = hex("11 22 33 44");

// A command frame as the module expects it: PL, parameters, checksum, 7E.
Bytes command(std::uint8_t code, const Bytes &parameters) {
    // PL counts the parameters only, high byte first. Kill with a 12-byte EPC has 4 + 2 + 12 = 18
    // of them, so its PL is 00 12.
    return magic_frame(
        0x00, code,
        concat({Bytes{static_cast<std::uint8_t>(parameters.size() >> 8), static_cast<std::uint8_t>(parameters.size())},
                parameters}));
}

// How the module names a tag in its answers: PC and EPC length, PC, EPC.
Bytes named(const Tag &tag) {
    // The leading length counts the two PC bytes as well, so a 12-byte EPC is announced as 0E.
    return concat({Bytes{static_cast<std::uint8_t>(tag.epc.size() + 2), static_cast<std::uint8_t>(tag.pc() >> 8),
                         static_cast<std::uint8_t>(tag.pc())},
                   tag.epc});
}

struct SendCase {
    std::string name;
    // Applied to the module before the call, and before the expected answer is worked out.
    std::function<void(MagicState &)> set;
    std::function<jint(jobject)> call;
    Bytes frame;
    // A function and not fixed bytes, because the answer names tags by what the state holds, such
    // as their PC, EPC and TID.
    std::function<Bytes(const MagicState &)> answer; // from the module's state before the call
};

// The rows take these by address: a function bound to a reference has, in
// Thumb code, an odd address that UBSan reports as misaligned.
void no_change(MagicState &) {}
// Both passwords get the same value, so kPassword opens the tag for Kill as well as for the access
// commands.
void tag_a_protected(MagicState &s) {
    s.field[0].access_password = 0x11223344;
    s.field[0].kill_password = 0x11223344;
}

const std::vector<SendCase> &send_methods() {
    static const Bytes epc37(37, 0x37), epc34(34, 0x34), epc32(32, 0x32), epc20(20, 0x20);
    static const std::vector<SendCase> rows = {
        {"Inventory", &no_change, [](jobject r) { return call_int(r, "Inventory", "()I"); }, command(0x22, {}),
         [](const MagicState &s) {
             return concat(
                 {tagwell::sim::magic_notification(s.field[0]), tagwell::sim::magic_notification(s.field[1])});
         }},
        {"InventoryOfAnEmptyField", [](MagicState &s) { s.field.clear(); },
         [](jobject r) { return call_int(r, "Inventory", "()I"); }, command(0x22, {}),
         [](const MagicState &) { return tagwell::sim::magic_error_frame(0x15); }},
        {"MultiInventoryOfTwoRounds", &no_change,
         [](jobject r) { return call_int(r, "MultiInventory", "(I)I", 0x10002); }, command(0x27, hex("22 00 02")),
         [](const MagicState &s) {
             const Bytes round = concat(
                 {tagwell::sim::magic_notification(s.field[0]), tagwell::sim::magic_notification(s.field[1])});
             return concat({round, round});
         }},
        {"ReadLable", &tag_a_protected,
         [](jobject r) {
             return call_int(r, "ReadLable", "([BI[BBII)I", java_bytes(kPassword), 12, java_bytes(kEpcA),
                             static_cast<jbyte>(2), 0x10000, 6);
         },
         command(0x39, concat({kPassword, hex("00 0C"), kEpcA, hex("02 00 00 00 06")})),
         [](const MagicState &s) {
             return magic_reply(0x39, concat({named(s.field[0]), s.field[0].tid}));
         }},
        {"ReadLableWithAWrongPassword", &tag_a_protected,
         [](jobject r) {
             return call_int(r, "ReadLable", "([BI[BBII)I", java_bytes(4, 0x09), 12, java_bytes(kEpcA),
                             static_cast<jbyte>(2), 0, 6);
         },
         command(0x39, concat({hex("09 09 09 09 00 0C"), kEpcA, hex("02 00 00 00 06")})),
         [](const MagicState &) { return tagwell::sim::magic_error_frame(0x16); }},
        {"ReadLableOfAnAbsentTag", &no_change,
         [](jobject r) {
             return call_int(r, "ReadLable", "([BI[BBII)I", java_bytes(4, 0), 2, java_bytes(hex("AB CD")),
                             static_cast<jbyte>(3), 0, 1);
         },
         command(0x39, hex("00 00 00 00 00 02 AB CD 03 00 00 00 01")),
         [](const MagicState &) { return tagwell::sim::magic_error_frame(0x09); }},
        {"WriteLable", &tag_a_protected,
         [](jobject r) {
             return call_int(r, "WriteLable", "([BI[BBII[B)I", java_bytes(kPassword), 12, java_bytes(kEpcA),
                             static_cast<jbyte>(3), 2, 4, java_bytes(hex("CA FE F0 0D 99")));
         },
         command(0x49, concat({kPassword, hex("00 0C"), kEpcA, hex("03 00 02 00 04 CA FE F0 0D")})),
         [](const MagicState &s) {
             return magic_reply(0x49, concat({named(s.field[0]), hex("00")}));
         }},
        {"Lock", &tag_a_protected,
         [](jobject r) {
             return call_int(r, "Lock", "([BI[BI)I", java_bytes(kPassword), 12, java_bytes(kEpcA), 0x7F0C0802);
         },
         command(0x82, concat({kPassword, hex("00 0C"), kEpcA, hex("0C 08 02")})),
         [](const MagicState &s) {
             return magic_reply(0x82, concat({named(s.field[0]), hex("00")}));
         }},
        {"Kill", &tag_a_protected,
         [](jobject r) { return call_int(r, "Kill", "([BI[B)I", java_bytes(kPassword), 12, java_bytes(kEpcA)); },
         command(0x65, concat({kPassword, hex("00 0C"), kEpcA})),
         [](const MagicState &s) {
             return magic_reply(0x65, concat({named(s.field[0]), hex("00")}));
         }},
        {"KillWithAWrongPassword", &tag_a_protected,
         [](jobject r) { return call_int(r, "Kill", "([BI[B)I", java_bytes(4, 0), 12, java_bytes(kEpcA)); },
         command(0x65, concat({hex("00 00 00 00 00 0C"), kEpcA})),
         [](const MagicState &) { return tagwell::sim::magic_error_frame(0x16); }},
        {"KillWithNoEpc", &tag_a_protected,
         [](jobject r) { return call_int(r, "Kill", "([BI[B)I", java_bytes(kPassword), 0, java_bytes(0)); },
         command(0x65, concat({kPassword, hex("00 00")})),
         [](const MagicState &s) {
             return magic_reply(0x65, concat({named(s.field[0]), hex("00")}));
         }},
        // The longest EPCs whose frames fit 50 bytes; no tag carries them.
        {"KillEpcOf37", &no_change,
         [](jobject r) { return call_int(r, "Kill", "([BI[B)I", java_bytes(4, 0), 37, java_bytes(epc37)); },
         command(0x65, concat({hex("00 00 00 00 00 25"), epc37})),
         [](const MagicState &) { return tagwell::sim::magic_error_frame(0x12); }},
        {"LockEpcOf34", &no_change,
         [](jobject r) { return call_int(r, "Lock", "([BI[BI)I", java_bytes(4, 0), 34, java_bytes(epc34), 0); },
         command(0x82, concat({hex("00 00 00 00 00 22"), epc34, hex("00 00 00")})),
         [](const MagicState &) { return tagwell::sim::magic_error_frame(0x13); }},
        {"ReadLableEpcOf32", &no_change,
         [](jobject r) {
             return call_int(r, "ReadLable", "([BI[BBII)I", java_bytes(4, 0), 32, java_bytes(epc32),
                             static_cast<jbyte>(1), 0, 1);
         },
         command(0x39, concat({hex("00 00 00 00 00 20"), epc32, hex("01 00 00 00 01")})),
         [](const MagicState &) { return tagwell::sim::magic_error_frame(0x09); }},
        {"WriteLableEpcAndDataOf32", &no_change,
         [](jobject r) {
             return call_int(r, "WriteLable", "([BI[BBII[B)I", java_bytes(4, 0), 20, java_bytes(epc20),
                             static_cast<jbyte>(3), 0, 12, java_bytes(12, 0x5A));
         },
         command(0x49, concat({hex("00 00 00 00 00 14"), epc20, hex("03 00 00 00 0C"), Bytes(12, 0x5A)})),
         [](const MagicState &) { return tagwell::sim::magic_error_frame(0x10); }},
    };
    return rows;
}

// A line whose module's output the test reads the Java way, through Read.
class MagicReading : public MagicMethods {
protected:
    Bytes read_through_java(std::size_t count, milliseconds deadline) {
        return tagwell::testing::read_through_java(reader, count, deadline);
    }
    Bytes drain_through_java(milliseconds deadline = scaled(milliseconds(3000))) {
        return tagwell::testing::drain_through_java(reader, deadline);
    }
};

class MagicSendOnly : public MagicReading, public ::testing::WithParamInterface<SendCase> {};

// Shows both halves of a send-only method: the frame goes out, and the module's answer, be it a
// notification, a reply or an error frame, reaches the Java side unchanged through Read.
TEST_P(MagicSendOnly, WritesItsFrameAndLeavesTheAnswerForRead) {
    const SendCase &c = GetParam();
    module.edit(c.set);
    // Worked out before the call, because the command itself may change the module's state, as
    // Kill or WriteLable can.
    const Bytes answer = c.answer(module.state());
    EXPECT_EQ(c.call(reader), RESULT_OK);
    // The method does not wait for the module to take the frame.
    ASSERT_TRUE(module.wait_for_frames(1, scaled(milliseconds(1000))));
    EXPECT_EQ(frames_sent(), std::vector<std::string>{to_hex(c.frame)});
    EXPECT_EQ(to_hex(read_through_java(answer.size(), scaled(milliseconds(2000)))), to_hex(answer));
    // Read was asked for exactly the answer's length, so anything the module sent beyond it would
    // show up here.
    EXPECT_EQ(to_hex(pending_input()), "");
}

TEST_P(MagicSendOnly, ReturnsWithoutWaitingForTheModule) {
    module.edit(GetParam().set);
    // With the module silent for good, a method that waited for a reply would run into its
    // time-out, so a quick RESULT_OK shows that it does not wait.
    module.set_fault_always(Fault::silence());
    const auto start = tagwell::sim::Clock::now();
    EXPECT_EQ(GetParam().call(reader), RESULT_OK);
    EXPECT_LT(elapsed_ms(start), scaled_ms(1000)) << "a reply collection would wait 2 s for the silent module";
}

TEST_P(MagicSendOnly, FailsOnAClosedPort) {
    module.edit(GetParam().set);
    closeport();
    EXPECT_EQ(GetParam().call(reader), RESULT_FAIL);
}

// Each row runs through all three tests above: with an answer, with a silent module and with the
// port closed.
INSTANTIATE_TEST_SUITE_P(Methods, MagicSendOnly, ::testing::ValuesIn(send_methods()), RowName());

// Select takes its mask length as an unsigned bit count: whole mask bytes go
// out, and the length byte goes out as it came.
std::string bits_name(const ::testing::TestParamInfo<int> &row) { return std::to_string(row.param) + "Bits"; }

class MagicSelectMask : public MagicMethods, public ::testing::WithParamInterface<int> {};

TEST_P(MagicSelectMask, SendsTheWholeBytesOfItsMask) {
    const int bits = GetParam();
    Bytes mask;
    // Each mask byte differs from the others, so a shifted or shortened copy cannot pass.
    for (int i = 0; i < bits / 8; ++i) mask.push_back(static_cast<std::uint8_t>(0x80 + i));
    EXPECT_EQ(select(reader, bits, java_bytes(mask)), RESULT_OK);
    const Bytes frame = command(0x0C,
                                concat({hex("01 00 00 00 20"), Bytes{static_cast<std::uint8_t>(bits), 0x00}, mask}));
    // The 14 are seven bytes of framing with PL and seven fixed parameter bytes. 12 bits add one
    // mask byte and give 15; 200 bits add 25 and give 39.
    EXPECT_EQ(frame.size(), static_cast<std::size_t>(bits / 8 + 14));
    EXPECT_EQ(frames_sent(), std::vector<std::string>{to_hex(frame)});
}

// 12 is no multiple of 8: one whole byte goes out while the length byte still says 0C. 128 and 200
// have the top bit set and would turn negative if read as signed.
INSTANTIATE_TEST_SUITE_P(Bits, MagicSelectMask, ::testing::Values(12, 96, 128, 200), bits_name);

// A continuous inventory: started, read through Read, stopped.
class MagicContinuousInventory : public MagicReading {};

TEST_F(MagicContinuousInventory, StopMidStreamReturnsItsOwnAnswerAndReadKeepsEveryNotification) {
    // 1000 rounds 2 ms apart last about two seconds, long enough for the stop to arrive while the
    // stream is running.
    module.edit([](MagicState &s) { s.round_interval = milliseconds(2); });
    const MagicState state = module.state();
    const Bytes first = tagwell::sim::magic_notification(state.field[0]);
    const Bytes second = tagwell::sim::magic_notification(state.field[1]);
    const Bytes round = concat({first, second});
    ASSERT_EQ(call_int(reader, "MultiInventory", "(I)I", 1000), RESULT_OK);

    // Two rounds through Read, then the stop while the stream runs on.
    Bytes stream = read_through_java(2 * round.size(), scaled(milliseconds(3000)));
    ASSERT_EQ(to_hex(stream), to_hex(concat({round, round})));
    // Notifications keep arriving ahead of the stop's answer, so the call has to pick its own
    // answer out of the stream and hold the others for Read.
    EXPECT_EQ(call_int(reader, "StopMultiInventory", "()I"), RESULT_OK);
    EXPECT_EQ(module.state().rounds_left, 0) << "the module stopped";

    // Every notification the module sent before its stop answer, whole and in
    // order: nothing lost, nothing of the stop's answer among them.
    const Bytes rest = drain_through_java();
    stream.insert(stream.end(), rest.begin(), rest.end());
    // A remainder would mean a lost or cut notification, or foreign bytes in the stream. It is
    // asserted first because the loop below steps by whole rounds and would read past the end
    // otherwise.
    ASSERT_EQ(stream.size() % round.size(), 0u) << to_hex(rest);
    for (std::size_t at = 0; at < stream.size(); at += round.size())
        ASSERT_EQ(to_hex(Bytes(stream.begin() + static_cast<long>(at),
                               stream.begin() + static_cast<long>(at + round.size()))),
                  to_hex(round))
            << "round " << at / round.size();
    // Just the start and the stop: reading the stream sends nothing.
    EXPECT_EQ(frames_sent().size(), 2u);
    EXPECT_EQ(to_hex(pending_input()), "");
}

// True once the module's output has reached the library's end of the line.
bool input_queued(milliseconds deadline) {
    pollfd ready{g_port, POLLIN, 0};
    int polled;
    // A signal can interrupt poll before anything arrives, so it is called again, each time with
    // the full deadline.
    do {
        polled = poll(&ready, 1, static_cast<int>(deadline.count()));
    } while (polled < 0 && errno == EINTR);
    // poll also returns 1 for a hang-up or an error, so POLLIN itself has to be set. A time-out
    // returns 0 and gives false.
    return polled == 1 && (ready.revents & POLLIN) != 0;
}

// Unlike the test above, the notifications are already waiting when the stop is sent, so the first
// bytes its wait meets are not its answer.
TEST_F(MagicContinuousInventory, StopBehindQueuedNotificationsTakesItsOwnAnswer) {
    ASSERT_EQ(call_int(reader, "Inventory", "()I"), RESULT_OK);
    // The two notifications are queued ahead of the stop's answer.
    ASSERT_TRUE(input_queued(scaled(milliseconds(2000))));
    EXPECT_EQ(call_int(reader, "StopMultiInventory", "()I"), RESULT_OK);
    EXPECT_EQ(frames_sent(), (std::vector<std::string>{"BB 00 22 00 00 22 7E", "BB 00 28 00 00 28 7E"}));
    // The answer is eight bytes long, with 01+28+00+01+00 = 2A as its checksum. The two bytes
    // after it would show remains of the longer notifications if the buffer still held them.
    EXPECT_EQ(to_hex(Bytes(Magicbuf, Magicbuf + 10)), "BB 01 28 00 01 00 2A 7E 00 00") << "zeros after the answer";
    const MagicState state = module.state();
    // The notifications that the stop passed over must come out of Read complete and in their
    // original order.
    EXPECT_EQ(to_hex(drain_through_java()), to_hex(concat({tagwell::sim::magic_notification(state.field[0]),
                                                           tagwell::sim::magic_notification(state.field[1])})));
}

} // namespace
