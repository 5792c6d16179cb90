// The settings and status methods of android.hardware.uhf.reader, called
// through the embedded JVM against a simulated reader module.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <utility>

#include <unistd.h>

#include <tagwell/link.h>
#include <tagwell/reader.h>

#include "sim/modules/framed_module.h"
#include "sim/modules/reader_module.h"
#include "tests/support/jvm.h"
#include "tests/support/rows.h"
#include "tests/support/scripted_module.h"

using tagwell::testing::operator<<;

using namespace tagwell::testing;
using tagwell::sim::ReaderSettings;

namespace {

using tagwell::testing::operator<<;

// Answers every command with its one-value reply, the value 0xF0: a byte
// above 0x7F shows that it comes back unsigned.
class ValueModule : public tagwell::sim::FramedModule {
public:
    // The family given to the base class sets the kind of line this module speaks on, here the
    // reader protocol.
    ValueModule() : FramedModule(Family::reader) {}
    // Bytes 2 and 3 of a reader frame are its address and command, and both are echoed, so one
    // module serves every command. A request A0 03 01 77 with its checksum is answered by the six
    // bytes A0 04 01 77 F0 F4.
    std::vector<Bytes> answer(const Bytes &frame) override { return {reader_frame(frame[2], frame[3], {0xF0})}; }
};

class SettingsTest : public ReaderJavaTest {};

using Call = std::function<jint(jobject)>;

// Every scalar carries bits above its low 8, which must not reach the frame.
constexpr jint kAddress = 0x101;

// Consecutive bytes from 0xB0 up, so that a shifted, dropped or repeated byte shows in a
// comparison. Twenty of them run from B0 to C3, and the first twelve from B0 to BB.
Bytes numbered(std::size_t count) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(0xB0 + i);
    return bytes;
}

// What Read hands over next: the bytes after a reply, whether its read held
// them or they are still queued in the tty.
std::string kept_for_read(jobject object) {
    jbyteArray into = java_bytes(64, 0);
    const jint count = call_int(object, "Read", "([BII)I", into, 0, 64);
    if (count <= 0) return "";
    const Bytes got = bytes_of(into);
    return to_hex(Bytes(got.begin(), got.begin() + count));
}

// One row of the table for methods that send a frame and return one byte of the reply. The call
// binds all its arguments except the Java object, which exists only once the fixture is set up.
struct StatusMethod {
    std::string name;
    Call call;
    Bytes frame; // what the module receives
};

// For methods that take the address alone. The lambda keeps the two pointers and not the text, so
// name and signature must be string literals or live as long as the row does.
Call method(const char *name, const char *signature) {
    return [=](jobject object) { return call_int(object, name, signature, kAddress); };
}
// All three values are passed every time, and JNI takes as many as the signature declares. With
// "(II)I" the method gets the address and a, while b and c are surplus zeros.
Call method(const char *name, const char *signature, jint a, jint b = 0, jint c = 0) {
    return [=](jobject object) { return call_int(object, name, signature, kAddress, a, b, c); };
}

