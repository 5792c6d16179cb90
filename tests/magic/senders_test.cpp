/*
 * Checks the Magic command senders byte by byte, from the call to what reaches the far end of a
 * simulated serial line. Each sender builds its frame in the global Magicmessagebuf, writes it to
 * the port and returns the number of bytes written, or 0. One table pairs calls with the frames
 * they must produce and runs on an open and on a closed port; a second lists requests that must be
 * refused before the buffer is touched. A last test covers the line that MagicSetParameter logs.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <unistd.h>

#include <tagwell/link.h>
#include <tagwell/magic.h>

#include "sim/line/frames.h"
#include "tests/support/rows.h"
#include "tests/support/support.h"

using tagwell::testing::operator<<;

using namespace tagwell::testing;
using tagwell::sim::concat;

namespace {

using tagwell::testing::operator<<;

// Four bytes, the size of the password field in each tag command. They add 0x0A to a checksum.
const unsigned char kPassword[4] = {0x01, 0x02, 0x03, 0x04};
// Passed with a count of 2, which the frame carries as 00 02 in front of the bytes themselves.
const unsigned char kEpc[2] = {0xE2, 0x00};
const unsigned char kData[2] = {0xAA, 0x55};
// Big enough that every length a refused request names is readable, so that
// only the library's own buffers can be overrun.
const unsigned char kLarge[1000] = {};

// Differs from BB, the first byte of a frame, so even a build that stopped after one byte would
// show.
constexpr unsigned char kUntouched = 0xA5;

// Copies the whole buffer, so a comparison also sees stray writes behind a frame.
Bytes transmit_buffer() { return Bytes(Magicmessagebuf, Magicmessagebuf + sizeof Magicmessagebuf); }

// One sender call and the exact bytes it must put on the line. The same row serves the open-port
// and the closed-port test.
struct SenderCase {
    std::string name;
    // Wraps the call so that senders with different parameters fit one table. It has to run inside
    // the test body: rows are built before the fixture has set up a line.
    std::function<int()> send;
    // Also gives the expected return value, through its size.
    Bytes frame;
};

// Rows print as their names in test listings.
class MagicSender : public SerialLine, public ::testing::WithParamInterface<SenderCase> {};

// Looks at a send from three sides: the return value, the bytes at the far end and the bytes left
// in the buffer.
TEST_P(MagicSender, WritesItsFrameWholeAndReturnsItsLength) {
    const SenderCase &c = GetParam();
    EXPECT_EQ(c.send(), static_cast<int>(c.frame.size()));
    // Waits for exactly the expected count, so a frame that is too long passes here and is caught
    // by the drain that follows.
    EXPECT_EQ(to_hex(terminal.receive(c.frame.size(), scaled(milliseconds(1000)))), to_hex(c.frame));
    // Anything left now would be a surplus byte or a second copy of the frame.
    EXPECT_EQ(to_hex(terminal.drain()), "");
    // The frame starts at offset 0 and is still there after the write; sending does not clear the
    // buffer.
    EXPECT_EQ(to_hex(Bytes(Magicmessagebuf, Magicmessagebuf + c.frame.size())), to_hex(c.frame));
}

TEST_P(MagicSender, ReturnsZeroAndSendsNothingOnAClosedPort) {
    closeport();
    // 0 stands for nothing written, the same value a refused request gives, so a caller cannot
    // tell the two apart by it.
    EXPECT_EQ(GetParam().send(), 0);
    EXPECT_EQ(to_hex(terminal.drain()), "");
}

// A frame is BB, 00, the command, two length bytes, the parameters, a checksum and 7E. The
// checksum is the low byte of the sum from the 00 to the last parameter: for SetParameter(1, 2,
// 256) that is F0+04+01+02+01+00 = 1F8 without its carry, F8. Values wider than their field lose
// the upper bits, so 0x107D0 goes out as 07 D0. The on/off senders give FF for 1 and 00 for the
// other values tried. PL goes into the length bytes as passed: Kill with PL 0 still carries its
// eight parameter bytes.
INSTANTIATE_TEST_SUITE_P(
    Commands, MagicSender,
    ::testing::Values(
        SenderCase{"SetIOParameter", [] { return MagicSetIOParameter(1, 2, 3); }, hex("BB 00 1A 00 03 01 02 03 23 7E")},
        SenderCase{"TestRssi", [] { return MagicTestRssi(); }, hex("BB 00 F3 00 00 F3 7E")},
        SenderCase{"ScanJammer", [] { return MagicScanJammer(); }, hex("BB 00 F2 00 00 F2 7E")},
        SenderCase{"SetParameter", [] { return MagicSetParameter(1, 2, 256); },
                   hex("BB 00 F0 00 04 01 02 01 00 F8 7E")},
        SenderCase{"SetParameterSendsTheLow16BitsOfItsValue", [] { return MagicSetParameter(0xAB, 0xCD, 0x12345); },
                   hex("BB 00 F0 00 04 AB CD 23 45 D4 7E")},
        SenderCase{"GetParameter", [] { return MagicGetParameter(); }, hex("BB 00 F1 00 00 F1 7E")},
        SenderCase{"ContinuousCarrierOn", [] { return MagicSetContinuousCarrier(1); }, hex("BB 00 B0 00 01 FF B0 7E")},
        SenderCase{"ContinuousCarrierOff", [] { return MagicSetContinuousCarrier(0); }, hex("BB 00 B0 00 01 00 B1 7E")},
        SenderCase{"ContinuousCarrierTwoIsOff", [] { return MagicSetContinuousCarrier(2); },
                   hex("BB 00 B0 00 01 00 B1 7E")},
        SenderCase{"ContinuousCarrierFFIsOff", [] { return MagicSetContinuousCarrier(0xFF); },
                   hex("BB 00 B0 00 01 00 B1 7E")},
        SenderCase{"TransmissionPower", [] { return MagicSetTransmissionPower(0x7D0); },
                   hex("BB 00 B6 00 02 07 D0 8F 7E")},
        SenderCase{"TransmissionPowerSendsTheLow16Bits", [] { return MagicSetTransmissionPower(0x107D0); },
                   hex("BB 00 B6 00 02 07 D0 8F 7E")},
        SenderCase{"TransmissionPowerNegative", [] { return MagicSetTransmissionPower(-1); },
                   hex("BB 00 B6 00 02 FF FF B6 7E")},
        SenderCase{"GetTransmissionPower", [] { return MagicGetTransmissionPower(); }, hex("BB 00 B7 00 00 B7 7E")},
        SenderCase{"AutoFrequencyHoppingOn", [] { return MagicSetAutoFrequencyHopping(1); },
                   hex("BB 00 AD 00 01 FF AD 7E")},
        SenderCase{"AutoFrequencyHoppingOff", [] { return MagicSetAutoFrequencyHopping(0); },
                   hex("BB 00 AD 00 01 00 AE 7E")},
        SenderCase{"AutoFrequencyHoppingTwoIsOff", [] { return MagicSetAutoFrequencyHopping(2); },
                   hex("BB 00 AD 00 01 00 AE 7E")},
        SenderCase{"GetChannel", [] { return MagicGetChannel(); }, hex("BB 00 AA 00 00 AA 7E")},
        SenderCase{"SetChannel", [] { return MagicSetChannel(5); }, hex("BB 00 AB 00 01 05 B1 7E")},
        SenderCase{"SetFrequency", [] { return MagicSetFrequency(3); }, hex("BB 00 07 00 01 03 0B 7E")},
        SenderCase{"SetQuery", [] { return MagicSetQuery(0x1020); }, hex("BB 00 0E 00 02 10 20 40 7E")},
        SenderCase{"SetQuerySendsTheLow16Bits", [] { return MagicSetQuery(0x31020); },
                   hex("BB 00 0E 00 02 10 20 40 7E")},
        SenderCase{"Query", [] { return MagicQuery(); }, hex("BB 00 0D 00 00 0D 7E")},
        SenderCase{"SetSelect", [] { return MagicSetSelect(1, 5); }, hex("BB 00 12 00 01 05 18 7E")},
        SenderCase{"SetSelectSendsItsPLUnexamined", [] { return MagicSetSelect(0x0203, 5); },
                   hex("BB 00 12 02 03 05 1C 7E")},
        SenderCase{"StopMultiInventory", [] { return MagicStopMultiInventory(); }, hex("BB 00 28 00 00 28 7E")},
        SenderCase{"MultiInventory", [] { return MagicMultiInventory(256); }, hex("BB 00 27 00 03 22 01 00 4D 7E")},
        SenderCase{"MultiInventorySendsTheLow16Bits", [] { return MagicMultiInventory(0x10100); },
                   hex("BB 00 27 00 03 22 01 00 4D 7E")},
        SenderCase{"Inventory", [] { return MagicInventory(); }, hex("BB 00 22 00 00 22 7E")},
        SenderCase{"KillWithoutEpc", [] { return MagicKill(6, kPassword, 0, nullptr); },
                   hex("BB 00 65 00 06 01 02 03 04 00 00 75 7E")},
        SenderCase{"Kill", [] { return MagicKill(8, kPassword, 2, kEpc); },
                   hex("BB 00 65 00 08 01 02 03 04 00 02 E2 00 5B 7E")},
        SenderCase{"KillSendsAMismatchedPLUnexamined", [] { return MagicKill(0, kPassword, 2, kEpc); },
                   hex("BB 00 65 00 00 01 02 03 04 00 02 E2 00 53 7E")},
        SenderCase{"LockDropsBitsAbove23", [] { return MagicLock(11, kPassword, 2, kEpc, 0x7F123456); },
                   hex("BB 00 82 00 0B 01 02 03 04 00 02 E2 00 12 34 56 17 7E")},
        SenderCase{"WriteLableMemory",
                   [] { return MagicWriteLableMemory(15, kPassword, 2, kEpc, 3, 0x0102, 2, kData); },
                   hex("BB 00 49 00 0F 01 02 03 04 00 02 E2 00 03 01 02 00 02 AA 55 4D 7E")},
        SenderCase{"ReadLableMemory", [] { return MagicReadLableMemory(13, kPassword, 2, kEpc, 1, 2, 4); },
                   hex("BB 00 39 00 0D 01 02 03 04 00 02 E2 00 01 00 02 00 04 3B 7E")},
        SenderCase{"Select",
                   [] {
                       // 16 bits make two mask bytes. PL 9 counts all parameters: 1 byte, a
                       // four-byte pointer sent high byte first, the bit count, 1 more byte and
                       // the mask.
                       const unsigned char mask[] = {0x30, 0x00};
                       return MagicSelect(9, 0x01, 0x20, 16, 0x00, mask);
                   },
                   hex("BB 00 0C 00 09 01 00 00 00 20 10 00 30 00 76 7E")},
        SenderCase{"SelectWithoutMaskBits", [] { return MagicSelect(7, 0x01, 0x12345678, 0, 0x01, nullptr); },
                   hex("BB 00 0C 00 07 01 12 34 56 78 00 01 29 7E")},
        SenderCase{"SelectSendsOnlyWholeMaskBytes",
                   [] {
                       // 12 / 8 rounds down to one byte, so CD is not sent, while the frame's bit
                       // count still says 0C. PL is 8 to match.
                       const unsigned char mask[] = {0xAB, 0xCD};
                       return MagicSelect(8, 0x04, 0x20, 12, 0x00, mask);
                   },
                   hex("BB 00 0C 00 08 04 00 00 00 20 0C 00 AB EF 7E")}),
    RowName());

// The largest frames each tag command can carry fill the 50-byte buffer exactly.
INSTANTIATE_TEST_SUITE_P(
    LargestFrames, MagicSender,
    ::testing::Values(
        SenderCase{"KillWith37EpcBytes", [] { return MagicKill(43, kPassword, 37, kLarge); },
                   tagwell::sim::magic_frame(0x00, 0x65, concat({hex("00 2B 01 02 03 04 00 25"), Bytes(37, 0)}))},
        SenderCase{"LockWith34EpcBytes", [] { return MagicLock(43, kPassword, 34, kLarge, 0x010203); },
                   tagwell::sim::magic_frame(0x00, 0x82,
                                             concat({hex("00 2B 01 02 03 04 00 22"), Bytes(34, 0), hex("01 02 03")}))},
        SenderCase{"ReadWith32EpcBytes", [] { return MagicReadLableMemory(43, kPassword, 32, kLarge, 3, 4, 5); },
                   tagwell::sim::magic_frame(
                       0x00, 0x39, concat({hex("00 2B 01 02 03 04 00 20"), Bytes(32, 0), hex("03 00 04 00 05")}))},
        SenderCase{"WriteWith20EpcAnd12DataBytes",
                   [] { return MagicWriteLableMemory(43, kPassword, 20, kLarge, 3, 4, 12, kLarge); },
                   tagwell::sim::magic_frame(0x00, 0x49,
                                             concat({hex("00 2B 01 02 03 04 00 14"), Bytes(20, 0),
                                                     hex("03 00 04 00 0C"), Bytes(12, 0)}))},
        SenderCase{"WriteWith32DataBytesAndNoEpc",
                   [] { return MagicWriteLableMemory(43, kPassword, 0, nullptr, 3, 4, 32, kLarge); },
                   tagwell::sim::magic_frame(0x00, 0x49,
                                             concat({hex("00 2B 01 02 03 04 00 00 03 00 04 00 20"), Bytes(32, 0)}))},
        SenderCase{"SelectWith255MaskBits", [] { return MagicSelect(38, 1, 2, 255, 0, kLarge); },
                   tagwell::sim::magic_frame(0x00, 0x0C, concat({hex("00 26 01 00 00 00 02 FF 00"), Bytes(31, 0)}))}),
    RowName());

// A call that must be turned down. No frame is given, since none may be built.
struct RefusedCase {
    std::string name;
    std::function<int()> send;
};

// Uses the same open line as the accepted requests, so a result of 0 comes from the refusal and
// not from a closed port.
class MagicRefusedRequest : public SerialLine, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(MagicRefusedRequest, BuildsNothingAndSendsNothing) {
    // Must come before the call: frames of earlier sends would otherwise hide a partial write of
    // the same bytes.
    std::memset(Magicmessagebuf, kUntouched, sizeof Magicmessagebuf);
    EXPECT_EQ(GetParam().send(), 0);
    EXPECT_EQ(to_hex(terminal.drain()), "");
    // Shows that the checks run before the first byte is stored, not merely before the write to
    // the port.
    EXPECT_EQ(transmit_buffer(), Bytes(sizeof Magicmessagebuf, kUntouched));
}

// The limit is the 50-byte buffer: Kill needs 13 bytes besides its EPC, so 37 fit and 38 would
// make 51. Write needs 18 besides EPC and data, so 20+13 is one too many. Negative counts need a
// check of their own, because they make the total look small: a data length of -1 beside two EPC
// bytes gives 19, well inside the buffer. A null pointer is refused when its count is not 0; Kill
// with no EPC and a null pointer is accepted in the table above.
INSTANTIATE_TEST_SUITE_P(
    Requests, MagicRefusedRequest,
    ::testing::Values(
        RefusedCase{"KillWith38EpcBytes", [] { return MagicKill(44, kPassword, 38, kLarge); }},
        RefusedCase{"KillWithAnEpcLongerThanAnyBuffer", [] { return MagicKill(6, kPassword, 1000, kLarge); }},
        RefusedCase{"KillWithANegativeEpcLength", [] { return MagicKill(6, kPassword, -1, kEpc); }},
        RefusedCase{"KillWithoutPassword", [] { return MagicKill(8, nullptr, 2, kEpc); }},
        RefusedCase{"KillWithoutTheEpcItNames", [] { return MagicKill(8, kPassword, 2, nullptr); }},
        RefusedCase{"LockWith35EpcBytes", [] { return MagicLock(44, kPassword, 35, kLarge, 0); }},
        RefusedCase{"LockWithANegativeEpcLength", [] { return MagicLock(9, kPassword, -2, kEpc, 0); }},
        RefusedCase{"ReadWith33EpcBytes", [] { return MagicReadLableMemory(44, kPassword, 33, kLarge, 3, 0, 1); }},
        RefusedCase{"ReadWithANegativeEpcLength",
                    [] { return MagicReadLableMemory(11, kPassword, -1, kEpc, 3, 0, 1); }},
        RefusedCase{"WriteWithEpcAndDataOver32",
                    [] { return MagicWriteLableMemory(44, kPassword, 20, kLarge, 3, 0, 13, kLarge); }},
        RefusedCase{"WriteWithDataLongerThanAnyBuffer",
                    [] { return MagicWriteLableMemory(13, kPassword, 2, kEpc, 3, 0, 1000, kLarge); }},
        RefusedCase{"WriteWithANegativeDataLength",
                    [] { return MagicWriteLableMemory(13, kPassword, 2, kEpc, 3, 0, -1, kData); }},
        RefusedCase{"WriteWithoutTheDataItNames",
                    [] { return MagicWriteLableMemory(15, kPassword, 2, kEpc, 3, 0, 2, nullptr); }},
        RefusedCase{"SelectWithoutTheMaskItNames", [] { return MagicSelect(9, 1, 0, 16, 0, nullptr); }}),
    RowName());

// Watches standard error, where the log line of MagicSetParameter arrives in these tests.
class MagicSetParameterLog : public SerialLine {
protected:
    // Makes one call and returns the log lines it caused. A mismatch is reported with EXPECT_EQ
    // because ASSERT_EQ cannot be used in a function that returns a value.
    static std::vector<std::string> log_of_one_call(int expected_return) {
        // Has to exist before the call, or the line would be written uncaptured.
        OutputCapture capture(STDERR_FILENO);
        EXPECT_EQ(MagicSetParameter(1, 2, 256), expected_return);
        return scanner_log(capture.text());
    }
};

TEST_F(MagicSetParameterLog, LogsTheFrameLengthAlsoOnAClosedPort) {
    // The frame has 11 bytes: seven of framing and four of parameters.
    EXPECT_EQ(log_of_one_call(11), std::vector<std::string>{"E messa=11"});
    EXPECT_EQ(to_hex(terminal.receive(11, scaled(milliseconds(1000)))), "BB 00 F0 00 04 01 02 01 00 F8 7E");

    closeport();
    // The call returns 0, yet the log still says 11: it gives the length of the frame built, not
    // the count written.
    EXPECT_EQ(log_of_one_call(0), std::vector<std::string>{"E messa=11"});
    EXPECT_EQ(to_hex(terminal.drain()), "");
}

} // namespace
