// The library's version, given by the build (the CMake project's version), in
// C and to the Java side's check that the jar and the library are of one build.
#include <jni.h>

#include <tagwell/version.h>

#ifdef TAGWELL_JNI_HEADERS
#include "tagwell_uhf_LibraryVersion.h"
#endif

#include "link/call_lock.h"

#ifndef TAGWELL_VERSION
#error "TAGWELL_VERSION names the library's version"
#endif

extern "C" {

TAGWELL_API const char *tagwell_version(void) { return TAGWELL_VERSION; }

TAGWELL_API jstring Java_tagwell_uhf_LibraryVersion_nativeVersion(JNIEnv *env, jclass) {
    tagwell::CallLock lock;
    return env->NewStringUTF(tagwell_version());
}

} // extern "C"