// The table is built at the first call and then shared by the parameterized test and the
// closed-port test, so a method added here is covered by both.
const std::vector<StatusMethod> &status_methods() {
    // Arguments are chosen so that dropping the high bits matters: address 0x101 goes out as 01,
    // 0x18D as 8D, and 0x100 as 00. Negative values go out as their low byte too, -0x2F as D1 and
    // -0x7F as 81. The expected frames are built with the address already cut to 01.
    static const std::vector<StatusMethod> rows = {
        {"GetImpinjFastTid", method("GetImpinjFastTid", "(I)I"), reader_frame(0x01, 0x8E, {})},
        {"SetImpinjFastTid", method("SetImpinjFastTid", "(II)I", 0x18D), reader_frame(0x01, 0x8C, {0x8D})},
        {"SetReaderIdentifier",
         [](jobject object) {
             // The Java array is made inside the lambda, at the time of the call, because it needs
             // the JVM and the table may be built without one. Twenty bytes go in, and the
             // expected frame carries the first twelve.
             return call_int(object, "SetReaderIdentifier", "(I[B)I", kAddress, java_bytes(numbered(20)));
         },
         reader_frame(0x01, 0x67, numbered(12))},
        {"GetRfProfile", method("GetRfProfile", "(I)I"), reader_frame(0x01, 0x6A, {})},
        {"SetRfProfile", method("SetRfProfile", "(II)I", -0x2F), reader_frame(0x01, 0x69, {0xD1})},
        {"SetAntDetector", method("SetAntDetector", "(II)I", 0x301), reader_frame(0x01, 0x62, {0x01})},
        {"WriteGpioValue", method("WriteGpioValue", "(IIB)I", 0x103, -0x7F), reader_frame(0x01, 0x61, {0x03, 0x81})},
        {"GetDrmMode", method("GetDrmMode", "(I)I"), reader_frame(0x01, 0x7D, {})},
        {"SetDrmMode", method("SetDrmMode", "(II)I", 0x201), reader_frame(0x01, 0x7C, {0x01})},
        {"SetBeepMode", method("SetBeepMode", "(II)I", 0x100), reader_frame(0x01, 0x7A, {0x00})},
        {"SetFrequencyRegion", method("SetFrequencyRegion", "(IIBB)I", 0x102, 0x07, 0x3B),
         reader_frame(0x01, 0x78, {0x02, 0x07, 0x3B})},
        // The frequency's low 24 bits, high byte first, after the constant 4.
        {"SetUserDefineFrequency",
         method("SetUserDefineFrequency", "(IIBB)I", static_cast<jint>(0xFF0D32E8u), 0x0A, 0x05),
         reader_frame(0x01, 0x78, {0x04, 0x0A, 0x05, 0x0D, 0x32, 0xE8})},
        {"GetRFReturnLoss", method("GetRFReturnLoss", "(II)I", 0x1A3), reader_frame(0x01, 0x7E, {0xA3})},
        {"GetOutputPower", method("GetOutputPower", "(I)I"), reader_frame(0x01, 0x77, {})},
        {"SetOutputPower", method("SetOutputPower", "(II)I", 0x11E), reader_frame(0x01, 0x76, {0x1E})},
        {"GetWorkAntenna", method("GetWorkAntenna", "(I)I"), reader_frame(0x01, 0x75, {})},
        {"SetWorkAntenna", method("SetWorkAntenna", "(II)I", 0x203), reader_frame(0x01, 0x74, {0x03})},
        {"SetReaderAddress", method("SetReaderAddress", "(II)I", 0x1FF), reader_frame(0x01, 0x73, {0xFF})},
    };
    return rows;
}

// Runs each row of status_methods against a module that always has an answer, so the result
// depends on the state of the reply and not on the command.
class StatusReplyMethod : public ReaderJavaTest, public ::testing::WithParamInterface<StatusMethod> {
protected:
    // GoogleTest makes a new fixture for each row, so the list of received frames starts empty and
    // can be counted exactly.
    ValueModule module;
};

TEST_P(StatusReplyMethod, SendsItsFrameAndReturnsTheValueByteOfAWholeVerifiedReplyOnly) {
    const StatusMethod &m = GetParam();
    attach(module);

    EXPECT_EQ(m.call(object), 240);

    module.set_fault(Fault::bad_checksum());
    EXPECT_EQ(m.call(object), RESULT_FAIL) << "wrong checksum";

    module.set_fault(Fault::short_by(1));
    EXPECT_EQ(m.call(object), RESULT_FAIL) << "one byte short";

    call_int(object, "Clean", "()I"); // what the faults before left for Read
    module.set_fault(Fault::extra_after(hex("A0 04")));
    EXPECT_EQ(m.call(object), 240) << "bytes after the reply";
    EXPECT_EQ(kept_for_read(object), "A0 04") << "the bytes after the reply are kept for Read";

    module.set_fault(Fault::silence());
    EXPECT_EQ(m.call(object), RESULT_FAIL) << "silence";

    const auto frames = module.frames();
    ASSERT_EQ(frames.size(), 5u);
    for (const Bytes &frame : frames) EXPECT_EQ(to_hex(frame), to_hex(m.frame));
}

