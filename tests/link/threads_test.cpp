// Java methods called from several threads at once, as an app does (an
// inventory loop on a worker, settings from the UI thread, the port closed and
// opened again): every call runs whole, one at a time, so none reads or
// writes a descriptor another has closed, and none returns another's reply.
// Run it under ThreadSanitizer too (a -DTAGWELL_SANITIZE=thread build).
#include <gtest/gtest.h>

#include <tagwell/link.h>
#include <tagwell/status.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sim/modules/magic_module.h"
#include "sim/modules/reader_module.h"
#include "tests/support/jvm.h"

using namespace tagwell::testing;
using tagwell::sim::Family;

namespace {

constexpr std::uint8_t kUntouched = 0xA5;

// One loop of calls on a thread of its own, attached to the JVM.
struct Loop {
    const char *name;
    std::function<bool(JNIEnv *)> once; // false: a call returned what it must not
};

// A method's Java name and JNI signature.
using Method = std::pair<const char *, const char *>;

// The Java object of the family's class, shared by every thread, and the
// threads that call it.
class JavaThreads : public JavaMethodTest {
protected:
    explicit JavaThreads(Family family) : JavaMethodTest(family) {}

    void look_up(std::initializer_list<Method> methods) {
        JNIEnv *env = jvm();
        env->GetJavaVM(&vm_);
        shared_ = env->NewGlobalRef(object);
        jclass cls = env->GetObjectClass(object);
        for (const Method &method : {Method{"Open", "(Ljava/lang/String;)I"}, Method{"Close", "()I"},
                                     Method{"Clean", "()I"}, Method{"Read", "([BII)I"}})
            methods_[method.first] = env->GetMethodID(cls, method.first, method.second);
        for (const Method &method : methods)
            methods_[method.first] = env->GetMethodID(cls, method.first, method.second);
        env->DeleteLocalRef(cls);
    }
    void TearDown() override {
        if (shared_ != nullptr) jvm()->DeleteGlobalRef(shared_);
        JavaMethodTest::TearDown();
    }

    jint call(JNIEnv *env, const char *method, ...) {
        va_list arguments;
        va_start(arguments, method);
        jint result = env->CallIntMethodV(shared_, methods_.at(method), arguments);
        va_end(arguments);
        if (env->ExceptionCheck()) {
            env->ExceptionDescribe();
            env->ExceptionClear();
            return -999; // no answer any loop takes
        }
        return result;
    }

    // A method that copies into an array of size bytes: true when it
    // succeeded with expected in the array, or (when failing is allowed)
    // failed and left the array as it was.
    bool copies(JNIEnv *env, const std::function<jint(jbyteArray)> &status_of, const Bytes &expected, bool may_fail) {
        const jsize size = static_cast<jsize>(expected.size());
        jbyteArray array = env->NewByteArray(size);
        const Bytes before(expected.size(), kUntouched);
        env->SetByteArrayRegion(array, 0, size, reinterpret_cast<const jbyte *>(before.data()));
        const jint status = status_of(array);
        Bytes after(expected.size());
        env->GetByteArrayRegion(array, 0, size, reinterpret_cast<jbyte *>(after.data()));
        if (status == RESULT_OK) return after == expected;
        return may_fail && status == RESULT_FAIL && after == before;
    }

    // Clean, then Read what is queued: with every other call taking its
    // whole reply, nothing is.
    Loop clean_and_read(bool port_may_be_closed) {
        return {"CleanAndRead", [this, port_may_be_closed](JNIEnv *env) {
                    const jint cleaned = call(env, "Clean");
                    jbyteArray destination = env->NewByteArray(16);
                    const jint got = call(env, "Read", destination, 0, 16);
                    if (!port_may_be_closed) return cleaned == 0 && got == 0;
                    return cleaned >= -1 && got >= -1 && got <= 16;
                }};
    }

    Loop close_and_open() {
        return {"CloseAndOpen", [this](JNIEnv *env) {
                    const jint closed = call(env, "Close");
                    const jint opened = call(env, "Open", env->NewStringUTF("/dev/ttyMSM0"));
                    // Leaves the others a moment with the port open.
                    std::this_thread::sleep_for(milliseconds(5));
                    return closed == 0 && opened == 0;
                }};
    }

    // Runs every loop on its own thread for the given time, then checks that
    // each ran and none returned what it must not.
    void run(const std::vector<Loop> &loops, milliseconds time) {
        struct Outcome {
            long rounds = 0;
            bool wrong = false;
        };
        std::vector<Outcome> outcomes(loops.size());
        std::atomic<bool> stop{false};
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < loops.size(); ++i) {
            threads.emplace_back([&, i] {
                JNIEnv *env = nullptr;
                vm_->AttachCurrentThread(reinterpret_cast<void **>(&env), nullptr);
                while (!stop && !outcomes[i].wrong) {
                    env->PushLocalFrame(16);
                    if (loops[i].once(env)) {
                        ++outcomes[i].rounds;
                    } else {
                        outcomes[i].wrong = true;
                    }
                    env->PopLocalFrame(nullptr);
                }
                vm_->DetachCurrentThread();
            });
        }
        std::this_thread::sleep_for(time);
        stop = true;
        for (std::thread &thread : threads) thread.join();
        for (std::size_t i = 0; i < loops.size(); ++i) {
            EXPECT_FALSE(outcomes[i].wrong) << loops[i].name << " returned what it must not";
            EXPECT_GT(outcomes[i].rounds, 0) << loops[i].name << " never ran";
        }
    }

private:
    JavaVM *vm_ = nullptr;
    jobject shared_ = nullptr;
    std::map<std::string, jmethodID> methods_;
};

