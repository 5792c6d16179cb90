// The tag operations of android.hardware.uhf.reader, called through the JVM
// against the simulated reader module: what goes out on the line, what comes
// back into the Java arrays, and what each method returns.
#include <gtest/gtest.h>

#include <cerrno>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <tagwell/link.h>
#include <tagwell/reader.h>
#include <tagwell/status.h>

#include "sim/line/frames.h"
#include "sim/modules/reader_module.h"
#include "tests/support/jvm.h"
#include "tests/support/rows.h"
#include "tests/support/scripted_module.h"

using tagwell::testing::operator<<;

using namespace tagwell::testing;
using tagwell::sim::Fault;
using tagwell::sim::ReaderModule;
using tagwell::sim::reader_frame;

namespace {

using tagwell::testing::operator<<;

const Bytes kUid = hex("E0 04 01 00 12 34 56 78"); // the sample ISO 18000-6B tag
// Passwords are four bytes long. The two have no byte in common, so sending the wrong one would
// show in the frame.
const Bytes kPassword = hex("11 22 33 44");
const Bytes kKillPassword = hex("55 66 77 88");
constexpr std::uint8_t kFill = 0x5A; // what output arrays hold before a call

// The Java methods, one call each. Scalars declared byte in Java travel as
// ints through the varargs call.
namespace java {
// Each wrapper fixes the JNI signature of its method, and a change on the Java side has to be
// repeated here. The tests can then pass plain C++ values.
jint InventoryISO18000(jobject o, jint address) { return call_int(o, "InventoryISO18000", "(I)I", address); }
jint ReadTagISO18000(jobject o, jint address, jbyteArray uid, jint start, jint count) {
    return call_int(o, "ReadTagISO18000", "(I[BBB)I", address, uid, start, count);
}
// The signature has the uid array first and the data array last, with two byte arguments between
// them. Data and count are separate, and the tests below show which one decides how much is sent.
jint WriteTagISO18000(jobject o, jint address, jbyteArray uid, jint start, jint count, jbyteArray data) {
    return call_int(o, "WriteTagISO18000", "(I[BBB[B)I", address, uid, start, count, data);
}
// Lock and query have the same signature and differ in the method name alone. Both take one byte
// address and an array for the two result bytes.
jint LockTagISO18000(jobject o, jint address, jbyteArray uid, jint byte_address, jbyteArray result) {
    return call_int(o, "LockTagISO18000", "(I[BB[B)I", address, uid, byte_address, result);
}
jint QueryTagISO18000(jobject o, jint address, jbyteArray uid, jint byte_address, jbyteArray result) {
    return call_int(o, "QueryTagISO18000", "(I[BB[B)I", address, uid, byte_address, result);
}
// The destination comes last and receives nine bytes. InventoryReal below takes no array, because
// its answers are left for Read.
jint Inventory(jobject o, jint address, jint parameter, jbyteArray destination) {
    return call_int(o, "Inventory", "(II[B)I", address, parameter, destination);
}
jint InventoryReal(jobject o, jint address, jint parameter) {
    return call_int(o, "InventoryReal", "(II)I", address, parameter);
}
jint GetInventoryBuffer(jobject o, jint address) { return call_int(o, "GetInventoryBuffer", "(I)I", address); }
jint GetAndResetInventoryBuffer(jobject o, jint address) {
    return call_int(o, "GetAndResetInventoryBuffer", "(I)I", address);
}
jint GetInventoryBufferTagCount(jobject o, jint address) {
    return call_int(o, "GetInventoryBufferTagCount", "(I)I", address);
}
// The password is the last argument here and the last field in the frame. WriteTag, LockTag and
// KillTag take it right after the address.
jint ReadTag(jobject o, jint address, jint bank, jint word_address, jint word_count, jbyteArray password) {
    return call_int(o, "ReadTag", "(IIBB[B)I", address, bank, word_address, word_count, password);
}
jint WriteTag(jobject o, jint address, jbyteArray password, jint bank, jint word_address, jint word_count,
              jbyteArray data) {
    return call_int(o, "WriteTag", "(I[BBBB[B)I", address, password, bank, word_address, word_count, data);
}
jint LockTag(jobject o, jint address, jbyteArray password, jint first, jint second) {
    return call_int(o, "LockTag", "(I[BBB)I", address, password, first, second);
}
jint KillTag(jobject o, jint address, jbyteArray password) {
    return call_int(o, "KillTag", "(I[B)I", address, password);
}
// The mode travels as an int and the length as a byte, so a length is given apart from the array
// and may disagree with it.
jint SetAccessEpcMatch(jobject o, jint address, jint mode, jint epc_length, jbyteArray epc) {
    return call_int(o, "SetAccessEpcMatch", "(IIB[B)I", address, mode, epc_length, epc);
}
jint GetAccessEpcMatch(jobject o, jint address, jbyteArray destination) {
    return call_int(o, "GetAccessEpcMatch", "(I[B)I", address, destination);
}
} // namespace java

// Consecutive bytes from first, wrapping after 0xFF. Thirty-eight of them from the default 0xC0
// end at 0xE5 and so never equal the fill byte.
Bytes numbered(std::size_t count, std::uint8_t first = 0xC0) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
    return bytes;
}

// Used both to prepare an output array and to state that it was left alone.
Bytes filled(std::size_t count) { return Bytes(count, kFill); }

// An array as a test expects it after a call: the copied bytes in front,
// the fill after them.
Bytes copied_then_fill(const Bytes &copied, std::size_t length) {
    // Growing the vector adds the fill after the copied bytes. With nine copied into a length of
    // 12, three bytes of 5A follow.
    Bytes expected = copied;
    expected.resize(length, kFill);
    return expected;
}

// The simulated module on an open reader line, and the class's object.
class TagMethods : public ReaderJavaTest {
protected:
    // The line is opened by the base class before the module is attached to it.
    void SetUp() override {
        ReaderJavaTest::SetUp();
        attach(module);
    }

    // The frames the module received, once count have come.
    std::vector<Bytes> received(std::size_t count) {
        // EXPECT is used because an ASSERT cannot return from a function with a result. After a
        // time-out the caller gets whatever has arrived, possibly nothing.
        EXPECT_TRUE(module.wait_for_frames(count, scaled(milliseconds(2000))));
        // These are all the frames since the module was created, not just the newest, so tests
        // that make several exchanges use back().
        return module.frames();
    }

