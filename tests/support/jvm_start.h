// The start of the one JVM that a test program, a fuzz target, a benchmark or
// the sanitized demo launcher embeds. It needs nothing but <jni.h> and the C++
// library, so that each of them compiles it in.
#pragma once

#include <jni.h>

namespace tagwell::testing {

struct JvmOptions {
    const char *class_path = nullptr;   // -Djava.class.path; null: the JVM's default
    const char *library_path = nullptr; // -Djava.library.path; null: the JVM's default
    // -Xcheck:jni: every JNI call of the library checked. Off only where the
    // checks themselves would be measured (the benchmarks).
    bool check_jni = true;
    // A small heap, the serial collector and the first compiler tier: the
    // processes are small, and a 32-bit process under the sanitizers still
    // has room for the heap beside the shadow memory.
    bool small = true;
    const char *heap = "-Xmx64m"; // the heap's bound when small
};

// Creates the process's JVM and returns the calling thread's JNIEnv, or
// prints "WHO: the JVM did not start" to stderr and returns null.
JNIEnv *start_jvm(const char *who, const JvmOptions &options);

// Runs the static main(String[]) of class_name (in JNI's slashed form) with
// the count strings of arguments. A program's main that ends the process
// itself never comes back; coming back is a failure, said on stderr as
// "WHO: CLASS did not run to its end". Returns 1 then.
int run_main(JNIEnv *env, const char *who, const char *class_name, int count, char **arguments);

} // namespace tagwell::testing
