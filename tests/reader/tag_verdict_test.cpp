// The verdicts of the tag operations' replies: the inventory's two forms,
// the ISO 18000-6B lock and query's two-step read, the access match's length.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "reader/verdict.h"
#include "sim/line/frames.h"
#include "tests/support/support.h"

using tagwell::Verdict;
using tagwell::sim::concat;
using tagwell::sim::reader_frame;
using tagwell::testing::Bytes;
using tagwell::testing::hex;
namespace reader = tagwell::reader;

namespace {

Bytes flipped(Bytes reply, std::size_t at) {
    reply[at] ^= 0x01;
    return reply;
}

// A reply as far as it came, padded so that a verdict reading past the
// bytes that came would see a plausible byte, never uninitialised memory.
Bytes padded(Bytes reply) {
    reply.resize(50, 0x00);
    return reply;
}

// ---- Inventory ----

const Bytes kTagCount = reader_frame(0x01, 0x80, hex("00 00 02 00 78 00 00 00 02"));
const Bytes kInventoryError = reader_frame(0x01, 0x80, {0x36});

struct InventoryCase {
    std::string name;
    Bytes reply;
    int head;     // bytes the first read brought
    int rest;     // bytes the second read should ask for
    int received; // bytes of both reads
    Verdict verdict;
};

void PrintTo(const InventoryCase &row, std::ostream *out) { *out << row.name; }

class InventoryVerdict : public ::testing::TestWithParam<InventoryCase> {};

TEST_P(InventoryVerdict, TellsTheFormAndWhetherItCameWhole) {
    const InventoryCase &c = GetParam();
    const Bytes reply = padded(c.reply);
    EXPECT_EQ(reader::inventory_rest(reply.data(), c.head), c.rest);
    EXPECT_EQ(reader::judge_inventory(reply.data(), c.received), c.verdict);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, InventoryVerdict,
    ::testing::Values(
        InventoryCase{"TagCountWhole", kTagCount, 6, 8, 14, Verdict::ok},
        InventoryCase{"TagCountOneShort", kTagCount, 6, 8, 13, Verdict::incomplete},
        InventoryCase{"TagCountOnlyItsHead", kTagCount, 6, 8, 6, Verdict::incomplete},
        InventoryCase{"TagCountBadChecksum", flipped(kTagCount, 13), 6, 8, 14, Verdict::bad_checksum},
        InventoryCase{"TagCountDataAltered", flipped(kTagCount, 7), 6, 8, 14, Verdict::bad_checksum},
        InventoryCase{"ErrorReplyWhole", kInventoryError, 6, 0, 6, Verdict::ok},
        InventoryCase{"ErrorReplyBadChecksum", flipped(kInventoryError, 5), 6, 0, 6, Verdict::bad_checksum},
        // Fewer than six: nothing more is read and nothing is judged ok,
        // whatever the bytes of an earlier reply say.
        InventoryCase{"HeadOneShort", kInventoryError, 5, 0, 5, Verdict::incomplete},
        InventoryCase{"HeadOfTagCountShort", kTagCount, 5, 0, 5, Verdict::incomplete},
        InventoryCase{"NothingCame", kInventoryError, 0, 0, 0, Verdict::incomplete},
        // Any other length byte is taken as the six-byte form.
        InventoryCase{"OtherLengthSixBytes", reader_frame(0x01, 0x80, {0x10}), 6, 0, 6, Verdict::ok}),
    [](const ::testing::TestParamInfo<InventoryCase> &case_info) { return case_info.param.name; });

// ---- ISO 18000-6B lock and query ----

const Bytes kIsoPair = reader_frame(0x01, 0xB4, hex("02 01"));
const Bytes kIsoError = reader_frame(0x01, 0xB4, {0x36});

struct IsoCase {
    std::string name;
    Bytes reply;
    int head;
    int rest;
    int received;
    reader::IsoAnswer answer;
};

void PrintTo(const IsoCase &row, std::ostream *out) { *out << row.name; }

class IsoVerdict : public ::testing::TestWithParam<IsoCase> {};

TEST_P(IsoVerdict, TellsThePairTheValueOrAFailure) {
    const IsoCase &c = GetParam();
    const Bytes reply = padded(c.reply);
    EXPECT_EQ(reader::iso_rest(reply.data(), c.head), c.rest);
    EXPECT_EQ(reader::judge_iso(reply.data(), c.received), c.answer);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, IsoVerdict,
    ::testing::Values(
        IsoCase{"PairWhole", kIsoPair, 2, 5, 7, reader::IsoAnswer::pair},
        IsoCase{"PairOneShort", kIsoPair, 2, 5, 6, reader::IsoAnswer::failed},
        // These two have never tested the checksum; a corrupt one still counts.
        IsoCase{"PairBadChecksumUntested", flipped(kIsoPair, 6), 2, 5, 7, reader::IsoAnswer::pair},
        IsoCase{"ErrorWhole", kIsoError, 2, 4, 6, reader::IsoAnswer::value},
        IsoCase{"ErrorOneShort", kIsoError, 2, 4, 5, reader::IsoAnswer::failed},
        IsoCase{"HeadOneShort", kIsoPair, 1, 0, 1, reader::IsoAnswer::failed},
        IsoCase{"NothingCame", kIsoPair, 0, 0, 0, reader::IsoAnswer::failed}),
    [](const ::testing::TestParamInfo<IsoCase> &case_info) { return case_info.param.name; });

// ---- Access EPC match ----

Bytes match_reply(std::size_t epc_length) {
    return reader_frame(0x01, 0x86, concat({{0x00, static_cast<std::uint8_t>(epc_length)}, Bytes(epc_length, 0x30)}));
}

// A head with the given length byte (padded() puts zeros after it).
Bytes with_length(int length) { return {0xA0, static_cast<std::uint8_t>(length)}; }

struct MatchCase {
    std::string name;
    Bytes reply;
    int head;
    int rest;
    int received;
    Verdict verdict;
    int room;   // the destination's length
    int copied; // what access_match_count gives for an ok reply
};

void PrintTo(const MatchCase &row, std::ostream *out) { *out << row.name; }

class AccessMatchVerdict : public ::testing::TestWithParam<MatchCase> {};

TEST_P(AccessMatchVerdict, ReadsTheAnnouncedLengthWithinTheBuffer) {
    const MatchCase &c = GetParam();
    const Bytes reply = padded(c.reply);
    EXPECT_EQ(reader::access_match_rest(reply.data(), c.head), c.rest);
    EXPECT_EQ(reader::judge_access_match(reply.data(), c.received), c.verdict);
    if (c.verdict == Verdict::ok) {
        EXPECT_EQ(reader::access_match_count(reply.data(), c.room), c.copied);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Replies, AccessMatchVerdict,
    ::testing::Values(
        MatchCase{"NoMatchSet", reader_frame(0x01, 0x86, {0x01}), 2, 4, 6, Verdict::ok, 20, 2},
        MatchCase{"LengthTenIntoTwo", match_reply(5), 2, 10, 12, Verdict::ok, 2, 2},
        MatchCase{"LengthTenIntoTwenty", match_reply(5), 2, 10, 12, Verdict::ok, 20, 8},
        MatchCase{"OneShort", match_reply(5), 2, 10, 11, Verdict::incomplete, 20, 0},
        MatchCase{"BadChecksum", flipped(match_reply(5), 11), 2, 10, 12, Verdict::bad_checksum, 20, 0},
        MatchCase{"LargestFillsTheBuffer", match_reply(43), 2, 48, 50, Verdict::ok, 50, 46},
        // The smallest length that carries a checksum hands over nothing.
        MatchCase{"LengthTwo", hex("A0 02 01 5D"), 2, 2, 4, Verdict::ok, 20, 0},
        MatchCase{"LengthOfFortyNineWouldPassTheBuffer", with_length(49), 2, 0, 2, Verdict::incomplete, 20, 0},
        MatchCase{"LengthOfTwoHundredFiftyFive", with_length(255), 2, 0, 2, Verdict::incomplete, 20, 0},
        MatchCase{"LengthOfOne", with_length(1), 2, 0, 2, Verdict::incomplete, 20, 0},
        MatchCase{"LengthOfZero", with_length(0), 2, 0, 2, Verdict::incomplete, 20, 0},
        MatchCase{"HeadOneShort", match_reply(5), 1, 0, 1, Verdict::incomplete, 20, 0},
        MatchCase{"NothingCame", match_reply(5), 0, 0, 0, Verdict::incomplete, 20, 0}),
    [](const ::testing::TestParamInfo<MatchCase> &case_info) { return case_info.param.name; });

} // namespace