    // Proves that nothing went out before: a frame sent now is the first the
    // module sees.
    void expect_nothing_sent() {
        // InventoryISO18000 serves as the marker because it sends a fixed frame and does not read.
        // The line keeps its order, so any earlier frame would stand in front of it.
        ASSERT_EQ(java::InventoryISO18000(object, 0x01), RESULT_OK);
        std::vector<Bytes> frames = received(1);
        // Keeps front() from being called on an empty list when even the marker did not arrive.
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(to_hex(frames.front()), "A0 03 01 B0 AC") << "something was sent before";
    }

    // One module per test, since GoogleTest makes a new fixture each time. Changes to its state do
    // not carry over.
    ReaderModule module;
};

// ---- Send-only methods ----

struct SendOnly {
    // A row gives the call and the parts of the frame it must produce. The payload is what stands
    // between the command and the checksum, written in hex.
    const char *name;
    std::function<jint(jobject)> call;
    // The byte expected on the line, which can differ from the argument: a call with 0x1FE expects
    // FE here.
    std::uint8_t address;
    std::uint8_t command;
    std::string payload;
};

class SendOnlyMethod : public TagMethods, public ::testing::WithParamInterface<SendOnly> {};

// These methods return RESULT_OK as soon as the command has gone out. They do not look at the
// answer, so success says nothing about the tag.
TEST_P(SendOnlyMethod, SendsItsFrameAndLeavesTheAnswerQueued) {
    const SendOnly &row = GetParam();
    EXPECT_EQ(row.call(object), RESULT_OK);
    const Bytes expected = reader_frame(row.address, row.command, hex(row.payload));
    std::vector<Bytes> frames = received(1);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(to_hex(frames[0]), to_hex(expected));
    // The module's answer waits in the tty for Read.
    Bytes queued = pending_input();
    // Six bytes is the shortest reply that carries a data byte: head, length, address, command,
    // data and checksum. The check also covers the indexing below.
    ASSERT_GE(queued.size(), 6u);
    EXPECT_EQ(queued[0], 0xA0);
    // The echoed command shows that the queued bytes answer this very call.
    EXPECT_EQ(queued[3], row.command);
}

// Besides the plain frames, the rows cover cut-down arguments and the largest payloads.
// InventoryReal's 0x1FF goes out as FF and ReadTag's bank 0x103 as 03.
INSTANTIATE_TEST_SUITE_P(
    Frames, SendOnlyMethod,
    ::testing::Values(
        SendOnly{"InventoryISO18000", [](jobject o) { return java::InventoryISO18000(o, 0x01); }, 0x01, 0xB0, ""},
        SendOnly{"AddressKeepsItsLowByte", [](jobject o) { return java::InventoryISO18000(o, 0x1FE); }, 0xFE, 0xB0, ""},
        SendOnly{"ReadTagISO18000",
                 [](jobject o) { return java::ReadTagISO18000(o, 0x01, java_bytes(kUid), 0x10, 0x08); }, 0x01, 0xB1,
                 "E0 04 01 00 12 34 56 78 10 08"},
        SendOnly{"ReadTagISO18000TakesTheFirstEightUidBytes",
                 [](jobject o) {
                     // The ninth byte, 99, must not be sent. It would push the start address and
                     // the count one place back in the frame.
                     return java::ReadTagISO18000(o, 0x01, java_bytes(hex("E0 04 01 00 12 34 56 78 99")), 0x00, 0x01);
                 },
                 0x01, 0xB1, "E0 04 01 00 12 34 56 78 00 01"},
        SendOnly{"WriteTagISO18000SendsTheArrayWhenTheCountIsLarger",
                 [](jobject o) {
                     // The lesser of count and array length wins. The call asks for 10 but has 4
                     // bytes, and the count field in the frame says 04 as well, so frame and data
                     // agree.
                     return java::WriteTagISO18000(o, 0x01, java_bytes(kUid), 0x10, 10, java_bytes(hex("AB CD EF 01")));
                 },
                 0x01, 0xB2, "E0 04 01 00 12 34 56 78 10 04 AB CD EF 01"},
        SendOnly{"WriteTagISO18000CountAboveTheLimitWithAShortArray",
                 [](jobject o) {
                     // A count of 100 is not refused here, because the limit is applied to what
                     // would really be sent, which is 4 bytes.
                     return java::WriteTagISO18000(o, 0x01, java_bytes(kUid), 0x10, 100,
                                                   java_bytes(hex("AB CD EF 01")));
                 },
                 0x01, 0xB2, "E0 04 01 00 12 34 56 78 10 04 AB CD EF 01"},
        SendOnly{"WriteTagISO18000SendsTheCountWhenTheArrayIsLonger",
                 [](jobject o) {
                     // Here the count is the lesser of the two: 2 of the 4 bytes go out, and the
                     // count field says 02.
                     return java::WriteTagISO18000(o, 0x01, java_bytes(kUid), 0x10, 2, java_bytes(hex("AB CD EF 01")));
                 },
                 0x01, 0xB2, "E0 04 01 00 12 34 56 78 10 02 AB CD"},
        SendOnly{"WriteTagISO18000ThirtyFiveBytes",
                 [](jobject o) {
                     // The largest write that fits. Four bytes of header, ten for uid, start and
                     // count, 35 of data and the checksum make a frame of 50.
                     return java::WriteTagISO18000(o, 0x01, java_bytes(kUid), 0x00, 35, java_bytes(numbered(35)));
                 },
                 0x01, 0xB2, (std::string("E0 04 01 00 12 34 56 78 00 23 ") + to_hex(numbered(35)))},
        SendOnly{"InventoryReal", [](jobject o) { return java::InventoryReal(o, 0x01, 0x1FF); }, 0x01, 0x89, "FF"},
        SendOnly{"GetInventoryBuffer", [](jobject o) { return java::GetInventoryBuffer(o, 0x01); }, 0x01, 0x90, ""},
        SendOnly{"GetAndResetInventoryBuffer", [](jobject o) { return java::GetAndResetInventoryBuffer(o, 0x01); },
                 0x01, 0x91, ""},
        SendOnly{"ReadTagPasswordGoesLast",
                 [](jobject o) { return java::ReadTag(o, 0x01, 0x103, 0x00, 0x02, java_bytes(kPassword)); }, 0x01, 0x81,
                 "03 00 02 11 22 33 44"},
        SendOnly{"ReadTagTakesTheFirstFourPasswordBytes",
                 [](jobject o) {
                     // Six bytes are given and the first four sent, so the frame does not grow
                     // with the array.
                     return java::ReadTag(o, 0x01, 0x02, 0x00, 0x06, java_bytes(hex("11 22 33 44 99 99")));
                 },
                 0x01, 0x81, "02 00 06 11 22 33 44"},
        SendOnly{"WriteTagSendsTheWholeArray",
                 [](jobject o) {
                     // Three words are six bytes here, so count and data agree. The next row shows
                     // that the array alone decides how much is sent.
                     return java::WriteTag(o, 0x01, java_bytes(kPassword), 0x03, 0x00, 0x03,
                                           java_bytes(hex("D1 D2 D3 D4 D5 D6")));
                 },
                 0x01, 0x82, "11 22 33 44 03 00 03 D1 D2 D3 D4 D5 D6"},
        SendOnly{"WriteTagThirtyEightBytes",
                 [](jobject o) {
                     // The largest array that fits: 4 header bytes, 4 of password, 3 fields, 38 of
                     // data and the checksum make 50. The word count of 8 would mean 16 bytes, yet
                     // it is sent as given and all 38 go out.
                     return java::WriteTag(o, 0x01, java_bytes(kPassword), 0x03, 0x00, 0x08, java_bytes(numbered(38)));
                 },
                 0x01, 0x82, (std::string("11 22 33 44 03 00 08 ") + to_hex(numbered(38)))},
        SendOnly{"WriteTagWithoutData",
                 [](jobject o) {
                     // An empty array is valid and gives a frame that ends with the word count,
                     // whereas a null array is refused.
                     return java::WriteTag(o, 0x01, java_bytes(kPassword), 0x03, 0x00, 0x01, java_bytes(Bytes{}));
                 },
                 0x01, 0x82, "11 22 33 44 03 00 01"},
        SendOnly{"LockTag", [](jobject o) { return java::LockTag(o, 0x01, java_bytes(kPassword), 0x02, 0x80); }, 0x01,
                 0x83, "11 22 33 44 02 80"},
        SendOnly{"KillTag", [](jobject o) { return java::KillTag(o, 0x01, java_bytes(kKillPassword)); }, 0x01, 0x84,
                 "55 66 77 88"}),
    RowName());