INSTANTIATE_TEST_SUITE_P(Methods, StatusReplyMethod, ::testing::ValuesIn(status_methods()), RowName());

TEST_F(SettingsTest, SetReaderIdentifierRefusesANullOrShortIdentifierWithoutSending) {
    auto &module = put_on_line<ValueModule>();
    EXPECT_EQ(call_int(object, "SetReaderIdentifier", "(I[B)I", kAddress, nullptr), RESULT_FAIL);
    EXPECT_EQ(call_int(object, "SetReaderIdentifier", "(I[B)I", kAddress, java_bytes(numbered(11))), RESULT_FAIL);
    EXPECT_EQ(call_int(object, "SetReaderIdentifier", "(I[B)I", kAddress, java_bytes(numbered(12))), 240);
    EXPECT_EQ(module.frames().size(), 1u) << "only the call with 12 bytes sent a frame";
}

// ---- Methods that copy a reply into the caller's array ----

struct CopyMethod {
    std::string name;
    const char *method;
    jsize minimum; // destination bytes the method needs
    Bytes reply;   // the module's reply
    Bytes handed;  // what reaches the destination
};

const std::vector<CopyMethod> &copy_methods() {
    static const std::vector<CopyMethod> rows = {
        {"ReadGpioValue", "ReadGpioValue", 2, reader_frame(0x01, 0x60, {0x01, 0xF0}), {0x01, 0xF0}},
        {"GetReaderTemperature", "GetReaderTemperature", 2, reader_frame(0x01, 0x7B, {0x00, 0x0C}), {0x00, 0x0C}},
        {"GetFirmwareVersion", "GetFirmwareVersion", 2, reader_frame(0x01, 0x72, {0x08, 0x81}), {0x08, 0x81}},
        {"GetReaderIdentifier", "GetReaderIdentifier", 12, reader_frame(0x01, 0x68, numbered(12)), numbered(12)},
    };
    return rows;
}

// While it lives, g_port is the read end of a pipe that holds queued: every
// write fails, and reads bring queued, then the end of the file.
class QueuedButUnwritable {
public:
    // The old descriptor is saved before g_port is replaced. This puts a readable reply in front
    // of the library while its command cannot be written, which a simulated module on a terminal
    // could not do, as it answers only what it receives.
    explicit QueuedButUnwritable(const Bytes &queued) : saved_port_(g_port) {
        int ends[2];
        // A constructor cannot use the ASSERT macros, which return from the function, so a failed
        // setup ends the program.
        if (pipe(ends) != 0) std::abort();
        // The largest reply in the table is 17 bytes, far below what a pipe holds, so this write
        // does not block although nobody is reading yet.
        if (write(ends[1], queued.data(), queued.size()) != static_cast<ssize_t>(queued.size())) std::abort();
        // With the last write end closed, a read past the queued bytes returns 0 at once instead
        // of waiting for more.
        close(ends[1]);
        read_end_ = ends[0];
        // Writing to the read end of a pipe fails with an error and raises no SIGPIPE, so the
        // method under test sees a plain failed write.
        g_port = read_end_;
    }
    // g_port is put back before the pipe is closed, so it never names a closed descriptor.
    ~QueuedButUnwritable() {
        g_port = saved_port_;
        close(read_end_);
    }
    // A copy would restore g_port and close the same descriptor a second time.
    QueuedButUnwritable(const QueuedButUnwritable &) = delete;
    QueuedButUnwritable &operator=(const QueuedButUnwritable &) = delete;

private:
    int saved_port_;
    int read_end_ = -1;
};

class CopyReplyMethod : public ReaderJavaTest, public ::testing::WithParamInterface<CopyMethod> {
protected:
    jint call(jbyteArray destination) { return call_int(object, GetParam().method, "(I[B)I", kAddress, destination); }
    // A destination two bytes longer than needed, so that a copy past the
    // reply's data shows.
    jbyteArray destination() { return java_bytes(static_cast<std::size_t>(GetParam().minimum) + 2, 0xA5); }
    Bytes untouched() const { return Bytes(static_cast<std::size_t>(GetParam().minimum) + 2, 0xA5); }
    // For a two-byte row such as ReadGpioValue this gives 01 F0 A5 A5. The last two bytes catch a
    // copy that runs on into the checksum.
    Bytes copied() const {
        Bytes expected = untouched();
        std::copy(GetParam().handed.begin(), GetParam().handed.end(), expected.begin());
        return expected;
    }
};

