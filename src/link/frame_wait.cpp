#include "link/frame_wait.h"

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <tagwell/link.h>
#include <tagwell/outcome.h>

#include "link/capture.h"
#include "link/clock.h"
#include "link/held_frames.h"
#include "link/outcome.h"
#include "link/serial.h"

namespace tagwell {

Piece first_piece(const FrameTraits &family, const unsigned char *bytes, int count, bool ended, const Request *request,
                  bool *bad_answer, int answers_from) {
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
        const bool answers = request != nullptr && at >= answers_from &&
                             family.answers(candidate, length, request->command);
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

long long line_byte_ns() {
    termios settings{};
    if (tcgetattr(g_port, &settings) != 0) return 0;
    const std::uint64_t speed = capture::line_speed(static_cast<int>(settings.c_cflag & CBAUD));
    return speed == 0 ? 0 : static_cast<long long>(10ULL * 1000000000ULL / speed);
}

namespace {

// A sleep this short is slept plainly, in one wake (a tag notification's
// line time at 115200 baud and more): a hang-up or a failing line within it
// is seen by the read that follows, this much later at most.
constexpr long long kPlainSleepNs = 5LL * 1000 * 1000;

} // namespace

void sleep_until(long long until) {
    const long long now = monotonic_ns();
    if (until <= now) return;
    const int whole_ms = static_cast<int>((until - now) / 1000000);
    if (whole_ms > 0 && until - now > kPlainSleepNs) {
        pollfd line{g_port, 0, 0};
        // A fault or a signal: the read that follows sees it.
        if (poll(&line, 1, whole_ms) != 0) return;
    }
    const timespec when{static_cast<time_t>(until / 1000000000), static_cast<long>(until % 1000000000)};
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &when, nullptr);
}

namespace {

// What a wait has read and not yet settled, from the front. An undecided
// candidate starts at its front and is at most the longest frame of either
// family; room for twice that.
constexpr int kRoom = 1024;
static_assert(kRoom >= held::kLongestEntry, "an unsplit rest comes back whole");
unsigned char pending[kRoom];
int have = 0;
// How many bytes at the front of pending came before the request the wait
// looks for the answer to: they split into frames as any bytes do, and a
// frame begun among them ends among those that follow, but none of them
// starts the answer.
int before_request = 0;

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
// early, and a failed read adds nothing. The line is looked at before it is
// read, so that no read is made that finds nothing; past the deadline it is
// looked at once more without waiting, so that a thread that runs late still
// takes what came.
int read_some(unsigned char *into, int count, long long deadline, int &error) {
    for (;;) {
        const long long left = deadline - monotonic_ns();
        const long long wait_ms = left > 0 ? (left + 999999) / 1000000 : 0;
        pollfd line{g_port, POLLIN, 0};
        const int ready = poll(&line, 1, static_cast<int>(wait_ms));
        if (ready < 0) {
            if (errno != EINTR) return failed(error, errno);
            if (left <= 0) return 0;
            continue;
        }
        if (ready == 0) {
            if (left <= 0) {
                // A wait that met silence to its end: the read settings are
                // the library's again should another opener have changed them.
                link::restore_read_timing();
                return 0;
            }
            continue;
        }
        const ssize_t got = read(g_port, into, static_cast<size_t>(count));
        if (got > 0) return taken(into, got);
        // Ready, yet nothing to read: a hung-up tty, or one whose reads wait
        // their own idle time (VTIME) and met silence, or whose VMIN/VTIME
        // another opener changed (set back here).
        if (got == 0) {
            if (hung_up()) return failed(error, EIO);
            link::restore_read_timing();
        }
        if (got < 0 && errno != EINTR && errno != EAGAIN) return failed(error, errno);
        if (left <= 0) return 0;
    }
}

// The line time of one byte, looked up once a call, when first needed.
long long per_byte_ns = -1;
long long byte_ns() {
    if (per_byte_ns < 0) per_byte_ns = line_byte_ns();
    return per_byte_ns;
}

// Whether the last read took all the line had queued (it brought fewer bytes
// than it asked for): what more is wanted has not come yet.
bool drained = false;

// Before the rest of a frame whose head is in is read, once a read has taken
// all there was: those bytes cannot come faster than the line's rate, so the
// wait sleeps for their line time and then reads them in one go.
// to_the_end: for all missing bytes; else for all but the last, so that the
// poll that follows wakes the moment it comes, where a sleep to its end would
// overrun it by the timer's slack.
void sleep_for_the_rest(int missing, bool to_the_end, long long deadline) {
    if (!drained || missing <= 1) return;
    const long long per_byte = byte_ns();
    if (per_byte <= 0) return;
    long long until = monotonic_ns() + (to_the_end ? missing : missing - 1) * per_byte;
    sleep_until(until < deadline ? until : deadline);
}

void drop_front(int count) {
    for (int i = count; i < have; ++i) pending[i - count] = pending[i];
    have -= count;
    before_request = before_request > count ? before_request - count : 0;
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

// Whether count bytes, split as though the line ended after them, end in a
// whole frame.
bool ends_in_a_frame(const FrameTraits &family, const unsigned char *bytes, int count) {
    return frame_ending(family, bytes, count) > 0;
}

// A reader of frames without a request may hand over a frame behind a stray
// header up to this many bytes' line time after its last byte (a tag
// notification's: 24 bytes for a Magic frame with a 96-bit EPC), so that a
// stream of notifications costs a wake or two each, not one per shortest frame.
constexpr int kLateBytes = 24;

// The frame a reader of frames last took where it ended all the line had
// brought: when its last byte was read, its length, and the writes made by
// then. A stream's next frame, likely as long, starts as it ends.
struct StreamEnd {
    long long read_ns = 0;
    int length = 0;
    unsigned writes = 0;
};
StreamEnd stream_end;
// A stream's bytes reach the tty a little behind their line time, as the
// last frame's were read a little behind theirs: a reader that follows it
// wakes this many bytes' line time after a frame as long is due, so that
// the frame is in whole, one wake for it.
constexpr int kStreamSlackBytes = 2;

// How long a stream's next frame likely is: the last frame a reader of
// frames took where it ended what the line had brought, when nothing was
// written since (a tag notification's at most); else 0.
int stream_length() {
    if (stream_end.length <= 0 || stream_end.writes != link::writes()) return 0;
    return stream_end.length < kLateBytes ? stream_end.length : kLateBytes;
}

// What a reader of frames waits for of the candidate at the front of bytes,
// whose first count bytes are in and which wants wanted bytes in all (its
// head's, when its length is not known yet): in a stream, a frame as long as
// the stream's, so that the wait sleeps to its end at once rather than to its
// head first.
int reader_wants(const FrameTraits &family, int count, int wanted, int stream) {
    return count < family.head && stream > wanted ? stream : wanted;
}

// The fewest bytes more after which an answer, or a frame that ends what
// came, could be whole: the front candidate's rest, one inside it already
// begun, or one not yet begun, which is whole no sooner than a shortest
// frame (the family's overhead) from now; at most late bytes, when a frame
// may come that much late. A header that announces a long frame may be a
// stray with the frame that matters inside it.
int soonest_whole(const FrameTraits &family, const unsigned char *bytes, int count, int wanted, int late) {
    int soonest = wanted - count;
    if (soonest > late) soonest = late;
    for (int at = 1; at < count; ++at) {
        if (bytes[at] != family.header) continue;
        int end = at + family.head;
        if (count - at >= family.head) {
            const int length = family.frame_length(bytes + at);
            if (length < family.head || length > family.longest) continue;
            end = at + length;
        }
        if (end > count && end - count < soonest) soonest = end - count;
    }
    return soonest;
}

// Reads more of the line into pending: up to wanted bytes in all, or, ahead
// set, up to the family's longest frame (what comes after the frame is held
// in order); and past the deadline no more than the family's longest frame
// in all (late counts them). A frame whose head is in is read whole once the
// line can have brought it. Returns as read_some; 0 also once that budget is
// spent.
int read_more(const FrameTraits &family, int wanted, bool ahead, long long deadline, int &late, int &error) {
    if (!ahead) wanted = reader_wants(family, have, wanted, stream_length());
    int count = (ahead && wanted < family.longest ? family.longest : wanted) - have;
    if (count > kRoom - have) count = kRoom - have;
    if (monotonic_ns() >= deadline) {
        if (late >= family.longest) return 0;
        if (count > family.longest - late) count = family.longest - late;
    } else if (have > 0) {
        // An answer is taken the moment its last byte is in; a frame for a
        // reader of frames may come up to kLateBytes late.
        if (ahead)
            sleep_for_the_rest(soonest_whole(family, pending, have, wanted, family.overhead), false, deadline);
        else
            sleep_for_the_rest(soonest_whole(family, pending, have, wanted, kLateBytes), true, deadline);
    }
    const int got = read_some(pending + have, count, deadline, error);
    // A read that asked for no more than its frame needs and got it all may
    // have left more queued; it sleeps at most a shortest frame's line time.
    drained = got >= 0 && (got < count || !ahead);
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

void took_frame_ending_the_line(int length, long long read_ns) {
    stream_end = StreamEnd{read_ns, length, link::writes()};
}

void forget_stream() { stream_end = StreamEnd{}; }

int follow_stream(long long deadline) {
    const int length = stream_length();
    if (length == 0) return 0;
    // Looked up afresh: a class's Read comes here outside any wait's call.
    per_byte_ns = line_byte_ns();
    const long long per_byte = per_byte_ns;
    if (per_byte <= 0) return 0;
    const long long until = stream_end.read_ns + (length + kStreamSlackBytes) * per_byte;
    if (until <= monotonic_ns()) return 0;
    // Bytes queued already (or a fault) are read at once.
    pollfd line{g_port, POLLIN, 0};
    if (poll(&line, 1, 0) != 0) return 0;
    sleep_until(until < deadline ? until : deadline);
    return length;
}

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
    per_byte_ns = -1;
    drained = false;
    // What an earlier call read past its answer, or what the line brought
    // before the request went out, came before this request: it cannot
    // answer it, but a frame begun there may end in what follows.
    have = held::take_unsplit(pending, kRoom);
    before_request = have;
    int received = 0;
    int late = 0;
    bool bad_answer = false;
    for (;;) {
        const Piece piece = first_piece(family, pending, have, false, &request, &bad_answer, before_request);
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
        const int got = read_more(family, piece.wanted, true, deadline, late, error);
        if (got > 0) {
            received += have - before;
            outcome::saw(pending + before, have - before);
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

namespace {

// Splits what came as though the line ended: the first piece into into
// (held instead when it does not fit, returning 0), the rest held.
int hand_over_as_ended(const FrameTraits &family, unsigned char *into, int size) {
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

} // namespace

int next_held(const FrameTraits &family, unsigned char *into, int size, long bound_ms) {
    capture::FlushAtEnd capture;
    if (g_port < 0) return -1;
    if (held::entries() > 0) return held::take_entry(into, size);
    if (into == nullptr || size <= 0) return 0;
    const long long deadline = monotonic_ns() + bound_ms * 1000000LL;
    per_byte_ns = -1;
    drained = false;
    have = held::take_unsplit(pending, kRoom);
    before_request = 0;
    if (have == 0) follow_stream(deadline);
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
            if (piece.kind == Piece::frame && have == 0) took_frame_ending_the_line(piece.length, last_bytes_ns);
            keep_the_rest(family);
            return piece.length;
        }
        if (!fits(piece)) {
            hold_front(1);
            continue;
        }
        // A whole frame that ends what came, behind a candidate still
        // incomplete, is taken as the line's own, as every splitter takes
        // it, rather than waited behind until the line falls quiet.
        if (have > 0 && ends_in_a_frame(family, pending, have)) return hand_over_as_ended(family, into, size);
        int error = 0;
        const int got = read_more(family, piece.wanted, false, deadline, late, error);
        if (got > 0) continue;
        if (got < 0) {
            hold_as_ended(family, have);
            return -1;
        }
        // The line has fallen quiet: what came splits as though it ended.
        if (have > 0 && monotonic_ns() - last_bytes_ns >= kQuietNs) return hand_over_as_ended(family, into, size);
        // Nothing whole in time: what came may still become a frame.
        keep_the_rest(family);
        return 0;
    }
}

int frame_ending(const FrameTraits &family, const unsigned char *bytes, int count) {
    int last = 0;
    for (int at = 0; at < count;) {
        const Piece piece = first_piece(family, bytes + at, count - at, true, nullptr);
        last = piece.kind == Piece::frame ? piece.length : 0;
        at += piece.length;
    }
    return last;
}

Pace pace_of(const FrameTraits &family, const unsigned char *bytes, int count) {
    const int stream = stream_length();
    for (int at = 0; at < count;) {
        const Piece piece = first_piece(family, bytes + at, count - at, false, nullptr);
        if (piece.kind != Piece::undecided) {
            at += piece.length;
            continue;
        }
        const int rest = count - at;
        if (ends_in_a_frame(family, bytes + at, rest)) return {0, 0};
        const int wanted = reader_wants(family, rest, piece.wanted, stream);
        return {wanted - rest, soonest_whole(family, bytes + at, rest, wanted, kLateBytes)};
    }
    return {0, 0};
}

} // namespace tagwell