// ---- Refusals: nothing is sent, nothing is written ----

struct Refusal {
    // Describes a call whose arguments must be turned down before anything reaches the line. Calls
    // that take no output array ignore the one they are handed.
    const char *name;
    // For a row about a short destination this is one byte below what the method needs, such as 8
    // for Inventory and 1 for LockTagISO18000.
    std::size_t out_length; // the output array handed to the call
    std::function<jint(jobject, jbyteArray out)> call;
};

class RefusedCall : public TagMethods, public ::testing::WithParamInterface<Refusal> {};

// The three effects are checked separately, as a method could return RESULT_FAIL and still have
// sent its command or touched the array.
TEST_P(RefusedCall, FailsWithNothingSentAndNothingWritten) {
    jbyteArray out = java_bytes(filled(GetParam().out_length));
    EXPECT_EQ(GetParam().call(object, out), RESULT_FAIL);
    EXPECT_EQ(bytes_of(out), filled(GetParam().out_length));
    // Has to come last, because it sends a frame of its own.
    expect_nothing_sent();
}

// Limits are tried just beyond their edge: a uid of 7 for 8, a password of 3 for 4, and data one
// byte longer than the largest accepted in the table above. Null arrays have rows of their own,
// because they have no length to compare.
INSTANTIATE_TEST_SUITE_P(
    Checks, RefusedCall,
    ::testing::Values(
        Refusal{"ReadTagISO18000UidOfSeven", 0,
                [](jobject o, jbyteArray) { return java::ReadTagISO18000(o, 1, java_bytes(7), 0, 8); }},
        Refusal{"ReadTagISO18000NullUid", 0,
                [](jobject o, jbyteArray) { return java::ReadTagISO18000(o, 1, nullptr, 0, 8); }},
        Refusal{"WriteTagISO18000UidOfSeven", 0,
                [](jobject o, jbyteArray) { return java::WriteTagISO18000(o, 1, java_bytes(7), 0, 1, java_bytes(1)); }},
        Refusal{"WriteTagISO18000NullData", 0,
                [](jobject o, jbyteArray) { return java::WriteTagISO18000(o, 1, java_bytes(kUid), 0, 1, nullptr); }},
        Refusal{"WriteTagISO18000NegativeCount", 0,
                [](jobject o, jbyteArray) {
                    // The array has four bytes to give, so only the sign of the count can cause
                    // the refusal. Taken as an unsigned byte, -1 would be 255 and the call would
                    // send all four.
                    return java::WriteTagISO18000(o, 1, java_bytes(kUid), 0, -1, java_bytes(4));
                }},
        Refusal{"WriteTagISO18000ThirtySixBytes", 0,
                [](jobject o, jbyteArray) {
                    // Count and array are both 36, so the lesser of them is still too long: the
                    // frame would be 51 bytes, one more than fits.
                    return java::WriteTagISO18000(o, 1, java_bytes(kUid), 0, 36, java_bytes(36));
                }},
        Refusal{"LockTagISO18000ResultOfOne", 1,
                [](jobject o, jbyteArray out) { return java::LockTagISO18000(o, 1, java_bytes(kUid), 0, out); }},
        Refusal{"LockTagISO18000NullUid", 2,
                [](jobject o, jbyteArray out) { return java::LockTagISO18000(o, 1, nullptr, 0, out); }},
        Refusal{"QueryTagISO18000NullResult", 0,
                [](jobject o, jbyteArray) { return java::QueryTagISO18000(o, 1, java_bytes(kUid), 0, nullptr); }},
        Refusal{"QueryTagISO18000UidOfSeven", 2,
                [](jobject o, jbyteArray out) { return java::QueryTagISO18000(o, 1, java_bytes(7), 0, out); }},
        Refusal{"InventoryDestinationOfEight", 8,
                [](jobject o, jbyteArray out) { return java::Inventory(o, 1, 1, out); }},
        Refusal{"InventoryNullDestination", 0, [](jobject o, jbyteArray) { return java::Inventory(o, 1, 1, nullptr); }},
        Refusal{"ReadTagPasswordOfThree", 0,
                [](jobject o, jbyteArray) { return java::ReadTag(o, 1, 3, 0, 1, java_bytes(3)); }},
        Refusal{"ReadTagNullPassword", 0, [](jobject o, jbyteArray) { return java::ReadTag(o, 1, 3, 0, 1, nullptr); }},
        Refusal{"WriteTagThirtyNineBytes", 0,
                [](jobject o, jbyteArray) {
                    // One byte above the 38 that are accepted, which would make a frame of 51
                    // bytes.
                    return java::WriteTag(o, 1, java_bytes(kPassword), 3, 0, 1, java_bytes(39));
                }},
        Refusal{"WriteTagNullData", 0,
                [](jobject o, jbyteArray) { return java::WriteTag(o, 1, java_bytes(kPassword), 3, 0, 1, nullptr); }},
        Refusal{"WriteTagPasswordOfThree", 0,
                [](jobject o, jbyteArray) { return java::WriteTag(o, 1, java_bytes(3), 3, 0, 1, java_bytes(2)); }},
        Refusal{"LockTagPasswordOfThree", 0,
                [](jobject o, jbyteArray) { return java::LockTag(o, 1, java_bytes(3), 0, 0); }},
        Refusal{"KillTagNullPassword", 0, [](jobject o, jbyteArray) { return java::KillTag(o, 1, nullptr); }},
        Refusal{"SetAccessEpcMatchLengthBeyondTheArray", 0,
                [](jobject o, jbyteArray) { return java::SetAccessEpcMatch(o, 1, 0, 12, java_bytes(8)); }},
        Refusal{"SetAccessEpcMatchFortyFourBytes", 0,
                [](jobject o, jbyteArray) { return java::SetAccessEpcMatch(o, 1, 0, 44, java_bytes(44)); }},
        Refusal{"SetAccessEpcMatchNegativeLength", 0,
                [](jobject o, jbyteArray) { return java::SetAccessEpcMatch(o, 1, 0, -1, java_bytes(4)); }},
        Refusal{"SetAccessEpcMatchNullEpc", 0,
                [](jobject o, jbyteArray) { return java::SetAccessEpcMatch(o, 1, 0, 0, nullptr); }},
        Refusal{"GetAccessEpcMatchEmptyDestination", 0,
                [](jobject o, jbyteArray out) { return java::GetAccessEpcMatch(o, 1, out); }},
        Refusal{"GetAccessEpcMatchNullDestination", 0,
                [](jobject o, jbyteArray) { return java::GetAccessEpcMatch(o, 1, nullptr); }}),
    RowName());

