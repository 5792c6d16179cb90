// Frames as the module's side builds them, independently of the library:
// what a simulated module answers with, and what a test expects to arrive.
#pragma once

#include <cstdint>
#include <initializer_list>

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

} // namespace tagwell::sim
