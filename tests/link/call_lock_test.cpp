// The Java methods run whole, one at a time, when called from several threads.
#include <gtest/gtest.h>

#include <tagwell/link.h>
#include <tagwell/status.h>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/jvm.h"

using namespace tagwell::testing;

namespace {

bool input_waiting(int fd) {
    pollfd line{fd, POLLIN, 0};
    return poll(&line, 1, 0) == 1 && (line.revents & POLLIN) != 0;
}

// Waits until condition() holds or the deadline passes; returns whether it held.
template <typename Condition> bool wait_until(Condition condition, milliseconds deadline) {
    auto end = tagwell::sim::Clock::now() + deadline;
    while (!condition()) {
        if (tagwell::sim::Clock::now() > end) return false;
        std::this_thread::sleep_for(milliseconds(1));
    }
    return true;
}

class CallLock : public TerminalTest {
protected:
    LocalFrame frame_;
};

} // namespace

// A worker's Read is waiting on the line for the rest of its reply when another
// thread closes the port: the Close waits for the Read to end, so the Read never
// reads a descriptor that was closed under it.
TEST_F(CallLock, CloseFromAnotherThreadWaitsForARunningRead) {
    tagwell::sim::Terminal &terminal = make_terminal();
    JNIEnv *env = jvm();
    jobject reader = reader_object();
    ASSERT_EQ(call_int(reader, "Open", "(Ljava/lang/String;)I", java_string("/dev/ttyMSM0")), 0);
    terminal.send({0x5A});
    ASSERT_TRUE(wait_until([] { return input_waiting(g_port); }, scaled(milliseconds(5000))));

    JavaVM *vm = nullptr;
    ASSERT_EQ(env->GetJavaVM(&vm), JNI_OK);
    jobject shared_reader = env->NewGlobalRef(reader);
    auto destination = static_cast<jbyteArray>(env->NewGlobalRef(java_bytes(2)));
    jint read_result = -1;
    std::thread worker([&] {
        JNIEnv *worker_env = nullptr;
        vm->AttachCurrentThread(reinterpret_cast<void **>(&worker_env), nullptr);
        jclass cls = worker_env->GetObjectClass(shared_reader);
        jmethodID read = worker_env->GetMethodID(cls, "Read", "([BII)I");
        read_result = worker_env->CallIntMethod(shared_reader, read, destination, 0, 2);
        worker_env->DeleteLocalRef(cls);
        vm->DetachCurrentThread();
    });
    // The worker has taken the first byte and waits for the second.
    bool read_started = wait_until([] { return !input_waiting(g_port); }, scaled(milliseconds(5000)));
    jint closed = call_int(reader, "Close", "()I");
    // The Read hands its bytes to the array before it lets go of the lock, so
    // a Close that waited for it finds them there; one that did not returns
    // while the Read still waits for its second byte.
    const Bytes when_closed = bytes_of(destination);
    worker.join();

    EXPECT_TRUE(read_started);
    EXPECT_EQ(when_closed, (Bytes{0x5A, 0x00})) << "the Read had ended when the Close returned";
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(read_result, 1);
    EXPECT_EQ(bytes_of(destination), (Bytes{0x5A, 0x00}));
    env->DeleteGlobalRef(destination);
    env->DeleteGlobalRef(shared_reader);
}

// ---- the lock is fair ---------------------------------------------------------

// The entry points the worker calls directly (the library exports them).
extern "C" jint Java_android_hardware_uhf_reader_InventoryReal(JNIEnv *, jobject, jint, jint);
extern "C" jint Java_android_hardware_uhf_reader_Read(JNIEnv *, jobject, jbyteArray, jint, jint);

namespace {

// Answers each InventoryReal frame (6 bytes) with kAnswer bytes at once, so
// that a worker's Read of kAnswer bytes returns at once, except the round
// after hold(): that answer starts with one byte and then trickles a byte
// every 50 ms while keep_trickling, so that the worker's Read stays in
// progress, holding the call lock, until the test lets it end (400 ms of
// silence after the last byte).
class HoldingModule : public tagwell::sim::Module {
public:
    static constexpr std::size_t kAnswer = 32;

    void hold() { hold_requested_ = true; }
    void stop_trickling() { keep_trickling_ = false; }
    // The count of the frame whose answer is held, 0 until it came.
    long held_frame() const { return held_frame_; }
    long frames() const { return frames_; }