// ---- A closed port ----

struct Closed {
    // Like a refusal but without an array length, as every call here gets the same destination of
    // 12 bytes.
    const char *name;
    std::function<jint(jobject, jbyteArray out)> call;
};

// The fixture opens the line and attaches the module as usual, and the test then closes the port
// itself.
class ClosedPort : public TagMethods, public ::testing::WithParamInterface<Closed> {};

TEST_P(ClosedPort, FailsAndWritesNothing) {
    // A reply the line held before it closed, for a method that would take it.
    // A verified six-byte reply left in buf by an earlier call.
    Bytes earlier = reader_frame(0x01, 0x80, {0x36});
    // buf is the receive buffer that the library keeps between calls. The bytes are a valid answer
    // to Inventory's command 0x80, so a method that judged buf without a successful read would
    // take them for its own reply.
    std::copy(earlier.begin(), earlier.end(), buf);
    closeport();
    // Long enough for each method in the table that writes to it, so the size cannot be the cause
    // of a failure.
    jbyteArray out = java_bytes(filled(12));
    EXPECT_EQ(GetParam().call(object, out), RESULT_FAIL);
    EXPECT_EQ(bytes_of(out), filled(12));
    EXPECT_TRUE(module.frames().empty());
}

// Each row has arguments that pass the checks, which leaves the closed port as the one reason to
// fail.
INSTANTIATE_TEST_SUITE_P(
    EveryMethod, ClosedPort,
    ::testing::Values(
        Closed{"InventoryISO18000", [](jobject o, jbyteArray) { return java::InventoryISO18000(o, 1); }},
        Closed{"ReadTagISO18000",
               [](jobject o, jbyteArray) { return java::ReadTagISO18000(o, 1, java_bytes(kUid), 0, 1); }},
        Closed{"WriteTagISO18000",
               [](jobject o, jbyteArray) {
                   return java::WriteTagISO18000(o, 1, java_bytes(kUid), 0, 1, java_bytes(1));
               }},
        Closed{"LockTagISO18000",
               [](jobject o, jbyteArray out) { return java::LockTagISO18000(o, 1, java_bytes(kUid), 0, out); }},
        Closed{"QueryTagISO18000",
               [](jobject o, jbyteArray out) { return java::QueryTagISO18000(o, 1, java_bytes(kUid), 0, out); }},
        Closed{"Inventory", [](jobject o, jbyteArray out) { return java::Inventory(o, 1, 1, out); }},
        Closed{"InventoryReal", [](jobject o, jbyteArray) { return java::InventoryReal(o, 1, 1); }},
        Closed{"GetInventoryBuffer", [](jobject o, jbyteArray) { return java::GetInventoryBuffer(o, 1); }},
        Closed{"GetAndResetInventoryBuffer",
               [](jobject o, jbyteArray) { return java::GetAndResetInventoryBuffer(o, 1); }},
        Closed{"GetInventoryBufferTagCount",
               [](jobject o, jbyteArray) { return java::GetInventoryBufferTagCount(o, 1); }},
        Closed{"ReadTag", [](jobject o, jbyteArray) { return java::ReadTag(o, 1, 3, 0, 1, java_bytes(kPassword)); }},
        Closed{"WriteTag",
               [](jobject o, jbyteArray) {
                   return java::WriteTag(o, 1, java_bytes(kPassword), 3, 0, 1, java_bytes(2));
               }},
        Closed{"LockTag", [](jobject o, jbyteArray) { return java::LockTag(o, 1, java_bytes(kPassword), 0, 0); }},
        Closed{"KillTag", [](jobject o, jbyteArray) { return java::KillTag(o, 1, java_bytes(kKillPassword)); }},
        Closed{"SetAccessEpcMatch",
               [](jobject o, jbyteArray) { return java::SetAccessEpcMatch(o, 1, 0, 2, java_bytes(hex("30 00"))); }},
        Closed{"GetAccessEpcMatch", [](jobject o, jbyteArray out) { return java::GetAccessEpcMatch(o, 1, out); }}),
    RowName());

// ---- InventoryReal and ReadTag: what they do before sending ----

