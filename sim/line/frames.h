// Frames as the module's side builds them, independently of the library:
// what a simulated module answers with, and what a test expects to arrive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "sim/line/fault.h"
#include "sim/line/terminal.h"

namespace tagwell::sim {

// A0 length address command data... checksum: the length byte counts what
// follows it, the checksum makes the whole frame sum to 0 modulo 256.
Bytes reader_frame(std::uint8_t address, std::uint8_t command, const Bytes &data);

// BB type command body... checksum 7E, where body is the PL field and the
// parameters as given (not checked) and the checksum the sum of type to body.
Bytes magic_frame(std::uint8_t type, std::uint8_t command, const Bytes &body);
// A well-formed answer (frame type 01) with PL set to data's length.
Bytes magic_reply(std::uint8_t command, const Bytes &data);

Bytes concat(std::initializer_list<Bytes> parts);

// The big-endian writer of the module's side: values high byte first, at the
// end of out or as bytes of their own.
void put_be16(Bytes &out, unsigned long value);
void put_be24(Bytes &out, unsigned long value);
void put_be32(Bytes &out, unsigned long value);
Bytes be16(unsigned long value);
Bytes be32(unsigned long value);
// Appends more to out, byte by byte: GCC 11 and 12 at -O3 take a range
// insert after a brace-list start for an overrun.
void append(Bytes &out, const Bytes &more);

// Splits one family's byte stream into frames and the runs of bytes between
// them, as every splitter of the line does. A header byte anywhere starts a
// candidate; it is a frame when its length is one the family allows, all of
// it has come and it verifies (checksum; Magic end mark). A candidate that
// fails gives its bytes back: its header is a stray byte, and the search
// goes on from the byte after it. A candidate whose rest has not come is
// waited for, unless a whole frame follows its header and ends where the
// held bytes end or where another header starts (frames come back to back,
// so the candidate would have had to hold that frame); finish() settles
// what is still waited for as the line's end does.
class FrameSplitter {
public:
    struct Piece {
        bool frame; // false: a run of stray bytes
        Bytes bytes;
    };

    explicit FrameSplitter(Family family) : family_(family) {}

    // Takes bytes and returns what they settle, in stream order. A stray run
    // may go on in the next call's first piece.
    std::vector<Piece> feed(const Bytes &bytes);
    // The line fell silent: everything held is settled.
    std::vector<Piece> finish();
    std::size_t held() const { return held_.size(); }

private:
    // The length the candidate at held_[at] announces: 0 while its head has
    // not all come, -1 when no frame of the family starts there.
    long announced(std::size_t at) const;
    // Whether a whole frame that verifies starts at held_[at].
    bool whole_frame_at(std::size_t at, long &length) const;
    bool whole_frame_behind(std::size_t at) const;
    std::vector<Piece> settle(bool ending);

    Family family_;
    Bytes held_;
};

} // namespace tagwell::sim
