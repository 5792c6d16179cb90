// The frequency region verdict over both forms of the answer, as a module
// builds them, in the receive buffer as the wait leaves it: the answer, then
// zeros.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include <tagwell/reader.h>

#include "reader/verdict.h"
#include "sim/line/frames.h"
#include "tests/support/support.h"

using tagwell::reader::judge_region_reply;
using tagwell::sim::reader_frame;
using tagwell::testing::Bytes;
using tagwell::testing::hex;
using tagwell::testing::to_hex;

namespace {

// A standard region (FCC, channels 0 to 6) and a user-defined plan
// (spacing 0x0A, 5 channels, from 0D 32 E8 kHz).
const Bytes kStandard = reader_frame(0x01, 0x79, {0x01, 0x00, 0x06});
const Bytes kPlan = reader_frame(0x01, 0x79, {0x04, 0x0A, 0x05, 0x0D, 0x32, 0xE8});

Bytes flipped(Bytes reply, std::size_t at) {
    reply[at] ^= 0x01;
    return reply;
}

// The receive buffer after the wait took reply.
Bytes in_buffer(const Bytes &reply) {
    Bytes buffer = reply;
    buffer.resize(READER_FRAME_MAX, 0x00);
    return buffer;
}

struct RegionCase {
    std::string name;
    Bytes buffer;
    int received;
    int result;
    const char *handed; // the bytes handed over, "" for none
};

void PrintTo(const RegionCase &row, std::ostream *out) { *out << row.name; }

class FrequencyRegionReply : public ::testing::TestWithParam<RegionCase> {};

TEST_P(FrequencyRegionReply, HandsOverWhatEachFormAllows) {
    const RegionCase &c = GetParam();
    const auto reply = judge_region_reply(c.buffer.data(), READER_FRAME_MAX, c.received, 0x79);
    EXPECT_EQ(reply.result, c.result);
    EXPECT_EQ(to_hex(reply.handed ? Bytes(reply.handed.bytes, reply.handed.bytes + reply.handed.count) : Bytes{}),
              c.handed);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, FrequencyRegionReply,
    ::testing::Values(
        // The standard form hands over 6 buffer bytes from byte 4: its data,
        // its checksum and two zeros after its end.
        RegionCase{"Standard", in_buffer(kStandard), 8, 6, "01 00 06 D9 00 00"},
        RegionCase{"StandardBadChecksum", in_buffer(flipped(kStandard, 7)), 8, RESULT_FAIL, ""},
        RegionCase{"StandardDataAltered", in_buffer(flipped(kStandard, 5)), 8, RESULT_FAIL, ""},
        RegionCase{"Plan", in_buffer(kPlan), 11, 3, "04 0A 05 0D 32 E8"},
        RegionCase{"PlanBadChecksum", in_buffer(flipped(kPlan, 10)), 11, RESULT_FAIL, ""},
        RegionCase{"OtherCommandsAnswer", in_buffer(reader_frame(0x01, 0x78, {0x01, 0x00, 0x06})), 8, RESULT_FAIL, ""},
        // An error answer in place of either form.
        RegionCase{"SixByteErrorFrame", in_buffer(reader_frame(0x01, 0x79, {0x11})), 6, RESULT_FAIL, ""},
        RegionCase{"NineByteForm", in_buffer(reader_frame(0x01, 0x79, {0x01, 0x00, 0x06, 0x00})), 9, RESULT_FAIL, ""},
        RegionCase{"NothingCame", in_buffer(kStandard), 0, RESULT_FAIL, ""},
        RegionCase{"ReadError", in_buffer(kStandard), -1, RESULT_FAIL, ""}),
    [](const auto &row) { return row.param.name; });

TEST(FrequencyRegionReply, RefusesABufferTooSmallForEitherForm) {
    const Bytes plan = kPlan;
    EXPECT_EQ(judge_region_reply(plan.data(), 10, 11, 0x79).result, RESULT_FAIL);
    EXPECT_EQ(judge_region_reply(nullptr, READER_FRAME_MAX, 11, 0x79).result, RESULT_FAIL);
}

} // namespace