TEST_F(TagMethods, InventoryRealLogsSearchOnEveryCallAClosedPortIncluded) {
    // The log goes to standard error in this setup, so it is captured there for the length of the
    // test.
    OutputCapture log(STDERR_FILENO);
    EXPECT_EQ(java::InventoryReal(object, 0x01, 0x01), RESULT_OK);
    closeport();
    EXPECT_EQ(java::InventoryReal(object, 0x01, 0x01), RESULT_FAIL);
    // Two calls, two entries: the line is written before the port is looked at, so the failing
    // call logs as much as the successful one.
    EXPECT_EQ(scanner_log(log.text()), (std::vector<std::string>{"E Search", "E Search"}));
}

// Stale bytes in the library's tty, there before the next call begins.
void queue_stale_input(tagwell::sim::Terminal &terminal, const Bytes &stale) {
    // The bytes are sent from the far end of the terminal and take a moment to reach the library's
    // end.
    terminal.send(stale);
    // Polls the library's own descriptor. Without this wait the method under test could flush
    // before the bytes have come and then find them in its input after all.
    pollfd ready{g_port, POLLIN, 0};
    int polled;
    do {
        // A signal can interrupt the poll, in which case it is repeated with the full time limit.
        polled = poll(&ready, 1, static_cast<int>(scaled(milliseconds(2000)).count()));
    } while (polled < 0 && errno == EINTR);
    // A result of 0 would mean that the time ran out with nothing queued. The ASSERT leaves this
    // helper only, and the calling test goes on with the failure recorded.
    ASSERT_EQ(polled, 1);
}

TEST_F(TagMethods, ReadTagDiscardsQueuedInputBeforeItsFrameGoesOut) {
    queue_stale_input(terminal, hex("A0 04 01 81 36 A4"));
    // No password: every tag's TID is readable without one.
    EXPECT_EQ(java::ReadTag(object, 0x01, 0x02, 0x00, 0x02, java_bytes(4, 0)), RESULT_OK);
    received(1);
    Bytes queued = pending_input();
    ASSERT_GE(queued.size(), 8u);
    // The first of the module's two answers, one per tag: count 2, TID words 0 and 1 of the first tag.
    EXPECT_EQ(to_hex(Bytes(queued.begin(), queued.begin() + 6)), "A0 1D 01 81 00 02");
}

// The arguments are checked before the flush. A refused call therefore costs the caller no input
// that is still waiting for Read.
TEST_F(TagMethods, ARefusedReadTagFlushesNothing) {
    const Bytes stale = hex("A0 04 01 81 36 A4");
    queue_stale_input(terminal, stale);
    // The password of three bytes is the only thing wrong with this call.
    EXPECT_EQ(java::ReadTag(object, 0x01, 0x02, 0x00, 0x02, java_bytes(3)), RESULT_FAIL);
    EXPECT_EQ(to_hex(pending_input()), to_hex(stale));
}

// ---- Inventory ----

TEST_F(TagMethods, InventoryCopiesBytesFourToTwelveOfTheTagCountReply) {
    // Three bytes longer than the nine that Inventory stores, so a copy that took in the checksum
    // would show.
    jbyteArray destination = java_bytes(filled(12));
    // The result is the number of bytes stored, bytes 4 to 12 of a reply of 14. It is not the
    // number of tags, which is 2 here.
    EXPECT_EQ(java::Inventory(object, 0x01, 0x01, destination), 9);
    EXPECT_EQ(to_hex(received(1)[0]), "A0 04 01 80 01 DA");
    // antenna 0, 2 tags, 120 reads per second, 2 reads in all
    EXPECT_EQ(to_hex(bytes_of(destination)), to_hex(copied_then_fill(hex("00 00 02 00 78 00 00 00 02"), 12)));
}

// Without tags the module sends the six bytes A0 04 01 80 36 A5. Bytes 4 and 5 are its status and
// checksum, and the seven places after them have no data in this reply.
TEST_F(TagMethods, InventoryMeetingTheErrorReplyHandsOverItsStatusAndChecksumThenZeros) {
    // An earlier answer leaves its bytes in buf: none of them is handed over.
    module.edit([](ReaderModule::State &s) { s.epc_tags.clear(); });
    // Fills exactly the places that the short reply does not reach, with E6 to EC. Any of these in
    // the result would be a leftover.
    for (int i = 6; i <= 12; ++i) buf[i] = static_cast<unsigned char>(0xE0 + i);
    jbyteArray destination = java_bytes(filled(9));
    // The result is 9 for an error reply too, so a caller has to look at the bytes to tell it from
    // a tag count.
    EXPECT_EQ(java::Inventory(object, 0x01, 0x01, destination), 9);
    EXPECT_EQ(to_hex(bytes_of(destination)), "36 A5 00 00 00 00 00 00 00");
}

// The first call must succeed, as it leaves the complete 14-byte reply in buf for the second to be
// mistaken about.
TEST_F(TagMethods, InventoryFailsWhenTheTagCountReplyEndsShortAfterAnEqualReply) {
    jbyteArray destination = java_bytes(filled(9));
    ASSERT_EQ(java::Inventory(object, 0x01, 0x01, destination), 9);
    // The same reply again, less its checksum: buf still holds the checksum of the first.
    module.set_fault(Fault::short_by(1));
    jbyteArray second = java_bytes(filled(9));
    // Thirteen bytes arrive and the fourteenth is already in buf from before, so the checksum over
    // buf would agree. The method has to go by how many bytes this call received.
    EXPECT_EQ(java::Inventory(object, 0x01, 0x01, second), RESULT_FAIL);
    EXPECT_EQ(bytes_of(second), filled(9));
}

// The same trap with nothing received at all: buf still holds a verified error reply from the
// first call, and a method that only looked there would report 9 again.
TEST_F(TagMethods, InventoryFailsOnSilenceAfterAnErrorReply) {
    module.edit([](ReaderModule::State &s) { s.epc_tags.clear(); });
    jbyteArray destination = java_bytes(filled(9));
    ASSERT_EQ(java::Inventory(object, 0x01, 0x01, destination), 9);
    module.set_fault(Fault::silence());
    jbyteArray second = java_bytes(filled(9));
    EXPECT_EQ(java::Inventory(object, 0x01, 0x01, second), RESULT_FAIL);
    EXPECT_EQ(bytes_of(second), filled(9));
}