TEST_P(CopyReplyMethod, CopiesTheDataOfAWholeVerifiedReply) {
    auto &module = put_on_line<ScriptedModule>(Family::reader, GetParam().reply);
    jbyteArray into = destination();
    EXPECT_EQ(call(into), RESULT_OK);
    EXPECT_EQ(to_hex(bytes_of(into)), to_hex(copied()));
    ASSERT_TRUE(module.wait_for_frames(1, scaled(milliseconds(1000))));
    EXPECT_EQ(to_hex(module.frames().at(0)), to_hex(reader_frame(0x01, GetParam().reply[3], {})));
}

TEST_P(CopyReplyMethod, LeavesTheDestinationAloneWhenTheReplyFails) {
    auto &module = put_on_line<ScriptedModule>(Family::reader, GetParam().reply);
    for (const Fault &fault : {Fault::bad_checksum(), Fault::short_by(1), Fault::silence()}) {
        module.set_fault(fault);
        jbyteArray into = destination();
        EXPECT_EQ(call(into), RESULT_FAIL);
        EXPECT_EQ(to_hex(bytes_of(into)), to_hex(untouched()));
    }
}

TEST_P(CopyReplyMethod, RefusesANullOrShortDestinationWithoutSending) {
    auto &module = put_on_line<ScriptedModule>(Family::reader, GetParam().reply);
    EXPECT_EQ(call(nullptr), RESULT_FAIL);
    jbyteArray short_one = java_bytes(static_cast<std::size_t>(GetParam().minimum) - 1, 0xA5);
    EXPECT_EQ(call(short_one), RESULT_FAIL);
    EXPECT_EQ(bytes_of(short_one), Bytes(static_cast<std::size_t>(GetParam().minimum) - 1, 0xA5));
    // The one frame that arrives is the call that follows.
    jbyteArray exact = java_bytes(static_cast<std::size_t>(GetParam().minimum));
    EXPECT_EQ(call(exact), RESULT_OK);
    EXPECT_EQ(bytes_of(exact), GetParam().handed);
    EXPECT_EQ(module.frames().size(), 1u);
}

// A reply that was in the line before the request is not its answer, even
// when the request never went out: the method fails, copies nothing, and the
// reply waits for Read. (A reply that comes after a request that did not go
// out whole is copied, and fails the methods that need the sending, as the
// reply shapes' own tests show.)
TEST_P(CopyReplyMethod, AReplyQueuedBeforeACommandThatDidNotGoOutIsLeftForRead) {
    jbyteArray into = destination();
    jint result;
    {
        QueuedButUnwritable line(GetParam().reply);
        result = call(into);
    }
    EXPECT_EQ(result, RESULT_FAIL);
    EXPECT_EQ(to_hex(bytes_of(into)), to_hex(untouched()));
    jbyteArray left = java_bytes(GetParam().reply.size());
    EXPECT_EQ(call_int(object, "Read", "([BII)I", left, 0, static_cast<jint>(GetParam().reply.size())),
              static_cast<jint>(GetParam().reply.size()));
    EXPECT_EQ(to_hex(bytes_of(left)), to_hex(GetParam().reply));
}

INSTANTIATE_TEST_SUITE_P(Methods, CopyReplyMethod, ::testing::ValuesIn(copy_methods()), RowName());

// ---- GetFrequencyRegion ----

const Bytes kStandardRegion = reader_frame(0x01, 0x79, {0x01, 0x00, 0x06});
// The plan form is 11 bytes long, length byte 09, against 8 bytes and length byte 06 for a
// standard region. The first data byte, 04, tells the two forms apart.
const Bytes kUserPlan = reader_frame(0x01, 0x79, {0x04, 0x0A, 0x05, 0x0D, 0x32, 0xE8});

