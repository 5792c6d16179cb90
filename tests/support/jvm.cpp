#include "tests/support/jvm.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace tagwell::testing {

namespace {

JavaVM *g_vm = nullptr;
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
    return object;
}

} // namespace

JNIEnv *jvm() {
    if (g_env != nullptr) return g_env;
    std::string class_path = std::string("-Djava.class.path=") + TAGWELL_JAR;
    std::string library_path = std::string("-Djava.library.path=") + TAGWELL_LIBRARY_DIR;
    JavaVMOption options[] = {
        {const_cast<char *>("-Xcheck:jni"), nullptr},
        {const_cast<char *>(class_path.c_str()), nullptr},
        {const_cast<char *>(library_path.c_str()), nullptr},
        // The tests' processes are small; keep the JVM's own threads and heap small.
        {const_cast<char *>("-Xmx64m"), nullptr},
        {const_cast<char *>("-XX:+UseSerialGC"), nullptr},
        {const_cast<char *>("-XX:TieredStopAtLevel=1"), nullptr},
    };
    JavaVMInitArgs args{};
    args.version = JNI_VERSION_1_8;
    args.nOptions = sizeof options / sizeof options[0];
    args.options = options;
    args.ignoreUnrecognized = JNI_FALSE;
    void *env = nullptr;
    if (JNI_CreateJavaVM(&g_vm, &env, &args) != JNI_OK) die("JNI_CreateJavaVM failed");
    g_env = static_cast<JNIEnv *>(env);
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
        env->ExceptionDescribe();
        ADD_FAILURE() << name << " threw";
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

LocalFrame::LocalFrame(jint capacity) { jvm()->PushLocalFrame(capacity); }
LocalFrame::~LocalFrame() { jvm()->PopLocalFrame(nullptr); }

} // namespace tagwell::testing
