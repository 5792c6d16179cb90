#include "tests/support/jvm_start.h"

#include <cstdio>
#include <string>

namespace tagwell::testing {

JNIEnv *start_jvm(const char *who, const JvmOptions &options) {
    std::string class_path = std::string("-Djava.class.path=") + (options.class_path ? options.class_path : "");
    std::string library_path = std::string("-Djava.library.path=") + (options.library_path ? options.library_path : "");
    JavaVMOption list[6] = {};
    jint count = 0;
    auto add = [&](const char *option) { list[count++].optionString = const_cast<char *>(option); };
    if (options.check_jni) add("-Xcheck:jni");
    if (options.class_path != nullptr) add(class_path.c_str());
    if (options.library_path != nullptr) add(library_path.c_str());
    if (options.small) {
        add("-Xmx64m");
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

} // namespace tagwell::testing