class GetFrequencyRegion : public ReaderJavaTest {
protected:
    jint call(jbyteArray destination) {
        return call_int(object, "GetFrequencyRegion", "(I[B)I", kAddress, destination);
    }
};

TEST_F(GetFrequencyRegion, AStandardRegionHandsOverSixBytesFromByteFour) {
    auto &module = put_on_line<ScriptedModule>(Family::reader, kStandardRegion);
    module.set_fault(Fault::extra_after(hex("A0 04")));
    jbyteArray into = java_bytes(8, 0xA5);
    EXPECT_EQ(call(into), 6);
    const Bytes got = bytes_of(into);
    // Region, start and end, then the checksum and two buffer bytes past it.
    EXPECT_EQ(to_hex(Bytes(got.begin(), got.begin() + 4)), "01 00 06 D9");
    EXPECT_EQ(to_hex(Bytes(got.begin() + 6, got.end())), "A5 A5");
    EXPECT_EQ(kept_for_read(object), "A0 04") << "bytes after the 8-byte reply are kept for Read";
    EXPECT_EQ(to_hex(module.frames().at(0)), "A0 03 01 79 E3");
}

TEST_F(GetFrequencyRegion, AUserPlanIsReadWholeAndHandsOverItsStartFrequencyToo) {
    put_on_line<ScriptedModule>(Family::reader, kUserPlan);
    jbyteArray into = java_bytes(8, 0xA5);
    EXPECT_EQ(call(into), 3);
    EXPECT_EQ(to_hex(bytes_of(into)), "04 0A 05 0D 32 E8 A5 A5");
    EXPECT_EQ(to_hex(pending_input()), "") << "no byte of the 11-byte reply is left for the next method";
}

TEST_F(GetFrequencyRegion, FailsOnABadChecksumOrAShortReplyOfEitherForm) {
    struct Row {
        const char *name;
        Bytes reply;
        jint whole; // the result of the same reply unharmed
    };
    for (const Row &row : {Row{"standard", kStandardRegion, 6}, Row{"plan", kUserPlan, 3}}) {
        auto &module = put_on_line<ScriptedModule>(Family::reader, row.reply);
        // A whole reply first, so that a short one meets its bytes in buf.
        EXPECT_EQ(call(java_bytes(6)), row.whole) << row.name;
        for (const Fault &fault : {Fault::bad_checksum(), Fault::short_by(1), Fault::short_by(3), Fault::silence()}) {
            module.set_fault(fault);
            jbyteArray into = java_bytes(6, 0xA5);
            EXPECT_EQ(call(into), RESULT_FAIL) << row.name;
            EXPECT_EQ(bytes_of(into), Bytes(6, 0xA5)) << row.name;
        }
    }
}

TEST_F(GetFrequencyRegion, RefusesANullOrShortDestinationWithoutSending) {
    auto &module = put_on_line<ScriptedModule>(Family::reader, kStandardRegion);
    EXPECT_EQ(call(nullptr), RESULT_FAIL);
    jbyteArray short_one = java_bytes(5, 0xA5);
    EXPECT_EQ(call(short_one), RESULT_FAIL);
    EXPECT_EQ(bytes_of(short_one), Bytes(5, 0xA5));
    EXPECT_EQ(call(java_bytes(6)), 6);
    EXPECT_EQ(module.frames().size(), 1u);
}

// ---- ResetDevice ----

TEST_F(SettingsTest, ResetDeviceSendsItsFrameAndReadsNothing) {
    auto &module = put_on_line<ValueModule>();
    const auto start = tagwell::sim::Clock::now();
    EXPECT_EQ(call_int(object, "ResetDevice", "(I)I", kAddress), RESULT_OK);
    EXPECT_LT(elapsed_ms(start), scaled_ms(300)) << "no reply is waited for";
    EXPECT_EQ(to_hex(pending_input()), to_hex(reader_frame(0x01, 0x70, {0xF0})))
        << "an answer, had the module given one, stays queued";
    EXPECT_EQ(to_hex(module.frames().at(0)), "A0 03 01 70 EC");
}

// ---- Through the module's settings ----

