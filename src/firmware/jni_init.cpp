// init of the Magic class: the firmware load.
#include <jni.h>

#include <tagwell/firmware.h>

#ifdef TAGWELL_JNI_HEADERS
// Generated from the Java class: a definition whose signature differs from
// its Java declaration does not compile.
#include "android_hardware_uhf_magic_reader.h"
#endif

#include "link/call_lock.h"
#include "link/jni_support.h"

// The path is handed on unconsulted, so a null one loads as any other.
extern "C" TAGWELL_API jint Java_android_hardware_uhf_magic_reader_init(JNIEnv *env, jobject, jstring path) {
    tagwell::CallLock lock;
    tagwell::JavaChars chars(env, path);
    return rf_fw_download(chars.chars());
}
