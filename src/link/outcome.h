// The record of what the last call came to (include/tagwell/outcome.h). The
// layers that know write it: a Java call's lock clears it, the open says why
// it refused, the wait says what the line brought, the reply shape whether
// the answer had the method's form, the firmware load how far it got.
#pragma once

#include <tagwell/outcome.h>

namespace tagwell::outcome {

// A call begins: the record reads "nothing happened yet".
void begin();

// Sets the whole record's kind, clearing its other fields but the command
// and the bytes received.
void set(int kind);
void set_command(int command);
void set_error(int kind, int error_number);
void set_error_frame(int code);
void set_load(int stage);
void add_received(int count);

// Bytes the call's wait received, in the order they came: followed as frames
// of either family, so that the record can tell a module of the other family.
void saw(const unsigned char *bytes, int count);
// The first byte the call's wait received, or -1 when none came.
int first_byte();
// The header (0xA0 or 0xBB) of the family whose whole frames, back to back,
// were all the wait received; -1 when they were not (or nothing came).
int frames_of();

// The kind an open refused with errno error records: NO_SUCH_TTY (no such
// entry, or nothing behind it), PERMISSION_DENIED, or OPEN_FAILED.
int open_refusal(int error);

// Puts back a record taken with current(), for a call that must leave the
// record as the call before it left it.
void restore(const tagwell_outcome &saved);

// The record as it stands.
const tagwell_outcome &current();

} // namespace tagwell::outcome