TEST_F(TagMethods, InventoryFailsWhenADataByteOfTheTagCountReplyChanged) {
    // A correct reply to start from, whose checksum was worked out before the change below.
    Bytes altered = reader_frame(0x01, 0x80, hex("00 00 02 00 78 00 00 00 02"));
    // Byte 6 is the third data byte, so the tag count of 2 becomes 3. Head, length, address and
    // command stay valid.
    altered[6] ^= 0x01; // the checksum alone tells
    ScriptedModule scripted(tagwell::sim::Family::reader, altered);
    attach(scripted);
    jbyteArray destination = java_bytes(filled(9));
    EXPECT_EQ(java::Inventory(object, 0x01, 0x01, destination), RESULT_FAIL);
    EXPECT_EQ(bytes_of(destination), filled(9));
    // The scripted module is a local and is destroyed when the test body ends, so it has to be off
    // the line before that.
    terminal.detach();
}

// ---- The inventory buffer's tag count ----

TEST_F(TagMethods, GetInventoryBufferTagCountReturnsTheLowByteOfTheCountUnsigned) {
    // 0x1F0 entries are 496, which the module reports in two bytes, 01 F0. The method returns the
    // second, 0xF0, as 240, so a caller sees the count modulo 256.
    module.edit([](ReaderModule::State &s) { s.inventory_buffer.assign(0x1F0, tagwell::sim::BufferedTag{}); });
    EXPECT_EQ(java::GetInventoryBufferTagCount(object, 0x01), 240);
    EXPECT_EQ(to_hex(received(1)[0]), "A0 03 01 92 CA");
}

TEST_F(TagMethods, GetInventoryBufferTagCountAfterAnInventory) {
    // The inventory fills the module's buffer with the two sample tags, and the second method then
    // reads that count.
    ASSERT_EQ(java::Inventory(object, 0x01, 0x01, java_bytes(9)), 9);
    EXPECT_EQ(java::GetInventoryBufferTagCount(object, 0x01), 2);
}

// ---- ISO 18000-6B lock and query ----

TEST_F(TagMethods, QueryTagISO18000StoresAntennaAndStatusOfTheFiveLengthReply) {
    // Antenna 2 and one locked byte give two result bytes that differ from each other and from 0,
    // so swapped fields would show.
    module.edit([](ReaderModule::State &s) {
        s.antenna = 2;
        s.iso_tags[0].locked[0x12] = true;
    });
    // Four bytes for a result of two, so the last two must keep their fill.
    jbyteArray result = java_bytes(filled(4));
    EXPECT_EQ(java::QueryTagISO18000(object, 0x01, java_bytes(kUid), 0x12, result), RESULT_OK);
    // The payload is the eight uid bytes followed by the byte address 12.
    EXPECT_EQ(to_hex(received(1)[0]), to_hex(reader_frame(0x01, 0xB4, hex("E0 04 01 00 12 34 56 78 12"))));
    EXPECT_EQ(to_hex(bytes_of(result)), "02 01 5A 5A");
}

// The status describes the byte as it was found: 00 means it was not locked before. The lock
// itself is checked in the module's state, as the result alone would not prove it.
TEST_F(TagMethods, LockTagISO18000LocksTheByteAndReportsItWasUnlocked) {
    module.edit([](ReaderModule::State &s) { s.antenna = 3; });
    jbyteArray result = java_bytes(filled(2));
    EXPECT_EQ(java::LockTagISO18000(object, 0x01, java_bytes(kUid), 0x20, result), RESULT_OK);
    EXPECT_EQ(to_hex(received(1)[0]), to_hex(reader_frame(0x01, 0xB3, hex("E0 04 01 00 12 34 56 78 20"))));
    EXPECT_EQ(to_hex(bytes_of(result)), "03 00");
    EXPECT_TRUE(module.snapshot().iso_tags[0].locked[0x20]);
}

// Three refusals in a row with one result array, which no call may touch. They differ in the code
// the module gives.
TEST_F(TagMethods, IsoLockAndQueryReturnTheErrorCodeOfTheSixByteReplyUnsigned) {
    jbyteArray result = java_bytes(filled(2));
    // No tag in the simulated field has this uid, so the module itself finds the error.
    EXPECT_EQ(java::QueryTagISO18000(object, 0x01, java_bytes(hex("01 02 03 04 05 06 07 08")), 0, result),
              ReaderModule::no_tag);
    module.edit([](ReaderModule::State &s) { s.refuse_with = 0xF0; });
    EXPECT_EQ(java::LockTagISO18000(object, 0x01, java_bytes(kUid), 0, result), 240);
    // A code of 0 must be returned as 0 and not be taken for success, so the method has to tell
    // the replies apart by their length byte, 4 for an error and 5 for a result.
    module.edit([](ReaderModule::State &s) { s.refuse_with = 0x00; });
    EXPECT_EQ(java::QueryTagISO18000(object, 0x01, java_bytes(kUid), 0, result), 0);
    EXPECT_EQ(bytes_of(result), filled(2));
}

// ---- The access EPC match ----

// Up to 43 EPC bytes, the most a 50-byte frame holds (44 is refused above).
TEST_F(TagMethods, SetAccessEpcMatchSendsTheFirstEpcLengthBytesAndReturnsTheStatus) {
    // Counts the frames expected so far, as the module keeps those of both rounds.
    std::size_t exchanges = 0;
    // Twelve is an ordinary EPC. Forty-three makes the frame 50 bytes long: four of header, mode,
    // length, 43 of EPC and the checksum.
    for (const std::size_t length : {std::size_t{12}, std::size_t{43}}) {
        SCOPED_TRACE(length);
        // The array is four bytes longer than the length passed, so sending the whole array would
        // fail the comparison.
        const Bytes epc = numbered(length + 4, 0x30);
        // The mode 0x100 must go out as 00, its low byte.
        EXPECT_EQ(java::SetAccessEpcMatch(object, 0x01, 0x100, static_cast<jint>(length), java_bytes(epc)), RESULT_OK);
        const Bytes sent = Bytes(epc.begin(), epc.begin() + static_cast<long>(length));
        // The data fields in the order they are sent: mode, length, then the EPC bytes.
        const Bytes fields = tagwell::sim::concat({Bytes{0x00, static_cast<std::uint8_t>(length)}, sent});
        EXPECT_EQ(to_hex(received(++exchanges).back()), to_hex(reader_frame(0x01, 0x85, fields)));
        // Guards the dereference below, as the module holds no match until one is set.
        ASSERT_TRUE(module.snapshot().access_match.has_value());
        EXPECT_EQ(to_hex(*module.snapshot().access_match), to_hex(sent));
    }
}

