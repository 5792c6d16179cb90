// The reader senders, checked on the bytes that reach the module's end of
// the line and on what each returns.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <tagwell/link.h>
#include <tagwell/reader.h>

#include "sim/line/terminal.h"
#include "tests/support/rows.h"
#include "tests/support/support.h"

using namespace tagwell::testing;

namespace {

using tagwell::testing::operator<<;

// Within each of these sources no byte repeats, so a field copied from the wrong offset or in the
// wrong order changes the frame.
const unsigned char kUid[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
const unsigned char kPassword[4] = {0x11, 0x22, 0x33, 0x44};
const unsigned char kIdentifier[12] = {0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B};
const unsigned char kInventoryBlock[10] = {0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9};
const unsigned char kEpc[2] = {0x30, 0x00};
const unsigned char kTagData[4] = {0xDE, 0xAD, 0xBE, 0xEF};
const unsigned char kIsoData[2] = {0xAB, 0xCD};

// Takes a copy of messagebuf, so a snapshot stays as it was when a later sender overwrites the
// buffer. The length is not checked here; callers pass no more than READER_FRAME_MAX.
Bytes transmitted(int length) { return Bytes(messagebuf, messagebuf + length); }

// A whole frame, checksum included, sums to 0. For A0 03 01 72 EA that is 160 + 3 + 1 + 114 + 234
// = 512, and 512 % 256 = 0.
int byte_sum(const Bytes &bytes) {
    int sum = 0;
    for (unsigned char b : bytes) sum += b;
    return sum % 256;
}

class ReaderSenders : public SerialLine {
protected:
    // The wait is limited, so fewer bytes than asked for may come back. Callers compare the whole
    // result or assert its size before they index into it.
    Bytes arriving(std::size_t count) const { return terminal.receive(count, scaled(milliseconds(2000))); }
};

// ---- Worked frames: one row per layout or rule ----

struct WorkedFrame {
    const char *name;
    // The senders differ in their parameters, so each row wraps its call in a lambda that takes
    // none and passes on the returned length.
    std::function<int()> send;
    // The complete frame as hex text, checksum included. The expected return value is its byte
    // count, so a row states no length of its own.
    const char *frame;
};

// Rows print as their names in test listings.
class ReaderWorkedFrame : public ReaderSenders, public ::testing::WithParamInterface<WorkedFrame> {};

// Exactly the expected number of bytes is taken first; the drain afterwards then shows whether the
// sender wrote more than the length it returned.
TEST_P(ReaderWorkedFrame, ArrivesWholeAndItsLengthIsReturned) {
    const Bytes expected = hex(GetParam().frame);
    EXPECT_EQ(GetParam().send(), static_cast<int>(expected.size()));
    EXPECT_EQ(to_hex(arriving(expected.size())), to_hex(expected));
    EXPECT_EQ(to_hex(terminal.drain()), "");
}

// The length byte counts what follows it: address, code, payload and checksum, so payload plus 3.
// SetOutputPower has one payload byte and sends 04; its first five bytes sum to 0x139, and C7
// brings that to 0x200. A user frequency sends its low three bytes, high byte first: 0x01ABCDEF
// goes out as AB CD EF. WriteTag12 takes the word count and the data length separately, so a count
// of 05 goes out unchanged with no data. With a UID length of 4, WriteTagISO18000 puts the address
// right after the fourth UID byte.
INSTANTIATE_TEST_SUITE_P(
    Frames, ReaderWorkedFrame,
    ::testing::Values(
        WorkedFrame{"WithoutPayload", [] { return GetFirmwareVersion(0x01); }, "A0 03 01 72 EA"},
        WorkedFrame{"AddressGoesAtOffsetTwo", [] { return ResetDevice(0xFF); }, "A0 03 FF 70 EE"},
        WorkedFrame{"OnePayloadByte", [] { return SetOutputPower(0x01, 0x1E); }, "A0 04 01 76 1E C7"},
        WorkedFrame{"InventoryParameter", [] { return Inventory12(0x01, 0x01); }, "A0 04 01 80 01 DA"},
        WorkedFrame{"CancelMatchSendsTheMatchModeAlone", [] { return CancelAccessEpcMatch(0x01, 0x01); },
                    "A0 04 01 85 01 D5"},
        WorkedFrame{"MatchSendsModeLengthAndEpc", [] { return SetAccessEpcMatch(0x01, 0x00, 2, kEpc); },
                    "A0 07 01 85 00 02 30 00 A1"},
        WorkedFrame{"UserFrequencyGoesLastAfterRegionFour",
                    [] { return SetUserDefineFrequency(0x01, 0x000D32E8, 0x0A, 0x05); },
                    "A0 09 01 78 04 0A 05 0D 32 E8 A4"},
        WorkedFrame{"UserFrequencyDropsItsTopByte", [] { return SetUserDefineFrequency(0x01, 0x01ABCDEF, 0x0A, 0x05); },
                    "A0 09 01 78 04 0A 05 AB CD EF 64"},
        WorkedFrame{"FrequencyRegion", [] { return SetFrequencyRegion(0x01, 0x01, 0x00, 0x06); },
                    "A0 06 01 78 01 00 06 DA"},
        WorkedFrame{"GpioSelectorThenValue", [] { return WriteGpioValue12(0x01, 0x03, 0x01); }, "A0 05 01 61 03 01 F5"},
        WorkedFrame{"CustomizedInventoryInArgumentOrder", [] { return CustomizedInventory12(0x01, 0x01, 0x00, 0x01); },
                    "A0 06 01 8B 01 00 01 CC"},
        WorkedFrame{"QueryIsoTagUidThenByteAddress", [] { return QueryTagISO18000(0x01, kUid, 0x12); },
                    "A0 0C 01 B4 01 02 03 04 05 06 07 08 12 69"},
        WorkedFrame{"LockIsoTagUidThenByteAddress", [] { return LockTagISO18000(0x01, kUid, 0x12); },
                    "A0 0C 01 B3 01 02 03 04 05 06 07 08 12 6A"},
        WorkedFrame{"ReadIsoTag", [] { return ReadTagISO18000(0x01, kUid, 0x10, 0x08); },
                    "A0 0D 01 B1 01 02 03 04 05 06 07 08 10 08 65"},
        WorkedFrame{"WriteIsoTag", [] { return WriteTagISO18000(0x01, 8, kUid, 0x10, 2, kIsoData); },
                    "A0 0F 01 B2 01 02 03 04 05 06 07 08 10 02 AB CD F0"},
        WorkedFrame{"WriteIsoTagUidLengthPlacesTheFieldsAfterIt",
                    [] { return WriteTagISO18000(0x01, 4, kUid, 0x10, 2, kIsoData); },
                    "A0 0B 01 B2 01 02 03 04 10 02 AB CD 0E"},
        WorkedFrame{"ReadTagSendsThePasswordLast", [] { return ReadTag12(0x01, 0x01, 0x02, 0x06, kPassword); },
                    "A0 0A 01 81 01 02 06 11 22 33 44 21"},
        WorkedFrame{"WriteTagSendsThePasswordFirstAndTheWordCountAsGiven",
                    [] { return WriteTag12(0x01, kPassword, 0x03, 0x00, 0x02, kTagData, 4); },
                    "A0 0E 01 82 11 22 33 44 03 00 02 DE AD BE EF E8"},
        WorkedFrame{"WriteTagWithoutDataIsTwelveBytes",
                    [] { return WriteTag12(0x01, kPassword, 0x03, 0x00, 0x05, nullptr, 0); },
                    "A0 0A 01 82 11 22 33 44 03 00 05 21"},
        WorkedFrame{"LockTagSendsThePasswordFirst", [] { return LockTag12(0x01, kPassword, 0x03, 0x02); },
                    "A0 09 01 83 11 22 33 44 03 02 24"},
        WorkedFrame{"KillTag", [] { return KillTag12(0x01, kPassword); }, "A0 07 01 84 11 22 33 44 2A"},
        WorkedFrame{"ReaderIdentifierInOrder", [] { return SetReaderIdentifier(0x01, kIdentifier); },
                    "A0 0F 01 67 30 31 32 33 34 35 36 37 38 39 3A 3B 67"},
        WorkedFrame{"FastSwitchBlockInOrder", [] { return FastSwitchInventory12(0x01, kInventoryBlock); },
                    "A0 0D 01 8A F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 3B"}),
    RowName());

// ---- Every fixed-shape sender sends its own command code ----

struct CommandCode {
    // Holds the sender's own name, which the macros below make from their argument, so a failing
    // row names the function to look at.
    const char *name;
    std::function<int()> send; // address 0x05, payload byte 0x5A where there is one
    unsigned char code;
    // Chooses the expected shape: length byte 04 with 0x5A after the code, or 03 and no payload.
    bool has_payload_byte;
};

// The argument is used twice, as text for the row name and as the function to call, so the two
// cannot drift apart. The lambda needs no capture because the address is fixed.
#define WITHOUT_PAYLOAD(sender, code)                                                                                  \
    CommandCode {                                                                                                      \
#sender, [] { return sender(0x05); }, code, false                                                              \
    }
// The same for senders with one argument after the address. The name is no guide to the group:
// GetRFReturnLoss sends a payload byte and belongs here.
#define WITH_ONE_BYTE(sender, code)                                                                                    \
    CommandCode {                                                                                                      \
#sender, [] { return sender(0x05, 0x5A); }, code, true                                                         \
    }

class ReaderCommandCode : public ReaderSenders, public ::testing::WithParamInterface<CommandCode> {};

// The table gives no checksums. The bytes before the last are compared exactly, and the last is
// checked through the sum. ReadGpioValue12 sends A0 03 05 60, which sums to 0x108, so its last
// byte must be F8.
TEST_P(ReaderCommandCode, GoesAtOffsetThreeOfAValidFrame) {
    const CommandCode &c = GetParam();
    const Bytes expected_start = c.has_payload_byte ? Bytes{0xA0, 0x04, 0x05, c.code, 0x5A}
                                                    : Bytes{0xA0, 0x03, 0x05, c.code};
    // One more for the checksum, which makes 5 bytes without a payload and 6 with one.
    const std::size_t frame_length = expected_start.size() + 1;

    EXPECT_EQ(c.send(), static_cast<int>(frame_length));
    const Bytes frame = arriving(frame_length);
    // Has to stop the test on a short arrival: the next line uses frame.end() - 1, which is not
    // valid on an empty vector.
    ASSERT_EQ(frame.size(), frame_length) << to_hex(frame);
    EXPECT_EQ(to_hex(Bytes(frame.begin(), frame.end() - 1)), to_hex(expected_start));
    EXPECT_EQ(byte_sum(frame), 0) << to_hex(frame);
}

// No code is listed twice, so a sender that goes out with another sender's code fails its own row.
// A new fixed-shape sender needs a row here, in the group that matches its payload.
INSTANTIATE_TEST_SUITE_P(
    Senders, ReaderCommandCode,
    ::testing::Values(
        WITHOUT_PAYLOAD(ReadGpioValue12, 0x60), WITHOUT_PAYLOAD(GetAntDetector12, 0x63),
        WITHOUT_PAYLOAD(GetReaderIdentifier, 0x68), WITHOUT_PAYLOAD(GetRfProfile, 0x6A),
        WITHOUT_PAYLOAD(ResetDevice, 0x70), WITHOUT_PAYLOAD(GetFirmwareVersion, 0x72),
        WITHOUT_PAYLOAD(GetWorkAntenna, 0x75), WITHOUT_PAYLOAD(GetOutputPower, 0x77),
        WITHOUT_PAYLOAD(GetFrequencyRegion12, 0x79), WITHOUT_PAYLOAD(GetReaderTemperature, 0x7B),
        WITHOUT_PAYLOAD(GetDrmMode12, 0x7D), WITHOUT_PAYLOAD(GetAccessEpcMatch12, 0x86),
        WITHOUT_PAYLOAD(GetImpinjFastTid, 0x8E), WITHOUT_PAYLOAD(GetInventoryBuffer12, 0x90),
        WITHOUT_PAYLOAD(GetAndResetInventoryBuffer12, 0x91), WITHOUT_PAYLOAD(GetInventoryBufferTagCount12, 0x92),
        WITHOUT_PAYLOAD(ResetInventoryBuffer12, 0x93), WITHOUT_PAYLOAD(GetBufferDataFrameInterval12, 0x95),
        WITHOUT_PAYLOAD(InventoryISO18000, 0xB0), WITH_ONE_BYTE(SetAntDetector12, 0x62),
        WITH_ONE_BYTE(SetRfProfile, 0x69), WITH_ONE_BYTE(SetReaderAddress, 0x73), WITH_ONE_BYTE(SetWorkAntenna, 0x74),
        WITH_ONE_BYTE(SetOutputPower, 0x76), WITH_ONE_BYTE(SetBeepMode, 0x7A), WITH_ONE_BYTE(SetDrmMode12, 0x7C),
        WITH_ONE_BYTE(GetRFReturnLoss, 0x7E), WITH_ONE_BYTE(Inventory12, 0x80),
        WITH_ONE_BYTE(CancelAccessEpcMatch, 0x85), WITH_ONE_BYTE(InventoryReal12, 0x89),
        WITH_ONE_BYTE(SetImpinjFastTid, 0x8C), WITH_ONE_BYTE(SetBufferDataFrameInterval12, 0x94)),
    RowName());

#undef WITHOUT_PAYLOAD
#undef WITH_ONE_BYTE

// ---- Frames at the 50-byte bound ----

// More source bytes than any frame can take, so that a refused request has
// its bytes at hand: a refusal must come from the bound, not from the source.
const unsigned char kLongSource[64] = {0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C,
                                       0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
                                       0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F, 0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66,
                                       0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70, 0x71, 0x72, 0x73,
                                       0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F};

// A request at or beyond the limit, or one with an argument that must be refused whatever its
// size. The test takes a different branch for each value of fits.
struct BoundCase {
    const char *name;
    std::function<int()> send;
    bool fits; // a 50-byte frame when it does, refused when not
};

class ReaderFrameBound : public ReaderSenders, public ::testing::WithParamInterface<BoundCase> {};

// The buffer is first filled with a frame of address 0x07 and code 0x99, which no row uses, and
// with a payload that starts at the second source byte. A sender that began to write before it
// refused would therefore change something. MakeMessageData builds without sending, since the
// drain at the end must find nothing even after a refusal.
TEST_P(ReaderFrameBound, FillsMessagebufExactlyOrSendsNothing) {
    // A frame in messagebuf beforehand, so that a refusal that wrote anything shows.
    ASSERT_EQ(MakeMessageData(0x07, 0x99, kLongSource + 1, READER_PAYLOAD_MAX), READER_FRAME_MAX);
    // Has to be taken before the sender runs, as the sender writes to the same messagebuf.
    const Bytes before = transmitted(READER_FRAME_MAX);

    const int sent = GetParam().send();
    if (GetParam().fits) {
        // Stops here on a wrong length, because the checks below index into the frame and compare
        // it at full size.
        ASSERT_EQ(sent, READER_FRAME_MAX);
        const Bytes frame = arriving(READER_FRAME_MAX);
        EXPECT_EQ(to_hex(frame), to_hex(transmitted(READER_FRAME_MAX)));
        ASSERT_EQ(frame.size(), 50u);
        EXPECT_EQ(frame[0], 0xA0);
        // 0x30 is 48: the address, the code, 45 payload bytes and the checksum. With the two bytes
        // in front of them that makes 50.
        EXPECT_EQ(frame[1], 0x30);
        EXPECT_EQ(byte_sum(frame), 0);
    } else {
        EXPECT_EQ(sent, 0);
        // A return of 0 alone would not show this: the buffer must also still hold the earlier
        // frame, byte for byte.
        EXPECT_EQ(to_hex(transmitted(READER_FRAME_MAX)), to_hex(before));
    }
    EXPECT_EQ(to_hex(terminal.drain()), "");
}

// A full frame has 45 payload bytes. WriteTag12 uses 7 for password and parameters, so 38 data
// bytes fit and 39 do not. SetAccessEpcMatch uses 2, so 43 fit. WriteTagISO18000 uses 8 for the
// UID and 2 more, so 35 fit. The negative and null rows need checks of their own, as the size
// limit would let them through: a data length of -1 would give a payload of 7 - 1 = 6. Null data
// is refused for a length of 2, yet accepted for 0 in the worked frames.
INSTANTIATE_TEST_SUITE_P(
    Requests, ReaderFrameBound,
    ::testing::Values(
        BoundCase{"WriteTagWithThirtyEightDataBytes",
                  [] { return WriteTag12(0x01, kPassword, 0x03, 0x00, 0x13, kLongSource, 38); }, true},
        BoundCase{"WriteTagWithThirtyNineDataBytes",
                  [] { return WriteTag12(0x01, kPassword, 0x03, 0x00, 0x13, kLongSource, 39); }, false},
        BoundCase{"WriteTagWithNegativeLength",
                  [] { return WriteTag12(0x01, kPassword, 0x03, 0x00, 0x13, kLongSource, -1); }, false},
        BoundCase{"WriteTagWithNullData", [] { return WriteTag12(0x01, kPassword, 0x03, 0x00, 0x01, nullptr, 2); },
                  false},
        BoundCase{"MatchWithFortyThreeEpcBytes", [] { return SetAccessEpcMatch(0x01, 0x00, 43, kLongSource); }, true},
        BoundCase{"MatchWithFortyFourEpcBytes", [] { return SetAccessEpcMatch(0x01, 0x00, 44, kLongSource); }, false},
        BoundCase{"MatchWithTheLargestLengthByte", [] { return SetAccessEpcMatch(0x01, 0x00, 255, kLongSource); },
                  false},
        BoundCase{"WriteIsoTagWithThirtyFiveDataBytes",
                  [] { return WriteTagISO18000(0x01, 8, kUid, 0x00, 35, kLongSource); }, true},
        BoundCase{"WriteIsoTagWithThirtySixDataBytes",
                  [] { return WriteTagISO18000(0x01, 8, kUid, 0x00, 36, kLongSource); }, false},
        BoundCase{"WriteIsoTagWithNegativeUidLength",
                  [] { return WriteTagISO18000(0x01, -1, kUid, 0x00, 2, kIsoData); }, false},
        BoundCase{"ReadTagWithNullPassword", [] { return ReadTag12(0x01, 0x01, 0x02, 0x06, nullptr); }, false}),
    RowName());

// ---- A closed port ----

TEST_F(ReaderSenders, SendersOnAClosedPortReturnZeroAndSendNothing) {
    // A closed port and a refused request both return 0, so the result does not tell them apart.
    // They differ in messagebuf: a refusal leaves it as it was, while here the new frame is in it.
    closeport();
    EXPECT_EQ(GetFirmwareVersion(0x01), 0);
    EXPECT_EQ(SetOutputPower(0x01, 0x1E), 0);
    // Comes last of the three because messagebuf keeps only the latest frame, and the next check
    // reads this one: 4 password bytes, 3 parameters, 4 data bytes and 5 around them, 16 in all.
    EXPECT_EQ(WriteTag12(0x01, kPassword, 0x03, 0x00, 0x02, kTagData, 4), 0);
    // The frame is built all the same; only the write fails.
    EXPECT_EQ(to_hex(transmitted(16)), "A0 0E 01 82 11 22 33 44 03 00 02 DE AD BE EF E8");
    EXPECT_EQ(to_hex(terminal.drain()), "");
}

} // namespace
