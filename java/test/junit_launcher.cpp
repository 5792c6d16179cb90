// The JUnit console inside a sanitized program: a sanitized build's library
// needs the sanitizer's runtime in the process from its start, which the java
// launcher does not have. This program starts a JVM with -Xcheck:jni on the
// class path it was built with and the library directory of its first
// argument, and runs the console launcher with the other arguments; the
// console ends the process with its own status.
#include <jni.h>

#include <cstdio>
#include <string>

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s LIBRARY_DIR [CONSOLE_ARGS...]\n", argv[0]);
        return 2;
    }
    std::string class_path = std::string("-Djava.class.path=") + TAGWELL_JUNIT_CLASS_PATH;
    std::string library_path = std::string("-Djava.library.path=") + argv[1];
    JavaVMOption options[] = {
        {const_cast<char *>("-Xcheck:jni"), nullptr},        {const_cast<char *>(class_path.c_str()), nullptr},
        {const_cast<char *>(library_path.c_str()), nullptr}, {const_cast<char *>("-Xmx128m"), nullptr},
        {const_cast<char *>("-XX:+UseSerialGC"), nullptr},   {const_cast<char *>("-XX:TieredStopAtLevel=1"), nullptr},
    };
    JavaVMInitArgs args{};
    args.version = JNI_VERSION_1_8;
    args.nOptions = sizeof options / sizeof options[0];
    args.options = options;
    args.ignoreUnrecognized = JNI_FALSE;
    JavaVM *vm = nullptr;
    void *env_pointer = nullptr;
    if (JNI_CreateJavaVM(&vm, &env_pointer, &args) != JNI_OK) {
        std::fprintf(stderr, "junit launcher: the JVM did not start\n");
        return 1;
    }
    JNIEnv *env = static_cast<JNIEnv *>(env_pointer);
    jclass console = env->FindClass("org/junit/platform/console/ConsoleLauncher");
    jmethodID main_method = console ? env->GetStaticMethodID(console, "main", "([Ljava/lang/String;)V") : nullptr;
    jclass string_class = env->FindClass("java/lang/String");
    jobjectArray arguments = main_method && string_class ? env->NewObjectArray(argc - 2, string_class, nullptr)
                                                         : nullptr;
    for (int i = 2; arguments != nullptr && i < argc; ++i) {
        jstring argument = env->NewStringUTF(argv[i]);
        env->SetObjectArrayElement(arguments, i - 2, argument);
        env->DeleteLocalRef(argument);
    }
    if (arguments != nullptr) env->CallStaticVoidMethod(console, main_method, arguments);
    if (env->ExceptionCheck()) env->ExceptionDescribe();
    std::fprintf(stderr, "junit launcher: the console did not end the process\n");
    return 1;
}