class ModuleSettings : public ReaderJavaTest {
protected:
    // The base SetUp has to come first, as it prepares the terminal that attach puts the module
    // on.
    void SetUp() override {
        ReaderJavaTest::SetUp();
        attach(module);
    }
    // For the methods that take only an address. Their result is either the setting's value or
    // RESULT_FAIL, so the two can be told apart only where the values do not overlap.
    jint get(const char *name) { return call_int(object, name, "(I)I", 1); }
    jint set(const char *name, jint value) { return call_int(object, name, "(II)I", 1, value); }
    // A snapshot is a copy, so each check takes a new one to see what the latest call changed.
    ReaderSettings::State state() { return module.settings.snapshot(); }
    tagwell::sim::ReaderModule module;
};

TEST_F(ModuleSettings, ASettingWrittenReadsBackThroughItsGetter) {
    struct Row {
        const char *setter, *getter;
        jint value;
    };
    // Power 16 reads back as 0x10, which is also RESULT_OK: a value, not a status.
    for (const Row &row : {Row{"SetOutputPower", "GetOutputPower", 0x10}, Row{"SetWorkAntenna", "GetWorkAntenna", 2},
                           Row{"SetRfProfile", "GetRfProfile", 0xD3}, Row{"SetDrmMode", "GetDrmMode", 1},
                           Row{"SetImpinjFastTid", "GetImpinjFastTid", 0x8D}}) {
        // The setter's result is the status byte of the module, while the getter below returns the
        // value alone.
        EXPECT_EQ(set(row.setter, row.value), ReaderSettings::success) << row.setter;
        EXPECT_EQ(get(row.getter), row.value) << row.getter;
    }
}

TEST_F(ModuleSettings, SettingsWithoutAGetterReachTheModule) {
    EXPECT_EQ(set("SetBeepMode", 0), ReaderSettings::success);
    // The values 5 and 7 differ from each other and from 0, so a setting stored in the wrong field
    // would show.
    EXPECT_EQ(set("SetAntDetector", 5), ReaderSettings::success);
    EXPECT_EQ(set("SetReaderAddress", 7), ReaderSettings::success);
    EXPECT_EQ(state().beep_mode, 0);
    EXPECT_EQ(state().antenna_detector, 5);
    EXPECT_EQ(state().reader_address, 7);
}

TEST_F(ModuleSettings, ArraysReadBackThroughTheirGetters) {
    EXPECT_EQ(call_int(object, "SetReaderIdentifier", "(I[B)I", 1, java_bytes(numbered(12))), ReaderSettings::success);
    jbyteArray id = java_bytes(12);
    EXPECT_EQ(call_int(object, "GetReaderIdentifier", "(I[B)I", 1, id), RESULT_OK);
    EXPECT_EQ(bytes_of(id), numbered(12));

    // Writing 1 to number 2 must show in the second byte that ReadGpioValue hands over, with the
    // first still 0.
    EXPECT_EQ(call_int(object, "WriteGpioValue", "(IIB)I", 1, 2, 1), ReaderSettings::success);
    jbyteArray gpio = java_bytes(2);
    EXPECT_EQ(call_int(object, "ReadGpioValue", "(I[B)I", 1, gpio), RESULT_OK);
    EXPECT_EQ(to_hex(bytes_of(gpio)), "00 01");

    // Temperature and firmware version are put straight into the module, with values that differ
    // in every byte between the two reads below.
    module.settings.edit([](ReaderSettings::State &s) {
        s.temperature_sign = 0;
        s.temperature = 12;
        s.firmware_major = 2;
        s.firmware_minor = 0xF0;
    });
    // One array serves both calls. The second must replace both bytes, 00 0C by 02 F0, so a
    // partial copy would leave an old one behind.
    jbyteArray pair = java_bytes(2);
    EXPECT_EQ(call_int(object, "GetReaderTemperature", "(I[B)I", 1, pair), RESULT_OK);
    EXPECT_EQ(to_hex(bytes_of(pair)), "00 0C");
    EXPECT_EQ(call_int(object, "GetFirmwareVersion", "(I[B)I", 1, pair), RESULT_OK);
    EXPECT_EQ(to_hex(bytes_of(pair)), "02 F0");
}

