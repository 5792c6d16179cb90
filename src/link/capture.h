// The line capture: when TAGWELL_CAPTURE names a file as a line is opened,
// every chunk the library writes to the line or reads from it goes into that
// file as pcapng, with its time and direction, until closeport.
//
// The file: one section (SHB naming the library and its version), an
// interface description (LINKTYPE_USER0, the tty, the rate in bit/s,
// microsecond timestamps) for every line configuration, and an enhanced
// packet block per chunk whose flags carry the direction (2 outbound, library
// to module; 1 inbound). Blocks gather in a fixed buffer in the library's
// data, written out at the end of each call: at the end of a Java call (the
// call lock's release), otherwise at the end of each link function, when the
// buffer is full, and at closeport.
//
// The file is never a symbolic link (O_NOFOLLOW on its last name), has one
// writer (an exclusive flock, taken before the file is emptied, so another
// process's running capture stays whole) and holds at most
// TAGWELL_CAPTURE_MAX bytes (64 MiB by default): the block that would pass
// the bound is not written, and the capture stops there.
//
// A capture that cannot be written (no such folder, no permission, no space,
// a link, another writer, its bound) changes no result: it stops with one log
// line and stays stopped for the rest of the process, unless TAGWELL_CAPTURE
// comes to name another file. closeport closes the file; a later open in the
// same process goes on appending to the same section when the file is still
// as it was left (the same file, of the same size), and writes it afresh
// otherwise.
#pragma once

#include <cstdint>

namespace tagwell::capture {

// The line is open and configured with this rate code (its CBAUD bits):
// starts a capture when TAGWELL_CAPTURE asks for one and none runs, and
// describes the line anew when the tty or the rate changed.
void line_configured(const char *tty, int rate_code);

// A chunk moved by one write or one read (count > 0).
void outbound(const unsigned char *bytes, int count);
void inbound(const unsigned char *bytes, int count);

// The end of a link function: writes out what is buffered, unless a Java
// call is running, whose end writes it.
void link_call_ended();

// closeport: writes out what is buffered and closes the file.
void stop();

// A Java call holds the call lock from java_call_began to java_call_ended.
void java_call_began();
void java_call_ended();

// Writes out the buffer at the end of a link function, on every path.
class FlushAtEnd {
public:
    FlushAtEnd() = default;
    ~FlushAtEnd() { link_call_ended(); }
    FlushAtEnd(const FlushAtEnd &) = delete;
    FlushAtEnd &operator=(const FlushAtEnd &) = delete;
};

// The line rate in bit/s of a rate code, 0 for one that names no rate.
std::uint64_t line_speed(int rate_code);

} // namespace tagwell::capture
