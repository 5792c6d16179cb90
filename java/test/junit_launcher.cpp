// The JUnit console inside a sanitized program: a sanitized build's library
// needs the sanitizer's runtime in the process from its start, which the java
// launcher does not have. This program starts a JVM with -Xcheck:jni on the
// class path it was built with and the library directory of its first
// argument, and runs the console launcher with the other arguments; the
// console ends the process with its own status.
#include <jni.h>

#include <cstdio>

#include "tests/support/jvm_start.h"

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s LIBRARY_DIR [CONSOLE_ARGS...]\n", argv[0]);
        return 2;
    }
    tagwell::testing::JvmOptions options;
    options.class_path = TAGWELL_JUNIT_CLASS_PATH;
    options.library_path = argv[1];
    options.heap = "-Xmx128m";
    JNIEnv *env = tagwell::testing::start_jvm("junit launcher", options);
    if (env == nullptr) return 1;
    // The console ends the process itself with its own status.
    return tagwell::testing::run_main(env, "junit launcher", "org/junit/platform/console/ConsoleLauncher", argc - 2,
                                      argv + 2);
}
