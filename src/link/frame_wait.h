// The one frame-driven wait for a module's answer, shared by both families
// over their FrameTraits.
#pragma once

#include "common/frame_traits.h"

namespace tagwell {

// Reads the line frame by frame until the frame that answers command (as
// family.answers says) has come whole, or until bound_ms have passed since
// the call: an absolute deadline, whatever the line brings meanwhile. Each
// frame is read as its head announces it (header, then the length field,
// then exactly the rest), so nothing after the answer is read. Bytes that
// cannot start a frame, and every whole frame that answers something else,
// go to the held frames in arrival order.
//
// The answer is copied into reply from offset 0 and every byte after it up
// to capacity is set to 0; returns its length. Returns 0, with all capacity
// bytes of reply set to 0, when no answer came by the deadline, the line
// failed or hung up, or the port is closed (then at once, reading nothing).
int wait_answer(const FrameTraits &family, unsigned char command, unsigned char *reply, int capacity, long bound_ms);

// The next frame the line brought that no call took, for a reader of
// notifications: the front entry of the held frames (one whole frame, or a
// run of bytes that starts none) when there is one; otherwise what the line
// brings within bound_ms, split as the wait splits it, the first piece
// handed over and the rest held. Returns its length; 0 when nothing whole
// came in time or the entry does not fit in size; -1 when the line failed
// or is closed.
int next_held(const FrameTraits &family, unsigned char *into, int size, long bound_ms);

} // namespace tagwell
