// Whether the bytes a wait received are frames of one family back to back:
// what tells a module of the other family from a garbled line, without a
// command sent to find out. A pure function of the bytes and the family,
// fed in whatever pieces the line brings; the state holds the frame in
// progress, so that its checksum can be judged once it is whole.
//
//   FrameRun magic_run, reader_run;
//   follow(magic_run, magic::kFrames, bytes, count);
//   follow(reader_run, reader::kFrames, bytes, count);
//   if (only_frames_of(magic_run, magic::kFrames, reader_run)) ... the line speaks Magic frames ...
#pragma once

#include "common/frame_traits.h"

namespace tagwell {

struct FrameRun {
    // The longest frame of either family.
    static constexpr int kRoom = 512;
    unsigned char frame[kRoom];
    int have = 0;   // bytes of the frame in progress
    int whole = 0;  // whole frames that verified, back to back
    int before = 0; // bytes before the first frame's header: the rest of a frame the wait began inside
    bool broken = false;
};

// Drops count bytes from the front of the frame in progress.
inline void drop_front(FrameRun &run, int count) {
    for (int i = count; i < run.have; ++i) run.frame[i - count] = run.frame[i];
    run.have -= count;
}

// Judges what the frame in progress holds: whole frames are counted and
// dropped; before the first one, a byte that starts none or the header of a
// false candidate is the rest of a frame the bytes began inside, and the
// scan goes on from the byte after it; after it, either breaks the run.
inline void settle(FrameRun &run, const FrameTraits &family) {
    while (run.have > 0 && !run.broken) {
        int length = 0;
        if (run.frame[0] == family.header) {
            if (run.have < family.head) return;
            length = family.frame_length(run.frame);
            if (length >= family.head && length <= family.longest && length <= FrameRun::kRoom) {
                if (run.have < length) return;
                if (family.verifies(run.frame, length)) {
                    ++run.whole;
                    drop_front(run, length);
                    continue;
                }
            }
        }
        if (run.whole > 0) {
            run.broken = true;
            return;
        }
        ++run.before;
        drop_front(run, 1);
    }
}

// Follows count bytes, fed in whatever pieces the line brings.
inline void follow(FrameRun &run, const FrameTraits &family, const unsigned char *bytes, int count) {
    for (int i = 0; i < count && !run.broken; ++i) {
        run.frame[run.have++] = bytes[i];
        settle(run, family);
    }
}

// Whether the bytes followed were frames of the family: at least one whole,
// none broken, before it no more than one frame's rest, after the last whole
// one at most the start of the next; and, followed as the other family's
// frames (other), not one whole frame among them.
inline bool only_frames_of(const FrameRun &run, const FrameTraits &family, const FrameRun &other) {
    return !run.broken && run.whole > 0 && run.before < family.longest && other.whole == 0;
}

} // namespace tagwell
