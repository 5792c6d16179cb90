#include "magic/reply.h"

#include <tagwell/link.h>
#include <tagwell/magic.h>

#include "magic/frame.h"

namespace tagwell::magic {

namespace {
// Each read gives up after about 100 ms, so a silent module costs about 2 s.
constexpr int kMaxReads = 20;
// The shortest frame that has a summed byte between its header and its checksum.
constexpr int kShortestReply = 3;
} // namespace

bool collect_reply(int reply_length) {
    if (reply_length < kShortestReply || reply_length > kBufferSize) return false;
    int received = 0;
    for (int reads = 0; reads < kMaxReads && received < reply_length; ++reads) {
        // Never more than is still missing: what follows the reply is the next read's.
        const int got = readportserial(Magicbuf + received, reply_length - received);
        // A read error brings nothing and must not move the fill position back.
        if (got > 0) received += got;
    }
    return received == reply_length && MagicIsCheckSum(Magicbuf, reply_length - 2) == 1;
}

} // namespace tagwell::magic
