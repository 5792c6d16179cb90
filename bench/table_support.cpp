#include "bench/table.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <poll.h>
#include <unistd.h>

#include <tagwell/link.h>

#include "tests/support/jvm_start.h"

namespace tagwell::bench {

namespace {
bool g_failed = false;
// A JNIEnv is valid only on its own thread, so the helpers that go through jvm() belong on one
// thread.
JNIEnv *g_env = nullptr;
} // namespace

void print(const Row &row) {
    // Tests for a prefix: rfind from position 0 can match only at the start. Nothing clears the
    // flag, so one failed row marks the whole run.
    if (row.status.rfind("FAILED", 0) == 0) g_failed = true;
    std::printf("ROW\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", row.id.c_str(), row.what.c_str(), row.value.c_str(),
                row.reference.c_str(), row.ratio.c_str(), row.target.c_str(), row.status.c_str());
    // abort() need not flush stdio, so a row left in the buffer could be lost if a later
    // check_java aborts.
    std::fflush(stdout);
    if (g_failed && row.status.rfind("FAILED", 0) == 0)
        std::fprintf(stderr, "bench: row %s (%s) %s\n", row.id.c_str(), row.what.c_str(), row.status.c_str());
}

bool any_failed() { return g_failed; }

Row failed(const std::string &id, const std::string &what, const std::string &why) {
    return Row{id, what, "", "", "", "", "FAILED: " + why};
}

// This status lacks the FAILED prefix, so the row leaves the run's result alone.
Row unavailable(const std::string &id, const std::string &what) {
    return Row{id, what, "", "", "", "", "not available in this build"};
}

// Sorts its own copy. For 4, 1, 3, 2 the middle index is 2 and the result (2 + 3) / 2 = 2.5; an
// empty list gives 0.
double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double microseconds(Clock::duration duration) { return std::chrono::duration<double, std::micro>(duration).count(); }

std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// At 9600 baud this is 10,000,000 / 9600, about 1041.7.
double byte_time_us(long baud) { return 10.0 * 1e6 / static_cast<double>(baud); }

JNIEnv *jvm() {
    if (g_env != nullptr) return g_env;
    // Without -Xcheck:jni, whose checks would be measured, and with the JVM's
    // own heap and compilers, as an app has them.
    const std::string class_path = std::string(TAGWELL_JAR) + ":" + TAGWELL_BENCH_JAR;
    testing::JvmOptions options;
    options.class_path = class_path.c_str();
    options.library_path = TAGWELL_LIBRARY_DIR;
    options.check_jni = false;
    options.small = false;
    g_env = testing::start_jvm("bench", options);
    if (g_env == nullptr) std::abort();
    return g_env;
}

void check_java(const char *what) {
    if (!jvm()->ExceptionCheck()) return;
    jvm()->ExceptionDescribe();
    std::fprintf(stderr, "bench: Java threw in %s\n", what);
    std::abort();
}

jclass find_class(const char *class_name) {
    jclass found = jvm()->FindClass(class_name);
    check_java(class_name);
    return found;
}

jobject new_object(const char *class_name) {
    JNIEnv *env = jvm();
    jclass cls = find_class(class_name);
    jobject object = env->NewObject(cls, env->GetMethodID(cls, "<init>", "()V"));
    check_java(class_name);
    return object;
}

jmethodID method_of(jobject object, const char *name, const char *signature) {
    JNIEnv *env = jvm();
    jclass cls = env->GetObjectClass(object);
    jmethodID method = env->GetMethodID(cls, name, signature);
    env->DeleteLocalRef(cls);
    // A failed lookup leaves NoSuchMethodError pending, and the next check_java would abort on it.
    if (method == nullptr) env->ExceptionClear();
    return method;
}

Bytes raw_exchange(const Bytes &request, std::size_t reply_length) {
    // A look at the line without waiting before the request goes out: an
    // exchange that must not take a byte that came before its request as
    // its answer makes this call, as the library's Java methods do.
    pollfd before{g_port, POLLIN, 0};
    if (poll(&before, 1, 0) > 0 && (before.revents & POLLIN) != 0) return {};
    for (std::size_t sent = 0; sent < request.size();) {
        const ssize_t put = write(g_port, request.data() + sent, request.size() - sent);
        if (put <= 0) return {};
        sent += static_cast<std::size_t>(put);
    }
    Bytes reply(reply_length);
    std::size_t received = 0;
    while (received < reply_length) {
        pollfd p{g_port, POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0) break;
        const ssize_t got = read(g_port, reply.data() + received, reply_length - received);
        if (got > 0) received += static_cast<std::size_t>(got);
    }
    reply.resize(received);
    return reply;
}

bool raw_exchange_in_stream(const Bytes &request, const Bytes &reply) {
    unsigned char chunk[1024];
    for (;;) {
        pollfd before{g_port, POLLIN, 0};
        if (poll(&before, 1, 0) <= 0 || (before.revents & POLLIN) == 0) break;
        if (read(g_port, chunk, sizeof chunk) <= 0) break;
    }
    for (std::size_t sent = 0; sent < request.size();) {
        const ssize_t put = write(g_port, request.data() + sent, request.size() - sent);
        if (put <= 0) return false;
        sent += static_cast<std::size_t>(put);
    }
    Bytes line;
    for (;;) {
        pollfd p{g_port, POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0) return false;
        const ssize_t got = read(g_port, chunk, sizeof chunk);
        if (got <= 0) continue;
        line.insert(line.end(), chunk, chunk + got);
        if (std::search(line.begin(), line.end(), reply.begin(), reply.end()) != line.end()) return true;
    }
}

} // namespace tagwell::bench
