// The reader frame codec: checksums and the two builders, checked on the
// bytes they leave in messagebuf.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <tagwell/reader.h>

#include "tests/support/rows.h"
#include "tests/support/support.h"

using namespace tagwell::testing;

namespace {

using tagwell::testing::operator<<;

// The length must not exceed the 50 bytes of messagebuf.
Bytes transmitted(int length) { return Bytes(messagebuf, messagebuf + length); }

// Fills messagebuf with a 50-byte frame so that any later write shows.
void fill_messagebuf() {
    unsigned char payload[READER_PAYLOAD_MAX];
    // Gives C0 to EC, each byte different, so a shifted or overwritten payload cannot look
    // unchanged.
    for (int i = 0; i < READER_PAYLOAD_MAX; ++i) payload[i] = static_cast<unsigned char>(0xC0 + i);
    ASSERT_EQ(MakeMessageData(0x01, 0x82, payload, READER_PAYLOAD_MAX), READER_FRAME_MAX);
}

// Each test runs in a process of its own, so this sees the buffers as loaded.
TEST(ReaderBuffers, BothBuffersAreZeroAtLoad) {
    EXPECT_EQ(to_hex(Bytes(messagebuf, messagebuf + READER_FRAME_MAX)), to_hex(Bytes(50, 0)));
    EXPECT_EQ(to_hex(Bytes(buf, buf + READER_FRAME_MAX)), to_hex(Bytes(50, 0)));
}

// Known bytes with the checksum worked out by hand, so the codec is not tested against itself.
struct ChecksumCase {
    const char *name;
    const char *covered; // the bytes before the checksum
    unsigned char checksum;
};

// Rows print as their names in test listings.
class ReaderChecksum : public ::testing::TestWithParam<ChecksumCase> {};

TEST_P(ReaderChecksum, IsWrittenAfterTheCoveredBytesAndAcceptedOnlyThere) {
    const ChecksumCase &c = GetParam();
    Bytes frame = hex(c.covered);
    // Taken before the two extra bytes are added: it is both the number of covered bytes and the
    // offset of the checksum.
    const int count = static_cast<int>(frame.size());
    frame.push_back(0x5A); // replaced by the checksum
    frame.push_back(0x5B); // guard: must stay
    CheckSum(frame.data(), count);
    EXPECT_EQ(frame[count], c.checksum);
    EXPECT_EQ(frame[count + 1], 0x5B);

    // Tries every byte value, so that exactly one is accepted in that place.
    for (int value = 0; value < 256; ++value) {
        frame[count] = static_cast<unsigned char>(value);
        EXPECT_EQ(IsCheckSum(frame.data(), count), value == c.checksum ? 1 : 0) << "byte " << value;
    }
}

// The checksum is what brings the sum to zero modulo 256: A0+03+01+72 = 0x116, and 0x100 - 0x16 =
// EA. A sum whose low byte is already zero, as in A0+60, gives 00, and so does covering no bytes.
INSTANTIATE_TEST_SUITE_P(KnownAnswers, ReaderChecksum,
                         ::testing::Values(ChecksumCase{"Command", "A0 03 01 72", 0xEA},
                                           ChecksumCase{"CommandWithPayload", "A0 04 01 76 1E", 0xC7},
                                           ChecksumCase{"ReplyWithHighChecksum", "A0 04 01 76 10", 0xD5},
                                           ChecksumCase{"SumOfZero", "A0 60", 0x00},
                                           ChecksumCase{"SumWrapsPastZero", "FF FF 03", 0xFF},
                                           ChecksumCase{"NoCoveredBytes", "", 0x00}),
                         RowName());

TEST(ReaderChecksum, NegativeCountWritesNothingAndIsRejected) {
    unsigned char frame[4] = {0x11, 0x22, 0x33, 0x44};
    // Starting at the third byte keeps offsets -1 and -2 inside the array, so a wrong write would
    // show up in the comparison instead of landing in foreign memory.
    CheckSum(frame + 2, -1);
    CheckSum(frame + 2, -2);
    EXPECT_EQ(to_hex(Bytes(frame, frame + 4)), "11 22 33 44");
    // Taken at face value, count -1 would compare frame[1] with the checksum
    // of no bytes, 0; make that comparison hold, and it must still fail.
    frame[1] = 0x00;
    EXPECT_EQ(IsCheckSum(frame + 2, -1), 0);
}

TEST(ReaderChecksum, NullFrameIsIgnored) {
    CheckSum(nullptr, 4);
    // With count 0 no covered byte is needed, but the checksum itself would still be read through
    // the pointer.
    EXPECT_EQ(IsCheckSum(nullptr, 0), 0);
}

// One builder call and the frame it must leave; the payload decides which of the two builders
// runs.
struct BuildCase {
    const char *name;
    unsigned char address;
    unsigned char command;
    const char *payload; // nullptr: built with MakeMessage
    const char *frame;
};

class ReaderBuilder : public ::testing::TestWithParam<BuildCase> {};

TEST_P(ReaderBuilder, LeavesTheFrameAtTheStartOfMessagebuf) {
    const BuildCase &c = GetParam();
    const Bytes expected = hex(c.frame);
    int length = 0;
    if (c.payload == nullptr) {
        length = MakeMessage(c.address, c.command);
    } else {
        const Bytes payload = hex(c.payload);
        // For the empty payload the vector's data() may be null; with a count of 0 that has to be
        // accepted.
        length = MakeMessageData(c.address, c.command, payload.data(), static_cast<int>(payload.size()));
    }
    EXPECT_EQ(length, static_cast<int>(expected.size()));
    EXPECT_EQ(to_hex(transmitted(static_cast<int>(expected.size()))), to_hex(expected));
}

// The second byte counts what follows it, payload size plus 3: 03 without a payload, 04 with one
// byte. The whole frame is thus two bytes longer than that count.
INSTANTIATE_TEST_SUITE_P(WorkedFrames, ReaderBuilder,
                         ::testing::Values(BuildCase{"WithoutPayload", 0x01, 0x72, nullptr, "A0 03 01 72 EA"},
                                           BuildCase{"BroadcastAddress", 0xFF, 0x70, nullptr, "A0 03 FF 70 EE"},
                                           BuildCase{"OnePayloadByte", 0x01, 0x76, "1E", "A0 04 01 76 1E C7"},
                                           BuildCase{"EmptyPayloadAsWithoutPayload", 0x01, 0x72, "", "A0 03 01 72 EA"}),
                         RowName());

TEST(ReaderBuilder, FortyFivePayloadBytesFillMessagebufExactly) {
    Bytes payload(READER_PAYLOAD_MAX);
    for (int i = 0; i < READER_PAYLOAD_MAX; ++i) payload[i] = static_cast<unsigned char>(i + 1);
    // The payload runs from 01 to 2D, so a leftover EE cannot pass for a copied byte.
    std::memset(messagebuf, 0xEE, sizeof messagebuf);

    ASSERT_EQ(MakeMessageData(0x01, 0x82, payload.data(), READER_PAYLOAD_MAX), 50);
    EXPECT_EQ(messagebuf[0], 0xA0);
    // 0x30 is 48, the frame's 50 bytes without the first two.
    EXPECT_EQ(messagebuf[1], 0x30);
    EXPECT_EQ(to_hex(Bytes(messagebuf + 4, messagebuf + 49)), to_hex(payload));
    // The checksum takes the last offset, 49, right behind the payload at 4 to 48.
    EXPECT_EQ(IsCheckSum(messagebuf, 49), 1);
}

TEST(ReaderBuilder, RefusedPayloadBuildsNothing) {
    fill_messagebuf();
    // Snapshot for the comparison at the end, which covers all three refused calls together.
    const Bytes before = transmitted(READER_FRAME_MAX);
    // Exactly 46 bytes: a builder that copied them would run past messagebuf,
    // which the sanitizer build reports.
    const Bytes too_long(READER_PAYLOAD_MAX + 1, 0x77);
    const unsigned char one = 0x01;

    EXPECT_EQ(MakeMessageData(0x01, 0x82, too_long.data(), READER_PAYLOAD_MAX + 1), 0);
    EXPECT_EQ(MakeMessageData(0x01, 0x82, &one, -1), 0);
    // Null is refused because the count is 1.
    EXPECT_EQ(MakeMessageData(0x01, 0x82, nullptr, 1), 0);
    EXPECT_EQ(to_hex(transmitted(READER_FRAME_MAX)), to_hex(before));
}

// The builders do not clear the buffer, so only as many bytes as the returned length belong to the
// current frame; here offsets 5 to 49 still hold the earlier one.
TEST(ReaderBuilder, ShorterFrameLeavesTheTailOfALongerOne) {
    fill_messagebuf();
    const Bytes before = transmitted(READER_FRAME_MAX);
    ASSERT_EQ(MakeMessage(0x01, 0x72), 5);
    EXPECT_EQ(to_hex(transmitted(5)), "A0 03 01 72 EA");
    EXPECT_EQ(to_hex(Bytes(messagebuf + 5, messagebuf + READER_FRAME_MAX)),
              to_hex(Bytes(before.begin() + 5, before.end())));
}

} // namespace
