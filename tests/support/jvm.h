// The test binary's embedded JVM, created once per process with -Xcheck:jni,
// with the library's jar on its class path and the built libtagwell.so on its
// library path. The Java classes load the library themselves.
#pragma once

#include <jni.h>

#include <string>
#include <vector>

#include "tests/support/support.h"

namespace tagwell::testing {

JNIEnv *jvm();

// A fresh instance of android.hardware.uhf.reader ("reader") or
// android.hardware.uhf.magic.reader ("magic").
jobject reader_object();
jobject magic_object();

// Calls an int method of obj by name and JNI signature, failing the test
// (and clearing it) on a pending Java exception.
jint call_int(jobject obj, const char *name, const char *signature, ...);

// Java arrays and strings.
jbyteArray java_bytes(const Bytes &bytes);
jbyteArray java_bytes(std::size_t length, std::uint8_t fill = 0);
Bytes bytes_of(jbyteArray array);
jstring java_string(const char *text);

// Frees local references made during a test.
class LocalFrame {
public:
    explicit LocalFrame(jint capacity = 64);
    ~LocalFrame();
};

} // namespace tagwell::testing
