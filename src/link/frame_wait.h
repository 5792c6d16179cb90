// The one frame-driven wait for a module's answer, shared by both families
// over their FrameTraits, and the splitting rule it reads the line by.
#pragma once

#include "common/frame_traits.h"

namespace tagwell {

// The first piece that the bytes at the front of what the line brought
// split into. A candidate is a header byte at any position. It is a frame
// when its head announces a length the family allows (at most its longest
// frame), all of it has come and it verifies; a candidate that fails, or
// that the line's end leaves incomplete, gives its bytes back, and the scan
// goes on from the byte after its header. A candidate whose length has not
// all come is waited for, and whatever follows it is undecided, except the
// answer to a request: a later candidate that is whole, verifies and
// answers it, in a form the method takes or as the module's error answer.
struct Piece {
    enum Kind {
        undecided, // nothing can be told yet: wanted bytes in all would tell
        stray,     // length bytes at the front start no frame
        frame,     // length bytes at the front are a whole frame
        answer,    // the answer to the request, length bytes at at
    };
    Kind kind;
    int length;
    int at;
    int wanted;
};

// What the request's answer is among count bytes (bytes before at are not
// settled by it); request null: none is looked for. ended: no more bytes
// will come, so nothing is left undecided. bad_answer, when not null, is set
// when a whole candidate that answers the request failed to verify. The
// first answers_from bytes came before the request: a candidate that starts
// among them is never its answer, though it may be a frame.
Piece first_piece(const FrameTraits &family, const unsigned char *bytes, int count, bool ended, const Request *request,
                  bool *bad_answer = nullptr, int answers_from = 0);

// Reads the line until the request's answer has come whole and verified, or
// until bound_ms have passed since the call: an absolute deadline, after
// which at most the family's longest frame more is read. Everything the
// line brought before the answer goes to the held frames in arrival order,
// split by the rule above (before an answer found inside an undecided
// candidate, as though the line had ended there); bytes read past the answer
// are held too, the undecided rest unsplit, for the next wait or Read.
//
// The answer is copied into reply from offset 0 and every byte after it up
// to capacity is set to 0; returns its length. Returns 0, with all capacity
// bytes of reply set to 0, when no answer came by the deadline, the line
// failed or hung up, or the port is closed (then at once, reading nothing).
// The call's outcome record says which (link/outcome.h).
int wait_answer(const FrameTraits &family, const Request &request, unsigned char *reply, int capacity, long bound_ms);

// The next frame the line brought that no call took, for a reader of
// notifications: the front entry of the held frames (one whole frame, or a
// run of bytes that starts none) when there is one; otherwise what the line
// brings within bound_ms, split as the wait splits it, the first piece
// handed over and the rest held. With no request to look for, an incomplete
// candidate is waited for only while the line brings bytes and nothing
// behind it ends what came as a whole frame: once such a frame is in (seen
// within a tag notification's line time of its last byte, as the wait sleeps
// for the line time of the bytes announced), or the line has been quiet
// longer than a module pauses inside a frame (a few tens of ms, over as many
// calls as it takes), what came splits as though the line ended.
// Returns its length; 0 when nothing whole came in time or the entry does
// not fit in size; -1 when the line failed or is closed.
int next_held(const FrameTraits &family, unsigned char *into, int size, long bound_ms);

// How a reader that hands the line's bytes over as they came (a class's
// Read) paces its reads, from the bytes it has so far: more, the bytes the
// candidate they end in still wants (0 when they end where a frame ends, or
// in a whole frame behind a stray header, which goes at once); sleep, how
// many bytes' line time it may sleep before it reads them: to their end, up
// to a tag notification's at a time, and never past where a frame begun
// inside could end.
struct Pace {
    int more;
    int sleep;
};
Pace pace_of(const FrameTraits &family, const unsigned char *bytes, int count);

// A reader of frames (next_held, a class's Read) took a whole frame of length
// bytes that ended all the line had brought, its last byte read at read_ns
// (monotonic). Until something is written, the line may be streaming: the
// next frame starts as this one ends.
void took_frame_ending_the_line(int length, long long read_ns);

// Before a reader of frames looks at a line it has nothing pending from:
// when the frame it last took ended what the line had brought, nothing was
// written since and nothing is queued yet, sleeps until a frame as long as
// that one (a tag notification's at most) can have come behind it, but not
// past deadline; then the reader reads it in one go. So a stream of
// notifications costs a wake a frame, and a frame shorter than the one
// before comes at most a notification's line time late. Returns the length
// of the frame it slept for, 0 when it did not sleep.
int follow_stream(long long deadline);

// Forgets the frame the readers of frames took last: the line it came on
// was closed.
void forget_stream();

// The length of the whole frame count bytes end in, split as though the line
// ended after them; 0 when they end in none.
int frame_ending(const FrameTraits &family, const unsigned char *bytes, int count);

// The line time of one byte at the tty's rate (10 bit times), 0 when the rate
// is not known.
long long line_byte_ns();

// Sleeps until the monotonic time until, as the waits sleep for the bytes a
// frame still wants: a long sleep is a poll for no input, which a hang-up or
// a failing line ends at once.
void sleep_until(long long until);

} // namespace tagwell
