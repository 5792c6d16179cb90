/*
 * Builds the option list for the embedded JVM, creates it, and runs a Java main inside it.
 * start_jvm returns the JNIEnv of the thread that called it, and run_main takes that pointer, so
 * both belong on the same thread. Failures come back as null or 1 with a line on stderr.
 */
#include "tests/support/jvm_start.h"

#include <cstdio>
#include <string>

namespace tagwell::testing {

JNIEnv *start_jvm(const char *who, const JvmOptions &options) {
    std::string class_path = std::string("-Djava.class.path=") + (options.class_path ? options.class_path : "");
    std::string library_path = std::string("-Djava.library.path=") + (options.library_path ? options.library_path : "");
    // Six slots are exactly enough: one for the JNI check, two for the paths and three for a small
    // JVM. Another option needs a larger array, as add does not check the bound.
    JavaVMOption list[6] = {};
    jint count = 0;
    auto add = [&](const char *option) { list[count++].optionString = const_cast<char *>(option); };
    if (options.check_jni) add("-Xcheck:jni");
    if (options.class_path != nullptr) add(class_path.c_str());
    if (options.library_path != nullptr) add(library_path.c_str());
    if (options.small) {
        add(options.heap);
        add("-XX:+UseSerialGC");
        add("-XX:TieredStopAtLevel=1");
    }
    JavaVMInitArgs args{};
    args.version = JNI_VERSION_1_8;
    args.nOptions = count;
    args.options = list;
    args.ignoreUnrecognized = JNI_FALSE;
    JavaVM *vm = nullptr;
    void *env = nullptr;
    if (JNI_CreateJavaVM(&vm, &env, &args) != JNI_OK) {
        std::fprintf(stderr, "%s: the JVM did not start\n", who);
        return nullptr;
    }
    return static_cast<JNIEnv *>(env);
}

int run_main(JNIEnv *env, const char *who, const char *class_name, int count, char **arguments) {
    jclass program = env->FindClass(class_name);
    jmethodID main_method = program ? env->GetStaticMethodID(program, "main", "([Ljava/lang/String;)V") : nullptr;
    jclass string_class = env->FindClass("java/lang/String");
    jobjectArray strings = main_method && string_class ? env->NewObjectArray(count, string_class, nullptr) : nullptr;
    for (int i = 0; strings != nullptr && i < count; ++i) {
        jstring argument = env->NewStringUTF(arguments[i]);
        env->SetObjectArrayElement(strings, i, argument);
        // Dropped at once, since the array now holds the string and a long argument list would
        // otherwise pile up local references.
        env->DeleteLocalRef(argument);
    }
    if (strings != nullptr) env->CallStaticVoidMethod(program, main_method, strings);
    if (env->ExceptionCheck()) env->ExceptionDescribe();
    std::fprintf(stderr, "%s: %s did not run to its end\n", who, class_name);
    return 1;
}

} // namespace tagwell::testing
