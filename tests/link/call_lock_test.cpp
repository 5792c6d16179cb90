// The Java methods run whole, one at a time, when called from several threads.
#include <gtest/gtest.h>

#include <tagwell/link.h>

#include <poll.h>

#include <thread>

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
