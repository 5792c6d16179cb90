// The natives of tagwell.uhf's own line (the package-private class
// tagwell.uhf.NativeLine): the outcome record of the last call, and the
// frames the waits held, handed over whole, so that the typed API neither
// sends a command to learn why a call failed nor splits Read's bytes again.
#include <jni.h>

#ifdef TAGWELL_JNI_HEADERS
// Generated from the Java class: a definition below whose signature differs
// from its Java declaration conflicts with it and does not compile.
#include "tagwell_uhf_NativeLine.h"
#endif

#include <tagwell/link.h>

#include "link/call_lock.h"
#include "link/frame_wait.h"
#include "link/held_frames.h"
#include "link/outcome.h"
#include "magic/verdict.h"
#include "reader/verdict.h"

namespace {

// The longest a call for the next frame waits: about the line time of one
// notification at 115200 baud, so the call lock is never held long.
constexpr jint kLongestWaitMs = 10;

} // namespace

extern "C" {

// Copies kind, command, code, error, stage, the bytes received, the first
// of them (-1 for none) and the header of the family whose whole frames they
// all were (-1 for none), as many as into has room for, and returns the
// kind. Reading leaves the record as
// it stands.
TAGWELL_API jint Java_tagwell_uhf_NativeLine_lastOutcome(JNIEnv *env, jclass, jintArray into) {
    tagwell::CallLock lock(tagwell::CallLock::KeepOutcome{});
    const tagwell_outcome &record = tagwell::outcome::current();
    if (into != nullptr) {
        const jint fields[] = {record.kind,
                               record.command,
                               record.code,
                               record.error,
                               record.stage,
                               record.received,
                               tagwell::outcome::first_byte(),
                               tagwell::outcome::frames_of()};
        jsize count = env->GetArrayLength(into);
        const jsize all = static_cast<jsize>(sizeof fields / sizeof fields[0]);
        if (count > all) count = all;
        env->SetIntArrayRegion(into, 0, count, fields);
    }
    return record.kind;
}

// The next held frame of the family (magic: Magic frames, else reader
// frames) into into from index 0, waiting at most wait_ms (bounded by
// kLongestWaitMs) for the line to bring one. Returns its length; 0 when none
// came in time or it does not fit; -1 when the line failed; -2 when it is
// closed (by this class's Close or the other's). The outcome record of the
// call before it stays as it was.
TAGWELL_API jint Java_tagwell_uhf_NativeLine_nextFrame(JNIEnv *env, jclass, jboolean magic, jbyteArray into,
                                                       jint wait_ms) {
    tagwell::CallLock lock(tagwell::CallLock::KeepOutcome{});
    const tagwell_outcome before = tagwell::outcome::current();
    if (g_port < 0) return -2;
    if (into == nullptr) return 0;
    unsigned char frame[tagwell::held::kLongestEntry];
    jsize room = env->GetArrayLength(into);
    if (room > tagwell::held::kLongestEntry) room = tagwell::held::kLongestEntry;
    const long wait = wait_ms < 0 ? 0 : (wait_ms > kLongestWaitMs ? kLongestWaitMs : wait_ms);
    const tagwell::FrameTraits &family = magic ? tagwell::magic::kFrames : tagwell::reader::kFrames;
    const int got = tagwell::next_held(family, frame, room, wait);
    tagwell::outcome::restore(before);
    if (got > 0) env->SetByteArrayRegion(into, 0, got, reinterpret_cast<const jbyte *>(frame));
    return got;
}

} // extern "C"
