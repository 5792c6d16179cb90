// The simulator's frame splitter against the shared table of dirty lines,
// and the cases where it must not wait for the line's end.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "sim/line/frames.h"
#include "tests/sim/dirty_lines.h"
#include "tests/support/rows.h"
#include "tests/support/support.h"

#ifndef TAGWELL_DIRTY_LINES
#error "TAGWELL_DIRTY_LINES names the table of dirty lines"
#endif

namespace tagwell::testing {
std::ostream &operator<<(std::ostream &out, const DirtyLine &row) { return out << row.title; }
} // namespace tagwell::testing

namespace {

using tagwell::testing::operator<<;
using tagwell::sim::Bytes;
using tagwell::sim::Family;
using tagwell::sim::FrameSplitter;
using tagwell::testing::DirtyLine;
using tagwell::testing::hex;
using tagwell::testing::to_hex;

std::string shown(const std::vector<FrameSplitter::Piece> &pieces) {
    std::string text;
    for (const FrameSplitter::Piece &piece : pieces) {
        if (!text.empty()) text += " ; ";
        text += (piece.frame ? "F " : "S ") + to_hex(piece.bytes);
    }
    return text;
}

std::string split(const DirtyLine &row, const std::vector<Bytes> &pieces) {
    FrameSplitter splitter(row.family);
    std::vector<FrameSplitter::Piece> settled;
    for (const Bytes &piece : pieces) {
        for (FrameSplitter::Piece &one : splitter.feed(piece)) settled.push_back(std::move(one));
    }
    // A stream that ends with a whole frame settles before the line's end:
    // whatever candidate still waited would have had to hold that frame.
    if (row.split.back().frame) {
        EXPECT_EQ(splitter.held(), 0u) << "bytes held before finish()";
    }
    for (FrameSplitter::Piece &one : splitter.finish()) settled.push_back(std::move(one));
    EXPECT_EQ(splitter.held(), 0u);
    tagwell::testing::join_stray_runs(settled);
    return shown(settled);
}

class DirtyLines : public ::testing::TestWithParam<DirtyLine> {};

TEST_P(DirtyLines, SplitAsTheTableSaysWholeAndInPieces) {
    const DirtyLine &row = GetParam();
    Bytes whole;
    for (const Bytes &piece : row.pieces) tagwell::sim::append(whole, piece);
    EXPECT_EQ(split(row, {whole}), shown(row.split)) << "fed whole";
    EXPECT_EQ(split(row, row.pieces), shown(row.split)) << "fed in the row's pieces";
}

INSTANTIATE_TEST_SUITE_P(Table, DirtyLines,
                         ::testing::ValuesIn(tagwell::testing::read_dirty_lines(TAGWELL_DIRTY_LINES)),
                         tagwell::testing::RowName());

struct EarlyCase {
    const char *name;
    Family family;
    const char *stream; // fed at once
    const char *settled;
    std::size_t held;
};

// An answer behind a false header settles as soon as it is whole, when it
// ends the bytes held or another header follows it; a frame that a longer
// candidate may still hold does not.
const EarlyCase kEarly[] = {
    {"reader_lone_header", Family::reader, "A0 A0 04 01 77 1E C6", "S A0 ; F A0 04 01 77 1E C6", 0},
    {"reader_header_follows", Family::reader, "A0 30 A0 04 01 77 1E C6 A0 05", "S A0 30 ; F A0 04 01 77 1E C6", 2},
    {"reader_other_byte_follows", Family::reader, "A0 30 A0 04 01 77 1E C6 55", "", 9},
    {"magic_false_head", Family::magic, "BB 01 22 01 2C BB 01 B7 00 02 0B B8 7D 7E",
     "S BB 01 22 01 2C ; F BB 01 B7 00 02 0B B8 7D 7E", 0},
    {"magic_header_follows", Family::magic, "BB 00 BB 01 B7 00 02 0B B8 7D 7E BB 01",
     "S BB 00 ; F BB 01 B7 00 02 0B B8 7D 7E", 2},
};

class EarlySplit : public ::testing::TestWithParam<EarlyCase> {};

TEST_P(EarlySplit, SettlesWithoutWaitingForTheLinesEnd) {
    const EarlyCase &row = GetParam();
    FrameSplitter splitter(row.family);
    EXPECT_EQ(shown(splitter.feed(hex(row.stream))), row.settled);
    EXPECT_EQ(splitter.held(), row.held);
}

INSTANTIATE_TEST_SUITE_P(Cases, EarlySplit, ::testing::ValuesIn(kEarly), tagwell::testing::RowName());

} // namespace
