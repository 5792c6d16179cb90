// The Android log of the fuzz binaries: every line is formatted, as the
// platform would, and dropped, so that millions of runs do not flood stderr
// (where the fuzzer reports).
#include <android/log.h>

#include <cstdarg>
#include <cstdio>

extern "C" int __android_log_print(int, const char *tag, const char *format, ...) {
    char line[256];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    return tag == nullptr ? -1 : length;
}

extern "C" int __android_log_vprint(int, const char *tag, const char *format, va_list arguments) {
    char line[256];
    const int length = std::vsnprintf(line, sizeof line, format, arguments);
    return tag == nullptr ? -1 : length;
}
