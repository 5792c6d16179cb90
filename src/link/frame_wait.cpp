#include "link/frame_wait.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

#include <tagwell/link.h>
#include <tagwell/outcome.h>

#include "link/capture.h"
#include "link/clock.h"
#include "link/held_frames.h"
#include "link/outcome.h"

namespace tagwell {

Piece first_piece(const FrameTraits &family, const unsigned char *bytes, int count, bool ended, const Request *request,
                  bool *bad_answer) {
    int undecided_at = -1; // the earliest candidate still waiting for bytes
    int wanted = 0;
    for (int at = 0; at < count; ++at) {
        if (bytes[at] != family.header) continue;
        const unsigned char *candidate = bytes + at;
        const int left = count - at;
        int length = 0;
        if (left >= family.head) {
            length = family.frame_length(candidate);
            // A length no frame of the family has: the header byte is a stray.
            if (length < family.head || length > family.longest) continue;
        }
        if (length == 0 || left < length) {
            if (!ended && undecided_at < 0) {
                undecided_at = at;
                wanted = at + (length == 0 ? family.head : length);
            }
            continue;
        }
        const bool answers = request != nullptr && family.answers(candidate, length, request->command);
        if (!family.verifies(candidate, length)) {
            if (answers && bad_answer != nullptr) *bad_answer = true;
            continue;
        }
        // Inside a candidate still incomplete only an answer of the form the
        // method takes is taken: there the frame could be a false one.
        if (answers &&
            (undecided_at < 0 || request->takes(length) || family.error_code(candidate, length, *request) >= 0))
            return {Piece::answer, length, at, 0};
        if (undecided_at < 0) return at > 0 ? Piece{Piece::stray, at, 0, 0} : Piece{Piece::frame, length, 0, 0};
    }
    if (undecided_at > 0) return {Piece::stray, undecided_at, 0, 0};
    if (undecided_at == 0) return {Piece::undecided, 0, 0, wanted};
    if (count > 0) return {Piece::stray, count, 0, 0};
    return {Piece::undecided, 0, 0, family.head};
}

namespace {

// What a wait has read and not yet settled, from the front. An undecided
// candidate starts at its front and is at most the longest frame of either
// family; room for twice that.
constexpr int kRoom = 1024;
static_assert(kRoom >= held::kLongestEntry, "an unsplit rest comes back whole");
unsigned char pending[kRoom];
int have = 0;

// A read without input waits at most the line's idle time (VTIME, 100 ms).
constexpr long long kIdleNs = 100LL * 1000 * 1000;

// A line quiet this long has ended what it brought: longer than a module or
// an adapter pauses inside a frame (a USB adapter's 16 ms latency), shorter
// than the pause that ends a round of notifications. A reader of frames
// without a request gives an incomplete candidate's bytes back after it.
constexpr long long kQuietNs = 40LL * 1000 * 1000;
// When a read last brought bytes.
long long last_bytes_ns = 0;

bool hung_up() {
    pollfd line{g_port, POLLIN, 0};
    return poll(&line, 1, 0) == 1 && (line.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// What a read brought, as the line's capture records it.
int taken(const unsigned char *into, ssize_t got) {
    last_bytes_ns = monotonic_ns();
    capture::inbound(into, static_cast<int>(got));
    return static_cast<int>(got);
}

// A hang-up has no errno of its own: it reads as an I/O error.
int failed(int &error, int error_number) {
    error = error_number;
    return -1;
}

// Reads up to count bytes, waiting no later than deadline for the first.
// Returns the count, 0 when the deadline passed with nothing, -1 when the
// line failed or hung up (error says why). A signal never ends the wait
// early, and a failed read adds nothing. Past the deadline the line is
// looked at once more without waiting, so that a thread that runs late
// still takes what came.
int read_some(unsigned char *into, int count, long long deadline, int &error) {
    for (;;) {
        const long long left = deadline - monotonic_ns();
        if (left >= kIdleNs) {
            // The read's own idle time ends before the deadline: no poll needed.
            const ssize_t got = read(g_port, into, static_cast<size_t>(count));
            if (got > 0) return taken(into, got);
            if (got == 0) {
                if (hung_up()) return failed(error, EIO);
                continue;
            }
            if (errno == EINTR) continue;
            if (errno != EAGAIN) return failed(error, errno);
        }
        const long long wait_ms = left > 0 ? (left + 999999) / 1000000 : 0;
        pollfd line{g_port, POLLIN, 0};
        const int ready = poll(&line, 1, static_cast<int>(wait_ms));
        if (ready < 0) {
            if (errno != EINTR) return failed(error, errno);
            if (left <= 0) return 0;
            continue;
        }
        if (ready == 0) {
            if (left <= 0) return 0;
            continue;
        }
        const ssize_t got = read(g_port, into, static_cast<size_t>(count));
        if (got > 0) return taken(into, got);
        if (got == 0) return failed(error, EIO); // ready, yet nothing to read: hung up
        if (errno != EINTR && errno != EAGAIN) return failed(error, errno);
        if (left <= 0) return 0;
    }
}

void drop_front(int count) {
    for (int i = count; i < have; ++i) pending[i - count] = pending[i];
    have -= count;
}

void hold_front(int count) {
    held::hold(pending, count);
    drop_front(count);
}

// Holds the first count bytes of pending split as though the line ended
// after them, and drops them.
void hold_as_ended(const FrameTraits &family, int count) {
    while (count > 0) {
        const Piece piece = first_piece(family, pending, count, true, nullptr);
        hold_front(piece.length);
        count -= piece.length;
    }
}

// Holds what is decided of pending and keeps the undecided rest unsplit,
// for the next reader of the held frames or the line.
void keep_the_rest(const FrameTraits &family) {
    for (;;) {
        const Piece piece = first_piece(family, pending, have, false, nullptr);
        if (piece.kind != Piece::stray && piece.kind != Piece::frame) break;
        hold_front(piece.length);
    }
    held::keep_unsplit(pending, have);
    have = 0;
}

// Whether the undecided candidate at the front can come whole in pending: a
// family whose longest frame exceeds the room would otherwise never settle.
bool fits(const Piece &piece) { return piece.wanted <= kRoom && piece.wanted > have; }

// Reads more of the line into pending: up to wanted bytes in all, and past
// the deadline no more than the family's longest frame in all (late counts
// them). Returns as read_some; 0 also once that budget is spent.
int read_more(const FrameTraits &family, int wanted, long long deadline, int &late, int &error) {
    int count = wanted - have;
    if (monotonic_ns() >= deadline) {
        if (late >= family.longest) return 0;
        if (count > family.longest - late) count = family.longest - late;
    }
    const int got = read_some(pending + have, count, deadline, error);
    if (got > 0) {
        if (monotonic_ns() >= deadline) late += got;
        have += got;
    }
    return got;
}

void zero(unsigned char *bytes, int from, int to) {
    for (int i = from; i < to; ++i) bytes[i] = 0;
}

} // namespace

int wait_answer(const FrameTraits &family, const Request &request, unsigned char *reply, int capacity, long bound_ms) {
    capture::FlushAtEnd capture;
    outcome::set_command(request.command);
    if (reply == nullptr || capacity <= 0) return 0;
    zero(reply, 0, capacity);
    if (g_port < 0) {
        outcome::set(TAGWELL_OUTCOME_NOT_OPEN);
        return 0;
    }
    const long long deadline = monotonic_ns() + bound_ms * 1000000LL;
    // What an earlier call read past its answer came before this request:
    // it cannot answer it.
    have = held::take_unsplit(pending, kRoom);
    hold_as_ended(family, have);
    int received = 0;
    int late = 0;
    bool bad_answer = false;
    for (;;) {
        const Piece piece = first_piece(family, pending, have, false, &request, &bad_answer);
        if (piece.kind == Piece::stray || piece.kind == Piece::frame) {
            hold_front(piece.length);
            continue;
        }
        if (piece.kind == Piece::answer) {
            hold_as_ended(family, piece.at);
            if (piece.length > capacity) {
                // No room for it: a frame like any other.
                hold_front(piece.length);
                continue;
            }
            for (int i = 0; i < piece.length; ++i) reply[i] = pending[i];
            drop_front(piece.length);
            keep_the_rest(family);
            outcome::add_received(received);
            outcome::set(TAGWELL_OUTCOME_ANSWERED);
            return piece.length;
        }
        if (!fits(piece)) {
            hold_front(1);
            continue;
        }
        int error = 0;
        const int before = have;
        const int got = read_more(family, piece.wanted, deadline, late, error);
        if (got > 0) {
            received += have - before;
            continue;
        }
        hold_as_ended(family, have);
        outcome::add_received(received);
        if (got < 0)
            outcome::set_error(TAGWELL_OUTCOME_LINE_FAILED, error);
        else if (received == 0)
            outcome::set(TAGWELL_OUTCOME_NO_ANSWER);
        else
            outcome::set(bad_answer ? TAGWELL_OUTCOME_BAD_CHECKSUM : TAGWELL_OUTCOME_OTHER_FRAMES);
        return 0;
    }
}

int next_held(const FrameTraits &family, unsigned char *into, int size, long bound_ms) {
    capture::FlushAtEnd capture;
    if (g_port < 0) return -1;
    if (held::entries() > 0) return held::take_entry(into, size);
    if (into == nullptr || size <= 0) return 0;
    const long long deadline = monotonic_ns() + bound_ms * 1000000LL;
    have = held::take_unsplit(pending, kRoom);
    int late = 0;
    for (;;) {
        const Piece piece = first_piece(family, pending, have, false, nullptr);
        if (piece.kind == Piece::stray || piece.kind == Piece::frame) {
            if (piece.length > size) {
                hold_front(piece.length);
                keep_the_rest(family);
                return 0;
            }
            for (int i = 0; i < piece.length; ++i) into[i] = pending[i];
            drop_front(piece.length);
            keep_the_rest(family);
            return piece.length;
        }
        if (!fits(piece)) {
            hold_front(1);
            continue;
        }
        int error = 0;
        const int got = read_more(family, piece.wanted, deadline, late, error);
        if (got > 0) continue;
        if (got < 0) {
            hold_as_ended(family, have);
            return -1;
        }
        if (have > 0 && monotonic_ns() - last_bytes_ns >= kQuietNs) {
            // The line has fallen quiet: what came splits as though it ended.
            const Piece first = first_piece(family, pending, have, true, nullptr);
            const int length = first.length <= size ? first.length : 0;
            for (int i = 0; i < length; ++i) into[i] = pending[i];
            if (length == 0)
                hold_front(first.length);
            else
                drop_front(length);
            hold_as_ended(family, have);
            return length;
        }
        // Nothing whole in time: what came may still become a frame.
        keep_the_rest(family);
        return 0;
    }
}

} // namespace tagwell