TEST_F(TagMethods, SetAccessEpcMatchReturnsTheModulesStatusByteUnsigned) {
    // The module refuses with a code above 0x7F, which would come back negative if it were
    // sign-extended.
    module.edit([](ReaderModule::State &s) { s.refuse_with = 0xF0; });
    EXPECT_EQ(java::SetAccessEpcMatch(object, 0x01, 0, 2, java_bytes(hex("30 00"))), 240);
}

// The copied count is the lesser of the destination's length and the reply's length byte less 2.
// For a length byte of 10 that is 8, the seven data bytes and the checksum.
struct MatchCopy {
    const char *name;
    std::size_t epc_length; // 0: no match set
    std::size_t destination;
    int copied;
};

class AccessMatchCopy : public TagMethods, public ::testing::WithParamInterface<MatchCopy> {};

// A destination that is too short is filled as far as it goes and is no error. The result says how
// much was stored, and a caller cannot tell from it whether more was there.
TEST_P(AccessMatchCopy, CopiesFromByteFourAsMuchAsFits) {
    const MatchCopy &row = GetParam();
    const Bytes epc = numbered(row.epc_length, 0x30);
    // The match is put straight into the module, so the test does not depend on SetAccessEpcMatch.
    if (row.epc_length > 0) module.edit([&](ReaderModule::State &s) { s.access_match = epc; });
    // Builds the reply the module is expected to send, so the copied bytes can be compared with
    // it. With a match set the data are mode, length and EPC, and without one a single status byte
    // 01.
    const Bytes reply = row.epc_length > 0 ? reader_frame(0x01, 0x86,
                                                          tagwell::sim::concat(
                                                              {{0x00, static_cast<std::uint8_t>(row.epc_length)}, epc}))
                                           : reader_frame(0x01, 0x86, {0x01});
    jbyteArray destination = java_bytes(filled(row.destination));
    EXPECT_EQ(java::GetAccessEpcMatch(object, 0x01, destination), row.copied);
    EXPECT_EQ(to_hex(received(1)[0]), "A0 03 01 86 D6");
    // Starts after the four header bytes. With the full count the slice takes in the checksum,
    // which the method hands over like the data.
    const Bytes from_four(reply.begin() + 4, reply.begin() + 4 + row.copied);
    EXPECT_EQ(to_hex(bytes_of(destination)), to_hex(copied_then_fill(from_four, row.destination)));
}

// The lengths run from a destination smaller than the reply to one larger than it. An EPC of n
// bytes gives a length byte of n + 5, so 43 gives 48 and fills all 50 bytes.
INSTANTIATE_TEST_SUITE_P(Lengths, AccessMatchCopy,
                         ::testing::Values(MatchCopy{"NoMatchSet", 0, 4, 2},            // A0 04 01 86 01 cs: 01 and cs
                                           MatchCopy{"LengthTenIntoTwoBytes", 5, 2, 2}, // L = 10
                                           MatchCopy{"LengthTenIntoTwenty", 5, 20, 8},  // 7 data bytes and the checksum
                                           MatchCopy{"TwelveByteEpcIntoOneByte", 12, 1, 1},
                                           MatchCopy{"LargestReplyFillsTheBuffer", 43, 50,
                                                     46}), // L = 48: a 50-byte reply
                         RowName());

TEST_F(TagMethods, GetAccessEpcMatchRefusesALengthByteTheBufferCannotHold) {
    // Both ends of the range are left: 49 would make a reply of 51 bytes, one more than the buffer
    // has, while 1 and 0 leave no room for address, command and checksum.
    for (int length : {49, 255, 1, 0}) {
        SCOPED_TRACE(length);
        // A well-formed frame of that length as far as it goes.
        Bytes reply = {0xA0, static_cast<std::uint8_t>(length)};
        // Head and length byte are not counted in the length, hence the 2. The bytes that follow
        // are zeros.
        reply.resize(2 + static_cast<std::size_t>(length), 0x00);
        ScriptedModule scripted(tagwell::sim::Family::reader, reply);
        attach(scripted);
        jbyteArray destination = java_bytes(filled(50));
        EXPECT_EQ(java::GetAccessEpcMatch(object, 0x01, destination), RESULT_FAIL);
        // The destination has 50 bytes, so even a partial copy would have had room and would show.
        EXPECT_EQ(bytes_of(destination), filled(50));
        // What came is no answer: it is held for Read, none of it left in the tty.
        EXPECT_EQ(pending_input().size(), 0u);
        // The module lives for one round of the loop, so it is detached before the end of the
        // block destroys it.
        terminal.detach();
        Cleantemp();
    }
}

TEST_F(TagMethods, GetAccessEpcMatchFailsWhenTheReplyEndsShortAfterAnEqualReply) {
    module.edit([](ReaderModule::State &s) { s.access_match = hex("30 00 11 22"); });
    // Four EPC bytes give a length byte of 9 and so 7 bytes to copy. This call leaves the complete
    // reply in buf.
    ASSERT_EQ(java::GetAccessEpcMatch(object, 0x01, java_bytes(filled(20))), 7);
    module.set_fault(Fault::short_by(1));
    jbyteArray destination = java_bytes(filled(20));
    // The missing checksum is still in buf from the first call, so the short reply must be
    // recognized by the number of bytes received.
    EXPECT_EQ(java::GetAccessEpcMatch(object, 0x01, destination), RESULT_FAIL);
    EXPECT_EQ(bytes_of(destination), filled(20));
}

// ---- Faults of the module, across the methods that read a reply ----

struct ReplyMethod {
    // One axis of the table below: a call, the state it needs in the module, and what it returns
    // and stores when its reply arrives whole.
    const char *name;
    // Runs on the module's state before the call, so that success gives a known result.
    std::function<void(ReaderModule::State &)> prepare;
    std::size_t out_length;
    std::function<jint(jobject, jbyteArray out)> call;
    jint success;
    // Hex text, empty for a method that stores nothing. The rest of out must keep its fill.
    const char *copied;   // the bytes at the front of out after a success
    bool checksum_tested; // every reply is judged whole, the 6B lock and query too
};

// Failure asks for RESULT_FAIL exactly. Wrong asks only that the result is not the one for
// success. In both cases the array must be untouched.
enum class Outcome { success, failure, wrong };

