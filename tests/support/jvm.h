// The test binary's embedded JVM, created once per process with -Xcheck:jni,
// with the library's jar on its class path and the built libtagwell.so on its
// library path. The Java classes load the library themselves.
#pragma once

#include <jni.h>

#include <memory>
#include <string>
#include <utility>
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

// What object's Read hands over until count bytes came or the deadline
// passed; each Read asks for what is still wanted (256 bytes at most).
Bytes read_through_java(jobject object, std::size_t count, milliseconds deadline);
// Everything object's Read hands over until a Read brings nothing (the line
// stayed quiet for a read time-out) or the deadline passes.
Bytes drain_through_java(jobject object, milliseconds deadline = scaled(milliseconds(3000)));

// An open line of the family and an object of its Java class, for the tests
// of the Java methods:
//
//   class GetOutputPower : public ReaderJavaTest {};
//   TEST_F(GetOutputPower, ...) { put_on_line<ReaderModule>(); call_int(object, "GetOutputPower", "(I)I", 1); }
class JavaMethodTest : public OpenLine {
protected:
    explicit JavaMethodTest(sim::Family family)
        : OpenLine(family), object(family == sim::Family::reader ? reader_object() : magic_object()) {}

    // A module made of arguments on the line for the rest of the test, in
    // the place of the one put there before; the fixture keeps it, so that
    // it outlives the test body.
    template <class M, class... Arguments> M &put_on_line(Arguments &&...arguments) {
        if (module_) terminal.detach();
        auto made = std::make_unique<M>(std::forward<Arguments>(arguments)...);
        M &module = *made;
        module_ = std::move(made);
        attach(module);
        return module;
    }

    Bytes read_through_java(std::size_t count, milliseconds deadline) {
        return tagwell::testing::read_through_java(object, count, deadline);
    }
    Bytes drain_through_java(milliseconds deadline = scaled(milliseconds(3000))) {
        return tagwell::testing::drain_through_java(object, deadline);
    }

private:
    std::unique_ptr<sim::Module> module_;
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
