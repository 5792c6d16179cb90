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
#include <vector>

#include "sim/magic_module.h"
#include "tests/support/jvm.h"

using namespace tagwell::testing;
using tagwell::sim::Clock;

namespace {

constexpr jint kChannel = 0x2A;
constexpr jint kPower = 2000; // its reply carries 07 D0, never 2A
const Bytes kParameters = {0x01, 0x02, 0x03, 0x04};
constexpr std::uint8_t kUntouched = 0xA5;

// One loop of calls on a thread of its own, attached to the JVM.
struct Loop {
    const char *name;
    std::function<bool(JNIEnv *)> once; // false: a call returned what it must not
};

class Threads : public MagicJavaTest {
protected:
    void SetUp() override {
        MagicJavaTest::SetUp();
        module_.edit([](tagwell::sim::MagicState &state) {
            state.channel = static_cast<std::uint8_t>(kChannel);
            state.transmit_power = static_cast<std::uint16_t>(kPower);
            std::copy(kParameters.begin(), kParameters.end(), state.parameters.begin());
        });
        attach(module_);
        JNIEnv *env = jvm();
        env->GetJavaVM(&vm_);
        magic_ = env->NewGlobalRef(object);
        jclass cls = env->GetObjectClass(object);
        for (auto [name, signature] : {std::pair{"Open", "(Ljava/lang/String;)I"}, {"Close", "()I"},
                                       {"Clean", "()I"}, {"Read", "([BII)I"}, {"GetChannel", "()I"},
                                       {"GetTransmissionPower", "()I"}, {"GetParameter", "([B)I"}})
            methods_[name] = env->GetMethodID(cls, name, signature);
        env->DeleteLocalRef(cls);
    }
    void TearDown() override {
        jvm()->DeleteGlobalRef(magic_);
        MagicJavaTest::TearDown();
    }

    jint call(JNIEnv *env, const char *method, ...) {
        va_list arguments;
        va_start(arguments, method);
        jint result = env->CallIntMethodV(magic_, methods_.at(method), arguments);
        va_end(arguments);
        if (env->ExceptionCheck()) {
            env->ExceptionDescribe();
            env->ExceptionClear();
            return -999; // no answer any loop takes
        }
        return result;
    }

    // Runs every loop on its own thread for the given time; per loop, how
    // many rounds went as they must and whether any did not.
    struct Outcome {
        long rounds = 0;
        bool wrong = false;
    };
    std::vector<Outcome> run(const std::vector<Loop> &loops, milliseconds time) {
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
        return outcomes;
    }

    // The loops over the methods that answer; with the port always open,
    // every call must succeed.
    std::vector<Loop> answering_loops(bool port_may_be_closed) {
        auto failed = [port_may_be_closed](jint status) { return port_may_be_closed && status == RESULT_FAIL; };
        return {
            {"GetChannel",
             [this, failed](JNIEnv *env) {
                 const jint channel = call(env, "GetChannel");
                 return channel == kChannel || failed(channel);
             }},
            {"GetTransmissionPower",
             [this, failed](JNIEnv *env) {
                 const jint power = call(env, "GetTransmissionPower");
                 return power == kPower || failed(power);
             }},
            {"GetParameter",
             [this, failed](JNIEnv *env) {
                 jbyteArray result = env->NewByteArray(4);
                 const jbyte untouched[4] = {jbyte(kUntouched), jbyte(kUntouched), jbyte(kUntouched),
                                             jbyte(kUntouched)};
                 env->SetByteArrayRegion(result, 0, 4, untouched);
                 const jint status = call(env, "GetParameter", result);
                 Bytes copied(4);
                 env->GetByteArrayRegion(result, 0, 4, reinterpret_cast<jbyte *>(copied.data()));
                 return status == RESULT_OK ? copied == kParameters : failed(status) && copied == Bytes(4, kUntouched);
             }},
            {"CleanAndRead",
             [this, port_may_be_closed](JNIEnv *env) {
                 const jint cleaned = call(env, "Clean");
                 jbyteArray destination = env->NewByteArray(16);
                 const jint got = call(env, "Read", destination, 0, 16);
                 // Every other call took its whole reply: nothing is left to read.
                 if (!port_may_be_closed) return cleaned == 0 && got == 0;
                 return cleaned >= -1 && got >= -1 && got <= 16;
             }},
        };
    }

    void expect_every_loop_ran_right(const std::vector<Loop> &loops, const std::vector<Outcome> &outcomes) {
        for (std::size_t i = 0; i < loops.size(); ++i) {
            EXPECT_FALSE(outcomes[i].wrong) << loops[i].name << " returned what it must not";
            EXPECT_GT(outcomes[i].rounds, 0) << loops[i].name << " never ran";
        }
    }

    tagwell::sim::MagicModule module_;
    JavaVM *vm_ = nullptr;
    jobject magic_ = nullptr;
    std::map<std::string, jmethodID> methods_;
};

} // namespace

// No call's frame or reply mixes with another's: every call succeeds with
// its own answer.
TEST_F(Threads, CallsOnAnOpenPortEachGetTheirOwnReply) {
    const std::vector<Loop> loops = answering_loops(false);
    expect_every_loop_ran_right(loops, run(loops, milliseconds(2000)));
    EXPECT_GT(module_.frames().size(), 10u) << "the module was hardly asked";
}

// A call meets the port either open (and is answered) or closed (and fails
// at once), never closed under it.
TEST_F(Threads, CallsWhileAnotherThreadClosesAndOpensThePortFailOrSucceedWhole) {
    std::vector<Loop> loops = answering_loops(true);
    loops.push_back({"CloseAndOpen", [this](JNIEnv *env) {
                         const jint closed = call(env, "Close");
                         const jint opened = call(env, "Open", env->NewStringUTF("/dev/ttyMSM0"));
                         // Leaves the others a moment with the port open.
                         std::this_thread::sleep_for(milliseconds(5));
                         return closed == 0 && opened == 0;
                     }});
    expect_every_loop_ran_right(loops, run(loops, milliseconds(2000)));
    EXPECT_GT(g_port, 0) << "the last Open left the port open";
}
