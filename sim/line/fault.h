// Faults of a simulated module as data: what goes wrong with a reply, applied
// to whatever reply a module gives, so that one test table of methods can be
// crossed with one table of faults.
#pragma once

#include <vector>

#include "sim/line/terminal.h"

namespace tagwell::sim {

// The frame family a module speaks; it says where a frame's checksum sits.
enum class Family {
    reader, // A0 length address command data... checksum
    magic,  // BB type command PL(2) data... checksum 7E
};

// How the line itself ends, rather than an answer going wrong: the module's
// end hangs up, or the tty disappears as an unplugged adapter does.
enum class LineEnd { none, hang_up, remove_tty };

struct Fault {
    bool silent = false;  // no answer at all
    int missing = 0;      // bytes cut off the end of the answer
    bool corrupt = false; // the last frame's checksum byte flipped
    milliseconds gap{0};  // with piece_size: the answer in pieces, gap apart
    int piece_size = 0;   // 0: each frame in one piece, back to back
    Bytes before;         // stale bytes written in front of the answer
    Bytes after;          // extra bytes written after the answer
    // The line ends line_end_after the library first writes to it. The
    // terminal's owner carries it out (Terminal::hang_up, remove_tty);
    // apply_fault leaves it alone.
    LineEnd line_end = LineEnd::none;
    milliseconds line_end_after{0};

    static Fault none() { return {}; }
    static Fault silence() {
        Fault fault;
        fault.silent = true;
        return fault;
    }
    static Fault short_by(int n) {
        Fault fault;
        fault.missing = n;
        return fault;
    }
    static Fault bad_checksum() {
        Fault fault;
        fault.corrupt = true;
        return fault;
    }
    static Fault in_pieces(milliseconds gap, int piece_size = 1) {
        Fault fault;
        fault.gap = gap;
        fault.piece_size = piece_size;
        return fault;
    }
    static Fault stale_in_front(Bytes stale) {
        Fault fault;
        fault.before = std::move(stale);
        return fault;
    }
    static Fault extra_after(Bytes extra) {
        Fault fault;
        fault.after = std::move(extra);
        return fault;
    }

    bool is_none() const {
        return !silent && missing == 0 && !corrupt && piece_size <= 0 && before.empty() && after.empty() &&
               line_end == LineEnd::none;
    }
};

// The chunks a module writes for the answer frames (in order) under fault:
// the checksum flipped first, then the stale and extra bytes put around the
// answer, then the end cut off, then the whole split into pieces. Without
// pieces, each frame (and the stale and extra bytes) goes as one chunk with
// no delay.
std::vector<Chunk> apply_fault(const Fault &fault, const std::vector<Bytes> &frames, Family family);

} // namespace tagwell::sim