// The other axis of the table: something the module does to its reply and the outcome it must have
// for each method.
struct ModuleFault {
    const char *name;
    Fault fault;
    Outcome checked;   // for the methods that test the checksum
    Outcome unchecked; // for the two that do not
    // Set only where the reply can be complete without a pause, as the test then holds the call to
    // a tight time limit.
    bool at_once;      // the reply is whole at once: no wait for the line's time-out
};

// The rows take these by address: a function bound to a reference has, in
// Thumb code, an odd address that UBSan reports as misaligned.
void as_sampled(ReaderModule::State &) {}
// Three entries give a result of 3, which differs from the two tags that an inventory of the
// sample field would leave.
void three_buffered(ReaderModule::State &s) { s.inventory_buffer.assign(3, tagwell::sim::BufferedTag{}); }

// The expected bytes follow from the module's starting state: two tags in the field, no access
// match set, and byte 0 of the ISO tag unlocked. The 01 D4 of GetAccessEpcMatch is the status byte
// for no match with its checksum.
const ReplyMethod kReplyMethods[] = {
    {"Inventory", &as_sampled, 12, [](jobject o, jbyteArray out) { return java::Inventory(o, 1, 1, out); }, 9,
     "00 00 02 00 78 00 00 00 02", true},
    {"GetInventoryBufferTagCount", &three_buffered, 0,
     [](jobject o, jbyteArray) { return java::GetInventoryBufferTagCount(o, 1); }, 3, "", true},
    {"SetAccessEpcMatch", &as_sampled, 0,
     [](jobject o, jbyteArray) { return java::SetAccessEpcMatch(o, 1, 0, 2, java_bytes(hex("30 00"))); }, RESULT_OK, "",
     true},
    {"GetAccessEpcMatch", &as_sampled, 4, [](jobject o, jbyteArray out) { return java::GetAccessEpcMatch(o, 1, out); },
     2, "01 D4", true},
    {"QueryTagISO18000", &as_sampled, 2,
     [](jobject o, jbyteArray out) { return java::QueryTagISO18000(o, 1, java_bytes(kUid), 0, out); }, RESULT_OK,
     "00 00", true},
    {"LockTagISO18000", &as_sampled, 2,
     [](jobject o, jbyteArray out) { return java::LockTagISO18000(o, 1, java_bytes(kUid), 0, out); }, RESULT_OK,
     "00 00", true},
};

// A whole frame with a valid checksum, so a method that read too far would find nothing odd about
// it. It must stand before kFaults, which copies it, since objects in one file are initialized
// from top to bottom.
const Bytes kExtra = hex("A0 04 01 FF 00 5C");

// Short pauses between pieces must be bridged and long ones must end the wait. The late answer has
// command 0x77, which no method in the table sends, so it can be told from the reply by its
// command byte.
const ModuleFault kFaults[] = {
    {"WholeReply", Fault::none(), Outcome::success, Outcome::success, true},
    {"Silence", Fault::silence(), Outcome::failure, Outcome::failure, false},
    {"ShortByOne", Fault::short_by(1), Outcome::failure, Outcome::failure, false},
    {"BadChecksum", Fault::bad_checksum(), Outcome::failure, Outcome::success, false},
    {"PiecesWellWithinTheBound", Fault::in_pieces(milliseconds(50), 3), Outcome::success, Outcome::success, false},
    // Gaps well over the 400 ms a reply is waited for: a reading thread that a
    // busy machine holds up between its reads stretches that wait.
    {"PiecesOverTheIdleTime", Fault::in_pieces(milliseconds(1000), 4), Outcome::failure, Outcome::failure, false},
    // Bytes that start no frame are skipped (and held for Read).
    {"StaleBytesInFront", Fault::stale_in_front(hex("5A 5A 5A")), Outcome::success, Outcome::success, true},
    // A late answer to another command, whole, in front of the reply.
    {"LateAnswerInFront", Fault::stale_in_front(tagwell::sim::reader_frame(0x01, 0x77, {0x1E})), Outcome::success,
     Outcome::success, true},
    {"ExtraBytesAfter", Fault::extra_after(kExtra), Outcome::success, Outcome::success, true},
};

// GoogleTest pairs each method with each kind of reply, so a new row in either table is tried
// against the whole of the other.
class ModuleFaults : public TagMethods, public ::testing::WithParamInterface<std::tuple<ReplyMethod, ModuleFault>> {};

TEST_P(ModuleFaults, SucceedOnlyOnAReplyThatArrivedWhole) {
    const ReplyMethod &method = std::get<0>(GetParam());
    const ModuleFault &fault = std::get<1>(GetParam());
    const Outcome outcome = method.checksum_tested ? fault.checked : fault.unchecked;
    module.edit(method.prepare);
    module.set_fault(fault.fault);
    jbyteArray out = java_bytes(filled(method.out_length));
    const auto start = tagwell::sim::Clock::now();
    const jint result = method.call(object, out);
    if (fault.at_once) {
        // From the module's last byte, so that a slow machine's exchange does
        // not count: a wait that ran on to its 400 ms deadline would show.
        EXPECT_LT(ms_between(terminal.last_write(), tagwell::sim::Clock::now()), scaled_ms(200))
            << "a whole reply ends the wait once its last byte is in";
    }
    EXPECT_LT(elapsed_ms(start), scaled_ms(4000)) << "every fault ends in bounded time";
    if (outcome == Outcome::success) {
        EXPECT_EQ(result, method.success);
        EXPECT_EQ(to_hex(bytes_of(out)), to_hex(copied_then_fill(hex(method.copied), method.out_length)));
    } else {
        if (outcome == Outcome::failure) {
            EXPECT_EQ(result, RESULT_FAIL);
        }
        EXPECT_NE(result, method.success);
        EXPECT_EQ(bytes_of(out), filled(method.out_length));
    }
    if (!fault.fault.after.empty()) {
        EXPECT_EQ(to_hex(pending_input()), to_hex(kExtra)) << "left queued for Read";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ModuleFaults,
                         ::testing::Combine(::testing::ValuesIn(kReplyMethods), ::testing::ValuesIn(kFaults)),
                         [](const ::testing::TestParamInfo<std::tuple<ReplyMethod, ModuleFault>> &case_info) {
                             // Joins the two row names, as in Inventory_Silence. GoogleTest takes
                             // only letters, digits and underscores here and needs each name to be
                             // unique, so row names must keep to that.
                             return std::string(std::get<0>(case_info.param).name) + "_" +
                                    std::get<1>(case_info.param).name;
                         });

} // namespace
