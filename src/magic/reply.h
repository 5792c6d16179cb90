// Collecting a Magic reply whose whole length the caller knows in advance.
#pragma once

namespace tagwell::magic {

// Waits for reply_length bytes into Magicbuf from offset 0, in at most 20
// reads, never asking for more than is still missing, so that whatever
// follows the reply stays in the tty. Returns how many arrived; 0, without
// reading, for a length over 50 or below 3. Judging them is the verdict's.
int wait_reply(int reply_length);

// wait_reply, then the verdict: true only when the reply is complete and its
// checksum at reply_length - 2 verifies. Header, frame type, code and end
// mark are the caller's business.
bool collect_reply(int reply_length);

} // namespace tagwell::magic
