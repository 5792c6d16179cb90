#include "link/frame_wait.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

#include <tagwell/link.h>

#include "link/capture.h"
#include "link/clock.h"
#include "link/held_frames.h"

namespace tagwell {

namespace {

// The longest frame of either family, and the room a frame is read into.
constexpr int kFrameRoom = 1024;
unsigned char frame[kFrameRoom];

// A read without input waits at most the line's idle time (VTIME, 100 ms).
constexpr long long kIdleNs = 100LL * 1000 * 1000;

bool hung_up() {
    pollfd line{g_port, POLLIN, 0};
    return poll(&line, 1, 0) == 1 && (line.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// What a read brought, as the line's capture records it.
int taken(const unsigned char *into, ssize_t got) {
    capture::inbound(into, static_cast<int>(got));
    return static_cast<int>(got);
}

// Reads up to count bytes, waiting no later than deadline for the first.
// Returns the count, 0 when the deadline passed with nothing, -1 when the
// line failed or hung up. A signal never ends the wait early, and a failed
// read adds nothing. Past the deadline the line is looked at once more
// without waiting, so that a thread that runs late still takes what came.
int read_some(unsigned char *into, int count, long long deadline) {
    for (;;) {
        const long long left = deadline - monotonic_ns();
        if (left >= kIdleNs) {
            // The read's own idle time ends before the deadline: no poll needed.
            const ssize_t got = read(g_port, into, static_cast<size_t>(count));
            if (got > 0) return taken(into, got);
            if (got == 0) {
                if (hung_up()) return -1;
                continue;
            }
            if (errno == EINTR) continue;
            if (errno != EAGAIN) return -1;
        }
        const long long wait_ms = left > 0 ? (left + 999999) / 1000000 : 0;
        pollfd line{g_port, POLLIN, 0};
        const int ready = poll(&line, 1, static_cast<int>(wait_ms));
        if (ready < 0) {
            if (errno != EINTR) return -1;
            if (left <= 0) return 0;
            continue;
        }
        if (ready == 0) {
            if (left <= 0) return 0;
            continue;
        }
        const ssize_t got = read(g_port, into, static_cast<size_t>(count));
        if (got > 0) return taken(into, got);
        if (got == 0) return -1; // ready, yet nothing to read: hung up
        if (errno != EINTR && errno != EAGAIN) return -1;
        if (left <= 0) return 0;
    }
}

// Sets aside the first count bytes of frame (they start no frame) and moves
// the rest to the front.
void skip(int count, int &have) {
    held::hold(frame, count);
    for (int i = count; i < have; ++i) frame[i - count] = frame[i];
    have -= count;
}

// Reads the next whole frame into frame. Returns its length; 0 at the
// deadline, -1 when the line failed. What was read of an unfinished frame
// is held, so that Read still hands it over.
int next_frame(const FrameTraits &family, long long deadline) {
    const int longest = family.longest < kFrameRoom ? family.longest : kFrameRoom;
    int have = 0;
    int length = 0;
    for (;;) {
        // Bytes that cannot start a frame go, up to the next header byte.
        int start = 0;
        while (start < have && frame[start] != family.header) ++start;
        if (start > 0) skip(start, have);
        if (length == 0 && have >= family.head) {
            length = family.frame_length(frame);
            if (length < family.head || length > longest) {
                // A header byte whose length no frame can have: skip it alone.
                length = 0;
                skip(1, have);
                continue;
            }
        }
        const int wanted = length > 0 ? length : family.head;
        if (have >= wanted) return length;
        const int got = read_some(frame + have, wanted - have, deadline);
        if (got <= 0) {
            held::hold(frame, have);
            return got;
        }
        have += got;
    }
}

void zero(unsigned char *bytes, int from, int to) {
    for (int i = from; i < to; ++i) bytes[i] = 0;
}

} // namespace

int wait_answer(const FrameTraits &family, unsigned char command, unsigned char *reply, int capacity, long bound_ms) {
    capture::FlushAtEnd capture;
    if (reply == nullptr || capacity <= 0) return 0;
    zero(reply, 0, capacity);
    if (g_port < 0) return 0;
    const long long deadline = monotonic_ns() + bound_ms * 1000000LL;
    for (;;) {
        const int length = next_frame(family, deadline);
        if (length <= 0) return 0;
        if (length <= capacity && family.answers(frame, length, command)) {
            for (int i = 0; i < length; ++i) reply[i] = frame[i];
            return length;
        }
        held::hold(frame, length);
    }
}

int next_held(const FrameTraits &family, unsigned char *into, int size, long bound_ms) {
    // Placeholder until the wait splits what it reads on its own: only what
    // is already held is handed over.
    (void)family;
    (void)bound_ms;
    if (g_port < 0) return -1;
    return held::take_entry(into, size);
}

} // namespace tagwell
