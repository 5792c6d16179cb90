// The line's own operations that the library's other parts use beside the
// exported C functions of tagwell/link.h.
#pragma once

#include "common/frame_traits.h"

namespace tagwell::link {

// open(2) with O_CLOEXEC added, tried again when a signal interrupts it: the
// descriptor, or -1 with errno.
int open_retrying(const char *path, int flags);

// Sets the open line to the rate code rate (its CBAUD bits), keeping the
// descriptor and so its lock: no other process can take the tty meanwhile,
// as it could between a close and a reopen. What came at the old rate and
// was not read yet is dropped, as a reopen would; the caller has let its
// last bytes leave (a byte takes about 1 ms at 9600 baud). Returns 0, or -1
// when the line is closed or its settings cannot be read or written.
int change_rate(int rate_code);

// Which of the two Java classes opened the line: a session on one family
// must not have its line closed by the other class, whose Open found the
// line open already (and returned 1). A line opened from C, or by neither
// class, has no owner. Closing the tty (closeserial, so closeport too)
// forgets the owner.
// A read of the open line returned 0, and the line did not hang up. When
// another opener of the tty (one that takes no lock) set its VMIN/VTIME,
// where 0/0 makes an empty read return 0 at once rather than EAGAIN, they are
// set back to the library's (VMIN 0, VTIME 1) and the result is true, with
// errno EAGAIN: the caller waits in poll as for any empty read of its own
// line, never spinning. False when they were the library's: the read
// waited out VTIME itself (a descriptor that blocks).
bool restore_read_timing();

// A class's Read of the line, at the pace of the frames it brings: reads
// into bytes from index from (what came before in the same call, which it
// paces by as well) up to size bytes in all, and returns the count it read.
// Between reads, a frame of family whose head is in and whose rest has not
// come yet is slept for (its bytes' line time) and read in one go, so a
// stream costs a wake or two a frame, not one a byte. collect: as readbuf,
// until size bytes came or four reads in a row brought nothing (a failed
// read counts as one); otherwise, as readportserial, until the bytes end
// where a frame ends (or in a whole frame behind a stray header) or a read
// met the idle time's silence; -1 when the first read failed. Each frame
// comes within a tag notification's line time of its last byte.
int read_paced(const FrameTraits &family, unsigned char *bytes, int from, int size, bool collect);

// How many writes have taken bytes for the line so far (it wraps): equal
// counts mean nothing went out between them.
unsigned writes();

enum class Opener { none, reader_class, magic_class };
void opened_by(Opener opener);
Opener opener();

} // namespace tagwell::link
