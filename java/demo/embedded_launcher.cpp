// The demo's JVM inside a sanitized program: a sanitized build's library
// needs the sanitizer's runtime in the process from its start, which the
// java launcher does not have (and under qemu cannot be given by preloading).
// This program, built with the sanitizers, starts a JVM of its own with
// -Xcheck:jni, as the tests do, and runs tagwell.demo.Demo with its
// arguments; the demo ends the process with its own status.
#include <jni.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char **argv) {
    const bool magic = argc > 1 && std::strcmp(argv[1], "magic") == 0;
    std::string class_path = std::string("-Djava.class.path=") + TAGWELL_DEMO_CLASS_PATH;
    std::string library_path =
        std::string("-Djava.library.path=") + (magic ? TAGWELL_TEST_IMAGE_LIBRARY_DIR : TAGWELL_LIBRARY_DIR);
    JavaVMOption options[] = {
        {const_cast<char *>("-Xcheck:jni"), nullptr},
        {const_cast<char *>(class_path.c_str()), nullptr},
        {const_cast<char *>(library_path.c_str()), nullptr},
        // A small heap, reserved where a 32-bit process under the sanitizer
        // still has room beside the sanitizer's shadow memory.
        {const_cast<char *>("-Xmx64m"), nullptr},
        {const_cast<char *>("-XX:+UseSerialGC"), nullptr},
        {const_cast<char *>("-XX:TieredStopAtLevel=1"), nullptr},
    };
    JavaVMInitArgs args{};
    args.version = JNI_VERSION_1_8;
    args.nOptions = sizeof options / sizeof options[0];
    args.options = options;
    args.ignoreUnrecognized = JNI_FALSE;
    JavaVM *vm = nullptr;
    void *env_pointer = nullptr;
    if (JNI_CreateJavaVM(&vm, &env_pointer, &args) != JNI_OK) {
        std::fprintf(stderr, "tagwell-demo: the JVM did not start\n");
        return 1;
    }
    JNIEnv *env = static_cast<JNIEnv *>(env_pointer);
    jclass demo = env->FindClass("tagwell/demo/Demo");
    jmethodID main_method = demo ? env->GetStaticMethodID(demo, "main", "([Ljava/lang/String;)V") : nullptr;
    jclass string_class = env->FindClass("java/lang/String");
    jobjectArray arguments =
        main_method && string_class ? env->NewObjectArray(argc - 1, string_class, nullptr) : nullptr;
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
