// Collecting a Magic reply whose whole length the caller knows in advance.
#pragma once

namespace tagwell::magic {

// Collects exactly reply_length bytes into Magicbuf from offset 0, in at most
// 20 reads, then verifies the checksum at reply_length - 2. Only the checksum
// is checked: header, frame type, code and end mark are the caller's business.
// Whatever follows the reply stays in the tty. Returns true only when the
// reply is complete and verified; a length over 50 or below 3 is refused
// without reading.
bool collect_reply(int reply_length);

} // namespace tagwell::magic
