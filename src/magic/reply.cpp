#include "magic/reply.h"

#include <tagwell/link.h>
#include <tagwell/magic.h>

#include "magic/constants.h"
#include "magic/verdict.h"

namespace tagwell::magic {

namespace {
// Each read gives up after about 100 ms, so a silent module costs about 2 s.
constexpr int kMaxReads = 20;
} // namespace

int wait_reply(int reply_length) {
    if (reply_length < kShortestReply || reply_length > kBufferSize) return 0;
    int received = 0;
    for (int reads = 0; reads < kMaxReads && received < reply_length; ++reads) {
        const int got = readportserial(Magicbuf + received, reply_length - received);
        // A read error brings nothing and must not move the fill position back.
        if (got > 0) received += got;
    }
    return received;
}

bool collect_reply(int reply_length) {
    return judge_reply(Magicbuf, wait_reply(reply_length), reply_length) == Verdict::ok;
}

} // namespace tagwell::magic
