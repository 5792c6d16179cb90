// The demo's JVM inside a sanitized program: a sanitized build's library
// needs the sanitizer's runtime in the process from its start, which the
// java launcher does not have (and under qemu cannot be given by preloading).
// This program, built with the sanitizers, starts a JVM of its own with
// -Xcheck:jni, as the tests do (the same start-up), and runs tagwell.demo.Demo with its
// arguments; the demo ends the process with its own status.
#include <jni.h>

#include <cstdio>
#include <cstring>

#include "tests/support/jvm_start.h"

int main(int argc, char **argv) {
    const bool magic = argc > 1 && std::strcmp(argv[1], "magic") == 0;
    tagwell::testing::JvmOptions options;
    options.class_path = TAGWELL_DEMO_CLASS_PATH;
    options.library_path = magic ? TAGWELL_TEST_IMAGE_LIBRARY_DIR : TAGWELL_LIBRARY_DIR;
    JNIEnv *env = tagwell::testing::start_jvm("tagwell-demo", options);
    if (env == nullptr) return 1;
    // The demo ends the process itself with its own status.
    return tagwell::testing::run_main(env, "tagwell-demo", "tagwell/demo/Demo", argc - 1, argv + 1);
}
