// The natives of tagwell.uhf's line on any port (the package-private class
// tagwell.uhf.NativePort): tagwell_open_line without power control, and
// tagwell_detect, under the call lock as every Java method.
#include <jni.h>

#ifdef TAGWELL_JNI_HEADERS
// Generated from the Java class: a definition below whose signature differs
// from its Java declaration conflicts with it and does not compile.
#include "tagwell_uhf_NativePort.h"
#endif

#include "link/call_lock.h"
#include "link/jni_support.h"
#include <tagwell/line.h>

extern "C" {

// 0 when opened, 1 when a line was open already, a negative TAGWELL_LINE_
// value when refused; the outcome record says why (a null path too).
TAGWELL_API jint Java_tagwell_uhf_NativePort_openLine(JNIEnv *env, jclass, jstring path, jint rate) {
    tagwell::CallLock lock;
    tagwell::JavaChars chars(env, path);
    return tagwell_open_line(chars.chars(), rate, 0);
}

// tagwell_detect's result; the outcome record says what the questions met.
TAGWELL_API jint Java_tagwell_uhf_NativePort_detect(JNIEnv *env, jclass, jstring path, jint rate) {
    tagwell::CallLock lock;
    tagwell::JavaChars chars(env, path);
    return tagwell_detect(chars.chars(), rate);
}

} // extern "C"
