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
    jclass demo = env->FindClass("tagwell/demo/Demo");
    jmethodID main_method = demo ? env->GetStaticMethodID(demo, "main", "([Ljava/lang/String;)V") : nullptr;
    jclass string_class = env->FindClass("java/lang/String");
    jobjectArray arguments = main_method && string_class ? env->NewObjectArray(argc - 1, string_class, nullptr)
                                                         : nullptr;
    for (int i = 1; arguments != nullptr && i < argc; ++i) {
        jstring argument = env->NewStringUTF(argv[i]);
        env->SetObjectArrayElement(arguments, i - 1, argument);
        env->DeleteLocalRef(argument);
    }
    if (arguments != nullptr) env->CallStaticVoidMethod(demo, main_method, arguments);
    if (env->ExceptionCheck()) env->ExceptionDescribe();
    // The demo ends the process itself; coming back here is a failure.
    std::fprintf(stderr, "tagwell-demo: tagwell.demo.Demo did not run to its end\n");
    return 1;
}
