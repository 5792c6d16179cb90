// Open, Close, Clean and Read of both Java classes.
#include <jni.h>

#include <android/log.h>

#include <tagwell/link.h>

#ifdef TAGWELL_JNI_HEADERS
// Generated from the Java classes: a definition below whose signature differs
// from its Java declaration conflicts with these and does not compile.
#include "android_hardware_uhf_magic_reader.h"
#include "android_hardware_uhf_reader.h"
#endif

#include "link/call_lock.h"
#include "link/held_frames.h"
#include "link/jni_support.h"
#include "link/log.h"
#include "link/serial.h"
#include "magic/codec.h"
#include "reader/codec.h"

namespace {

// What the replies' waits held comes first, whole frames where they fit;
// once that is all handed over, the line is read for the rest at the pace of
// the family's frames, collecting as readbuf or ending as readportserial.
jint read_into(JNIEnv *env, jbyteArray destination, jint offset, jint size, const tagwell::FrameTraits &family,
               bool collect) {
    tagwell::PinnedBytes array(env, destination);
    jint count = tagwell::readable_count(array.length(), offset, size);
    unsigned char *into = array.span(offset, count);
    if (count == 0 || into == nullptr) return 0;
    const int held = tagwell::held::take(into, count);
    if (held == count || !tagwell::held::empty()) return held;
    const int read = tagwell::link::read_paced(family, into, held, count, collect);
    if (read < 0) return held > 0 ? held : read;
    return held + read;
}

using tagwell::link::Opener;

// The class's Open: the line it opens (0) is the class's own.
jint opened(int result, Opener by) {
    if (result == 0) tagwell::link::opened_by(by);
    return result;
}

// The class's Close: a line the other class opened stays open (-1), with
// its power as it is: that class's session still runs on it.
jint close_of(Opener by) {
    const Opener owner = tagwell::link::opener();
    if (owner != Opener::none && owner != by) return -1;
    return closeport();
}

} // namespace

extern "C" {

TAGWELL_API jint Java_android_hardware_uhf_reader_Open(JNIEnv *env, jobject, jstring path) {
    tagwell::CallLock lock;
    tagwell::JavaChars chars(env, path);
    // openport records the refusal of a null path, as of any other.
    return opened(openport(chars.chars()), Opener::reader_class);
}

TAGWELL_API jint Java_android_hardware_uhf_reader_Close(JNIEnv *, jobject) {
    tagwell::CallLock lock;
    return close_of(Opener::reader_class);
}

TAGWELL_API jint Java_android_hardware_uhf_reader_Clean(JNIEnv *, jobject) {
    tagwell::CallLock lock;
    tagwell::held::clear();
    return Cleantemp();
}

TAGWELL_API jint Java_android_hardware_uhf_reader_Read(JNIEnv *env, jobject, jbyteArray destination, jint offset,
                                                       jint size) {
    tagwell::CallLock lock;
    return read_into(env, destination, offset, size, tagwell::reader::kFrames, true);
}

TAGWELL_API jint Java_android_hardware_uhf_magic_reader_Open(JNIEnv *env, jobject, jstring path) {
    tagwell::CallLock lock;
    tagwell::JavaChars chars(env, path);
    // TAGWELL_LOG already decides for the open's own line.
    tagwell::log_settings_from_env();
    // The line of 41 sevens is deliberate: apps and their log readers see it on
    // every open of the Magic port, so it is the library's observable
    // behaviour, held by MagicClass.OpenLogsAndOpensTheFirstTtyWhateverThePath.
    tagwell::log_trace(ANDROID_LOG_ERROR, "77777777777777777777777777777777777777777");
    // The Magic module's tty is probed from a fixed list; the path is not consulted.
    return opened(openportserial(chars.chars(), TAGWELL_RATE_115200), Opener::magic_class);
}

TAGWELL_API jint Java_android_hardware_uhf_magic_reader_Close(JNIEnv *, jobject) {
    tagwell::CallLock lock;
    return close_of(Opener::magic_class);
}

TAGWELL_API jint Java_android_hardware_uhf_magic_reader_Clean(JNIEnv *, jobject) {
    tagwell::CallLock lock;
    tagwell::held::clear();
    return Cleantemp();
}

TAGWELL_API jint Java_android_hardware_uhf_magic_reader_Read(JNIEnv *env, jobject, jbyteArray destination, jint offset,
                                                             jint size) {
    tagwell::CallLock lock;
    return read_into(env, destination, offset, size, tagwell::magic::kFrames, false);
}

} // extern "C"