// The plan is set first and the standard region after it, so the second read also shows that the
// form itself changed back.
TEST_F(ModuleSettings, BothRegionFormsReadBackAsSet) {
    jbyteArray region = java_bytes(6);
    EXPECT_EQ(call_int(object, "SetUserDefineFrequency", "(IIBB)I", 1, static_cast<jint>(0x01ABCDEFu), 0x0A, 0x05),
              ReaderSettings::success);
    // From 0x01ABCDEF the module keeps 0xABCDEF, as the command has room for three frequency
    // bytes.
    EXPECT_EQ(state().plan_start, 0xABCDEFu) << "bits 24 to 31 are not sent";
    EXPECT_EQ(call_int(object, "GetFrequencyRegion", "(I[B)I", 1, region), 3);
    EXPECT_EQ(to_hex(bytes_of(region)), "04 0A 05 AB CD EF");

    EXPECT_EQ(call_int(object, "SetFrequencyRegion", "(IIBB)I", 1, 3, 0x07, 0x3B), ReaderSettings::success);
    EXPECT_EQ(call_int(object, "GetFrequencyRegion", "(I[B)I", 1, region), 6);
    // Only the first three bytes are compared, because the rest of a standard region is the
    // checksum and what lies after the reply.
    const Bytes standard = bytes_of(region);
    EXPECT_EQ(to_hex(Bytes(standard.begin(), standard.begin() + 3)), "03 07 3B");
}

TEST_F(ModuleSettings, AModuleErrorCodeComesBackAsItIs) {
    // The refusal reaches the caller as the module's own code and not as RESULT_FAIL, which stands
    // for a reply that did not come or did not verify.
    EXPECT_EQ(set("SetWorkAntenna", 7), ReaderSettings::bad_parameter);
    EXPECT_EQ(get("GetWorkAntenna"), 0) << "the refused setting is not kept";
}

TEST_F(ModuleSettings, ResetDeviceRestartsTheModuleWhichIsSilentAWhile) {
    // Long enough for two unanswered reads of about 400 ms each.
    module.settings.edit([](ReaderSettings::State &s) { s.restart_time = scaled(milliseconds(2000)); });
    // The call succeeds once the command has gone out, so the restart is still under way when it
    // returns.
    EXPECT_EQ(call_int(object, "ResetDevice", "(I)I", 1), RESULT_OK);
    EXPECT_EQ(get("GetOutputPower"), RESULT_FAIL) << "no answer while the module restarts";
    EXPECT_EQ(get("GetInventoryBufferTagCount"), RESULT_FAIL) << "not to tag commands either";
    EXPECT_EQ(state().restarts, 1);
    // The loop ends at this deadline even if the module never comes back, and the last check then
    // fails instead of the test hanging.
    const auto deadline = tagwell::sim::Clock::now() + scaled(milliseconds(5000));
    while (module.settings.restarting() && tagwell::sim::Clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(5));
    }
    // Power was not set in this test, so 30 is what the module holds without a setting.
    EXPECT_EQ(get("GetOutputPower"), 30) << "the module answers again once restarted";
}

// ---- A closed port ----

TEST_F(ReaderJavaTest, EveryMethodFailsOnAClosedPort) {
    // From here on each call has valid arguments, so a failure can only come from the port.
    closeport();
    for (const StatusMethod &m : status_methods()) EXPECT_EQ(m.call(object), RESULT_FAIL) << m.name;
    for (const CopyMethod &m : copy_methods()) {
        // Twelve bytes satisfy the largest minimum in the table, that of GetReaderIdentifier, so
        // no row fails for its size.
        jbyteArray into = java_bytes(12, 0xA5);
        EXPECT_EQ(call_int(object, m.method, "(I[B)I", kAddress, into), RESULT_FAIL) << m.name;
        EXPECT_EQ(bytes_of(into), Bytes(12, 0xA5)) << m.name;
    }
    EXPECT_EQ(call_int(object, "GetFrequencyRegion", "(I[B)I", kAddress, java_bytes(6)), RESULT_FAIL);
    EXPECT_EQ(call_int(object, "ResetDevice", "(I)I", kAddress), RESULT_FAIL);
}

} // namespace
