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

// An open line of the family and an object of its Java class, for the tests
// of the Java methods:
//
//   class GetOutputPower : public ReaderJavaTest {};
//   TEST_F(GetOutputPower, ...) { attach(module); call_int(object, "GetOutputPower", "(I)I", 1); }
class JavaMethodTest : public OpenLine {
protected:
    explicit JavaMethodTest(sim::Family family)
        : OpenLine(family), object(family == sim::Family::reader ? reader_object() : magic_object()) {}

private:
    LocalFrame frame_; // made before object, so that it frees it

protected:
    jobject object;
};

class ReaderJavaTest : public JavaMethodTest {
protected:
    ReaderJavaTest() : JavaMethodTest(sim::Family::reader) {}
};

class MagicJavaTest : public JavaMethodTest {
protected:
    MagicJavaTest() : JavaMethodTest(sim::Family::magic) {}
};

} // namespace tagwell::testing
