// A program for tagwell-sim to run that reads a Magic continuous inventory
// and says what became of the notifications it read from the line.
//   slow_reader_probe slow MS EACH_MS  as an app's listener too slow for the
//       stream: it takes one held frame every EACH_MS milliseconds, as Read
//       would hand them over, while a getter's wait, again as soon as the
//       last has its answer, reads the line up to it and holds the
//       notifications before it
//   slow_reader_probe quick MS  takes the frames as a session's reader
//       does, at once (next_held), and asks nothing else
// After MS milliseconds (the slow reader: and once its library's ring has
// dropped an entry, however slowly a busy machine runs the module, within
// ten times MS) it stops the stream and ends without reading what came
// since. It prints "slow reader: T taken, D dropped, H held": the
// notifications handed over, the entries the library's full ring gave up,
// and those still held at the end, all of them bytes the program read.
#include <tagwell/tagwell.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "link/frame_wait.h"
#include "link/held_frames.h"
#include "magic/codec.h"
#include "magic/senders.h"

namespace {

// BB 02: a notification.
bool notification(const unsigned char *frame, int length) { return length > 1 && frame[0] == 0xBB && frame[1] == 0x02; }

} // namespace

int main(int argc, char **argv) {
    const bool slow = argc >= 4 && std::strcmp(argv[1], "slow") == 0;
    if (!slow && !(argc >= 3 && std::strcmp(argv[1], "quick") == 0)) {
        std::fprintf(stderr, "usage: slow_reader_probe slow MS EACH_MS | quick MS\n");
        return 64;
    }
    using Clock = std::chrono::steady_clock;
    if (openportserial("/dev/ttyMSM0", TAGWELL_RATE_115200) != 0) return 1;
    MagicMultiInventory(0xFFFF);
    const auto start = Clock::now();
    const auto end = start + std::chrono::milliseconds(std::atoi(argv[2]));
    const auto latest = start + 10 * std::chrono::milliseconds(std::atoi(argv[2]));
    const auto each = slow ? static_cast<useconds_t>(std::atoi(argv[3])) * 1000 : 0;
    const tagwell::Request power{tagwell::magic::command::kGetTransmissionPower, tagwell::answer_of(9)};
    long taken = 0;
    unsigned char frame[tagwell::held::kLongestEntry];
    for (;;) {
        const auto now = Clock::now();
        if (now >= latest || (now >= end && (!slow || tagwell::held::dropped() > 0))) break;
        int got = 0;
        if (slow) {
            MagicGetTransmissionPower();
            tagwell::wait_answer(tagwell::magic::kFrames, power, Magicbuf, sizeof Magicbuf, 2000);
            got = tagwell::held::take_entry(frame, sizeof frame);
            usleep(each);
        } else {
            got = tagwell::next_held(tagwell::magic::kFrames, frame, sizeof frame, 10);
        }
        if (notification(frame, got)) ++taken;
    }
    const int held = tagwell::held::entries();
    MagicStopMultiInventory();
    closeport();
    std::printf("slow reader: %ld taken, %ld dropped, %d held\n", taken, tagwell::held::dropped(), held);
    return 0;
}