    std::vector<Bytes> on_receive(const Bytes &received) override {
        std::vector<Bytes> answers;
        for (pending_ += received.size(); pending_ >= 6; pending_ -= 6) {
            const long frame = ++frames_;
            if (hold_requested_ && held_frame_ == 0) {
                held_frame_ = frame;
                trickled_ = 1;
                last_trickle_ = tagwell::sim::Clock::now();
                answers.push_back({0x01});
            } else {
                answers.push_back(Bytes(kAnswer, 0x02));
            }
        }
        return answers;
    }
    std::vector<tagwell::sim::Chunk> on_tick() override {
        if (held_frame_ == 0 || !keep_trickling_ || trickled_ >= kAnswer - 2) return {};
        const auto now = tagwell::sim::Clock::now();
        if (now - last_trickle_ < milliseconds(50)) return {};
        last_trickle_ = now;
        ++trickled_;
        return {{{0x03}, milliseconds(0)}};
    }

private:
    std::size_t pending_ = 0;
    std::atomic<bool> hold_requested_{false};
    std::atomic<bool> keep_trickling_{true};
    std::atomic<long> held_frame_{0};
    std::atomic<long> frames_{0};
    std::size_t trickled_ = 0;
    tagwell::sim::Clock::time_point last_trickle_{};
};

// Whether the thread tid of this process is asleep (waiting in the kernel).
// A thread that has ended counts as not running either.
bool thread_asleep(pid_t tid) {
    std::FILE *stat = std::fopen(("/proc/self/task/" + std::to_string(tid) + "/stat").c_str(), "r");
    if (stat == nullptr) return true;
    char line[512] = {};
    const bool read = std::fgets(line, sizeof line, stat) != nullptr;
    std::fclose(stat);
    const char *after_name = read ? std::strrchr(line, ')') : nullptr;
    return after_name != nullptr && after_name[1] == ' ' && after_name[2] == 'S';
}

// One Java call of the worker or the closer, ordered by when it began and
// ended among all the test's events.
struct Call {
    const char *method;
    long began;
    long ended;
    bool succeeded;
};

// Calls a Java int method; a pending exception fails the test and counts
// as a failed call.
jint call_checked(JNIEnv *env, jobject object, jmethodID method, ...) {
    va_list arguments;
    va_start(arguments, method);
    const jint result = env->CallIntMethodV(object, method, arguments);
    va_end(arguments);
    if (env->ExceptionCheck()) {
        env->ExceptionDescribe();
        env->ExceptionClear();
        ADD_FAILURE() << "the call threw";
        return -999;
    }
    return result;
}

class FairCallLock : public ReaderJavaTest {
protected:
    std::atomic<long> events_{0};
    HoldingModule module; // outlives the test body, as the peer thread uses it
};

} // namespace

// A worker loops InventoryReal + Read, calling again the moment each call
// ends, as an app's inventory thread does. It calls the library's entry
// points straight from native code on its attached thread, as quickly as
// compiled Java code would: through the interpreter's call path it would ask
// again only after a waiting thread had woken, and no lock would seem unfair. A Close from another thread asked
// for while the worker's Read is in progress gets in right after that Read:
// every worker call that began after the Close was asked for finds the port
// closed. The Read is kept in progress (by the module trickling its answer)
// until the closing thread is seen waiting, so that the order does not hang
// on how soon that thread runs.
TEST_F(FairCallLock, ACloseFromAnotherThreadGetsInRightAfterTheCallInProgress) {
    attach(module);
    JNIEnv *env = jvm();
    // Binds Close (a lookup of the native method on its first call) before
    // the race, then opens the line again.
    ASSERT_EQ(call_int(object, "Close", "()I"), 0);
    ASSERT_EQ(call_int(object, "Open", "(Ljava/lang/String;)I", java_string("/dev/ttyMSM0")), 0);

    JavaVM *vm = nullptr;
    ASSERT_EQ(env->GetJavaVM(&vm), JNI_OK);
    jobject shared = env->NewGlobalRef(object);
    std::atomic<bool> stop{false};
    std::atomic<long> reads_begun{0};
    std::vector<Call> worker_calls;
    std::thread worker([&] {
        JNIEnv *worker_env = nullptr;
        vm->AttachCurrentThread(reinterpret_cast<void **>(&worker_env), nullptr);
        jbyteArray destination = worker_env->NewByteArray(HoldingModule::kAnswer);
        const jint size = static_cast<jint>(HoldingModule::kAnswer);
        worker_calls.reserve(4096);
        while (!stop) {
            Call sent{"InventoryReal", events_++, 0, false};
            sent.succeeded = Java_android_hardware_uhf_reader_InventoryReal(worker_env, shared, 1, 1) == RESULT_OK;
            sent.ended = events_++;
            worker_calls.push_back(sent);
            ++reads_begun;
            Call got{"Read", events_++, 0, false};
            got.succeeded = Java_android_hardware_uhf_reader_Read(worker_env, shared, destination, 0, size) > 0;
            got.ended = events_++;
            worker_calls.push_back(got);
        }
        worker_env->DeleteLocalRef(destination);
        vm->DetachCurrentThread();
    });

    std::atomic<pid_t> closer_tid{0};
    std::atomic<bool> go{false};
    Call close{"Close", 0, 0, false};
    std::thread closer([&] {
        JNIEnv *closer_env = nullptr;
        vm->AttachCurrentThread(reinterpret_cast<void **>(&closer_env), nullptr);
        jclass cls = closer_env->GetObjectClass(shared);
        jmethodID close_method = closer_env->GetMethodID(cls, "Close", "()I");
        closer_tid = gettid();
        // Running, not asleep, until the test says go.
        while (!go) std::this_thread::yield();
        close.began = events_++;
        close.succeeded = call_checked(closer_env, shared, close_method) == 0;
        close.ended = events_++;
        closer_env->DeleteLocalRef(cls);
        vm->DetachCurrentThread();
    });

    const milliseconds patience = scaled(milliseconds(10000));
    // A few whole rounds first, then a Read held in progress.
    EXPECT_TRUE(wait_until([&] { return module.frames() >= 3; }, patience));
    module.hold();
    EXPECT_TRUE(wait_until([&] { return module.held_frame() > 0 && reads_begun >= module.held_frame(); }, patience));
    go = true;
    EXPECT_TRUE(wait_until([&] { return closer_tid != 0 && thread_asleep(closer_tid); }, patience));
    module.stop_trickling();
    closer.join();
    stop = true;
    worker.join();
    env->DeleteGlobalRef(shared);

    EXPECT_TRUE(close.succeeded);
    long calls_before = 0;
    for (const Call &call : worker_calls) {
        if (call.began < close.began) {
            calls_before += call.succeeded ? 1 : 0;
            continue;
        }
        EXPECT_FALSE(call.succeeded) << call.method << " began after the Close was asked for (event " << call.began
                                     << ", Close " << close.began << " to " << close.ended
                                     << ") and still found the port open";
    }
    EXPECT_GE(calls_before, 6) << "the worker ran whole rounds before the Close";
}
