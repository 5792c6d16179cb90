#include "tests/support/jvm.h"

#include "tests/support/jvm_start.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace tagwell::testing {

namespace {

// A JNIEnv belongs to one thread, so the helpers must all be used on the thread that called jvm()
// first.
JNIEnv *g_env = nullptr;

[[noreturn]] void die(const char *what) {
    std::fprintf(stderr, "embedded JVM: %s\n", what);
    std::abort();
}

jobject new_object(const char *class_name) {
    JNIEnv *env = jvm();
    jclass cls = env->FindClass(class_name);
    if (cls == nullptr) {
        env->ExceptionDescribe();
        die(class_name);
    }
    jmethodID constructor = env->GetMethodID(cls, "<init>", "()V");
    jobject object = env->NewObject(cls, constructor);
    if (object == nullptr) {
        env->ExceptionDescribe();
        die("cannot construct the class (did libtagwell.so load?)");
    }
    env->DeleteLocalRef(cls);
    // The result is a local reference, valid until the enclosing LocalFrame ends.
    return object;
}

} // namespace

JNIEnv *jvm() {
    if (g_env != nullptr) return g_env;
    JvmOptions options;
    options.class_path = TAGWELL_JAR;
    options.library_path = TAGWELL_LIBRARY_DIR;
    g_env = start_jvm("embedded JVM", options);
    if (g_env == nullptr) std::abort();
    return g_env;
}

jobject reader_object() { return new_object("android/hardware/uhf/reader"); }
jobject magic_object() { return new_object("android/hardware/uhf/magic/reader"); }

jint call_int(jobject obj, const char *name, const char *signature, ...) {
    JNIEnv *env = jvm();
    jclass cls = env->GetObjectClass(obj);
    jmethodID method = env->GetMethodID(cls, name, signature);
    env->DeleteLocalRef(cls);
    if (method == nullptr) {
        env->ExceptionDescribe();
        ADD_FAILURE() << "no method " << name << signature;
        return -999;
    }
    va_list arguments;
    va_start(arguments, signature);
    jint result = env->CallIntMethodV(obj, method, arguments);
    va_end(arguments);
    if (env->ExceptionCheck()) {
        // Describing the exception also clears it, which JNI requires before most further calls.
        env->ExceptionDescribe();
        ADD_FAILURE() << name << " threw";
        // -999 is only a filler: the recorded failure is what tells the test.
        return -999;
    }
    return result;
}

jbyteArray java_bytes(const Bytes &bytes) {
    JNIEnv *env = jvm();
    jbyteArray array = env->NewByteArray(static_cast<jsize>(bytes.size()));
    env->SetByteArrayRegion(array, 0, static_cast<jsize>(bytes.size()), reinterpret_cast<const jbyte *>(bytes.data()));
    return array;
}

jbyteArray java_bytes(std::size_t length, std::uint8_t fill) { return java_bytes(Bytes(length, fill)); }

Bytes bytes_of(jbyteArray array) {
    JNIEnv *env = jvm();
    Bytes bytes(static_cast<std::size_t>(env->GetArrayLength(array)));
    env->GetByteArrayRegion(array, 0, static_cast<jsize>(bytes.size()), reinterpret_cast<jbyte *>(bytes.data()));
    return bytes;
}

jstring java_string(const char *text) { return jvm()->NewStringUTF(text); }

Bytes read_through_java(jobject object, std::size_t count, milliseconds deadline) {
    Bytes got;
    jbyteArray destination = java_bytes(256);
    const auto end = sim::Clock::now() + deadline;
    while (got.size() < count && sim::Clock::now() < end) {
        const std::size_t wanted = count - got.size() < 256 ? count - got.size() : 256;
        const jint read = call_int(object, "Read", "([BII)I", destination, 0, static_cast<jint>(wanted));
        if (read > 0) {
            const Bytes all = bytes_of(destination);
            got.insert(got.end(), all.begin(), all.begin() + read);
        }
    }
    jvm()->DeleteLocalRef(destination);
    return got;
}

Bytes drain_through_java(jobject object, milliseconds deadline) {
    Bytes got;
    jbyteArray destination = java_bytes(256);
    const auto end = sim::Clock::now() + deadline;
    while (sim::Clock::now() < end) {
        const jint read = call_int(object, "Read", "([BII)I", destination, 0, 256);
        if (read <= 0) break;
        const Bytes all = bytes_of(destination);
        got.insert(got.end(), all.begin(), all.begin() + read);
    }
    jvm()->DeleteLocalRef(destination);
    return got;
}

LocalFrame::LocalFrame(jint capacity) { jvm()->PushLocalFrame(capacity); }
// Frees the local references made since the constructor. The nullptr means that none is carried
// out to the outer frame.
LocalFrame::~LocalFrame() { jvm()->PopLocalFrame(nullptr); }

} // namespace tagwell::testing