// ---- Magic class ------------------------------------------------------------

constexpr jint kChannel = 0x2A;
constexpr jint kPower = 2000; // its reply carries 07 D0, never 2A
const Bytes kParameters = {0x01, 0x02, 0x03, 0x04};

class MagicThreads : public JavaThreads {
protected:
    MagicThreads() : JavaThreads(Family::magic) {}
    void SetUp() override {
        JavaThreads::SetUp();
        module_.edit([](tagwell::sim::MagicState &state) {
            state.channel = static_cast<std::uint8_t>(kChannel);
            state.transmit_power = static_cast<std::uint16_t>(kPower);
            std::copy(kParameters.begin(), kParameters.end(), state.parameters.begin());
        });
        attach(module_);
        look_up({{"GetChannel", "()I"}, {"GetTransmissionPower", "()I"}, {"GetParameter", "([B)I"}});
    }

    // The methods that answer; with the port always open, each call must
    // succeed with its own answer.
    std::vector<Loop> answering_loops(bool port_may_be_closed) {
        const bool may_fail = port_may_be_closed;
        return {
            {"GetChannel",
             [this, may_fail](JNIEnv *env) {
                 const jint channel = call(env, "GetChannel");
                 return channel == kChannel || (may_fail && channel == RESULT_FAIL);
             }},
            {"GetTransmissionPower",
             [this, may_fail](JNIEnv *env) {
                 const jint power = call(env, "GetTransmissionPower");
                 return power == kPower || (may_fail && power == RESULT_FAIL);
             }},
            {"GetParameter",
             [this, may_fail](JNIEnv *env) {
                 return copies(
                     env, [&](jbyteArray result) { return call(env, "GetParameter", result); }, kParameters, may_fail);
             }},
            clean_and_read(port_may_be_closed),
        };
    }

    tagwell::sim::MagicModule module_;
};

// ---- reader class -------------------------------------------------------------

constexpr jint kOutputPower = 30;
constexpr jint kAntenna = 2;
constexpr jint kRfProfile = 0xD0;
const Bytes kTemperature = {0x01, 0x23};

class ReaderThreads : public JavaThreads {
protected:
    ReaderThreads() : JavaThreads(Family::reader) {}
    void SetUp() override {
        JavaThreads::SetUp();
        module_.settings.edit([](tagwell::sim::ReaderSettings::State &state) {
            state.output_power = static_cast<std::uint8_t>(kOutputPower);
            state.work_antenna = static_cast<std::uint8_t>(kAntenna);
            state.rf_profile = static_cast<std::uint8_t>(kRfProfile);
            state.temperature_sign = kTemperature[0];
            state.temperature = kTemperature[1];
        });
        attach(module_);
        look_up({{"GetOutputPower", "(I)I"},
                 {"GetWorkAntenna", "(I)I"},
                 {"GetRfProfile", "(I)I"},
                 {"GetReaderTemperature", "(I[B)I"}});
    }

    std::vector<Loop> answering_loops(bool port_may_be_closed) {
        const bool may_fail = port_may_be_closed;
        auto value = [this, may_fail](const char *method, jint expected) {
            return Loop{method, [this, may_fail, method, expected](JNIEnv *env) {
                            const jint got = call(env, method, 1);
                            return got == expected || (may_fail && got == RESULT_FAIL);
                        }};
        };
        return {
            value("GetOutputPower", kOutputPower),
            value("GetWorkAntenna", kAntenna),
            value("GetRfProfile", kRfProfile),
            {"GetReaderTemperature",
             [this, may_fail](JNIEnv *env) {
                 return copies(
                     env, [&](jbyteArray result) { return call(env, "GetReaderTemperature", 1, result); }, kTemperature,
                     may_fail);
             }},
            clean_and_read(port_may_be_closed),
        };
    }

    tagwell::sim::ReaderModule module_;
};

} // namespace

// No call's frame or reply mixes with another's: every call succeeds with
// its own answer.
TEST_F(MagicThreads, CallsOnAnOpenPortEachGetTheirOwnReply) { run(answering_loops(false), milliseconds(2000)); }

// A call meets the port either open (and is answered) or closed (and fails
// at once), never closed under it.
TEST_F(MagicThreads, CallsWhileAnotherThreadClosesAndOpensThePortFailOrSucceedWhole) {
    std::vector<Loop> loops = answering_loops(true);
    loops.push_back(close_and_open());
    run(loops, milliseconds(2000));
    EXPECT_GT(g_port, 0) << "the last Open left the port open";
}

TEST_F(ReaderThreads, CallsOnAnOpenPortEachGetTheirOwnReply) { run(answering_loops(false), milliseconds(2000)); }

// The reader class's Open powers the module and waits for it each time.
TEST_F(ReaderThreads, CallsWhileAnotherThreadClosesAndOpensThePortFailOrSucceedWhole) {
    std::vector<Loop> loops = answering_loops(true);
    loops.push_back(close_and_open());
    run(loops, milliseconds(3000));
    EXPECT_GT(g_port, 0) << "the last Open left the port open";
}
