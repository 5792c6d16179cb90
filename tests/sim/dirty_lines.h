// The shared table of dirty lines (tests/data/dirty_lines.txt), read for the
// simulator's splitter and for the captures the dissector is checked on.
#pragma once

#include <string>
#include <vector>

#include "sim/line/fault.h"
#include "sim/line/frames.h"

namespace tagwell::testing {

struct DirtyLine {
    std::string name;  // the family and the row's name, as a test's name: "reader_a_clean_answer"
    std::string title; // "reader: a clean answer"
    sim::Family family;
    std::vector<sim::Bytes> pieces;
    // Frames and stray runs in stream order, adjacent stray runs joined.
    std::vector<sim::FrameSplitter::Piece> split;
};

// Every row of the table at path; a line that is no row ends the program
// with a message, since a table half read would pass unseen.
std::vector<DirtyLine> read_dirty_lines(const std::string &path);

// Pieces in stream order with adjacent stray runs joined.
void join_stray_runs(std::vector<sim::FrameSplitter::Piece> &pieces);

} // namespace tagwell::testing
