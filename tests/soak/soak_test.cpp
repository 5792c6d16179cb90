// A long run of exchanges in one process: every reply-reading Java method of
// both classes in turn (and their send-only and Read methods), against the
// simulated reader and Magic modules, with faults mixed in, the port opened
// and closed between runs of each family. The process's open descriptors
// and resident size are the same at the end as after the first thousand
// exchanges, and every exchange without a fault answers as it did the first
// time round.
//
// TAGWELL_SOAK_EXCHANGES sets the number of exchanges (100000 by default, 10000
// under an emulator).
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <tagwell/link.h>
#include <tagwell/status.h>

#include "sim/modules/magic_module.h"
#include "sim/modules/reader_module.h"
#include "tests/support/jvm.h"

// Freed memory is given back at once, not held in ASan's quarantine, so that
// a resident size that stays flat shows nothing kept (the JVM's checked pins
// allocate and free a copy of every array they pin).
extern "C" const char *__asan_default_options() { return "quarantine_size_mb=0"; }

using namespace tagwell::testing;
using tagwell::sim::Fault;
using tagwell::sim::Family;
using tagwell::sim::FramedModule;
namespace sim = tagwell::sim;

namespace {

int count_descriptors() {
    int count = 0;
    DIR *folder = opendir("/proc/self/fd");
    if (folder == nullptr) return -1;
    while (dirent *entry = readdir(folder))
        if (entry->d_name[0] != '.') ++count;
    closedir(folder);
    return count - 1; // the folder's own descriptor
}

// The simulated terminal's own threads open and close descriptors of their
// own as a module comes and goes: the fewest seen over 50 ms.
int open_descriptors() {
    int fewest = count_descriptors();
    for (int i = 0; i < 5; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const int now = count_descriptors();
        if (now < fewest) fewest = now;
    }
    return fewest;
}

long resident_kb() {
    long pages = 0;
    long resident = 0;
    FILE *statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return -1;
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = -1;
    std::fclose(statm);
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long exchanges_wanted() {
    const char *text = std::getenv("TAGWELL_SOAK_EXCHANGES");
#ifdef TAGWELL_SOAK_UNDER_EMULATOR
    // Under qemu every exchange costs many times what it costs natively (and
    // more under the sanitizers): there the soak shows the descriptors stay
    // flat over a shorter run; the host runs do the hundred thousand.
    constexpr long kDefaultExchanges = 10000;
#else
    constexpr long kDefaultExchanges = 100000;
#endif
    const long wanted = text != nullptr ? std::atol(text) : kDefaultExchanges;
    return wanted > 2000 ? wanted : 2000;
}

// The arrays every call shares, made once, so that the run itself allocates
// nothing on the Java side.
struct Arrays {
    jbyteArray out;      // a destination long enough for every method
    jbyteArray uid;      // the ISO 18000-6B tag's UID
    jbyteArray password; // access or kill password
    jbyteArray epc;      // an EPC, a mask, an identifier's source
};

// What follows a method: its answer compared with the first one, or (for a
// method that only sends) its answer left queued for the Read that follows,
// or dropped with Clean.
enum class After { compare, read, clean };

// One method and how it is called. Only those that read their reply get faults.
struct Step {
    const char *name;
    const char *signature;
    std::function<jint(JNIEnv *, jobject, jmethodID, const Arrays &)> call;
    After after;
};

jmethodID method(JNIEnv *env, jobject object, const Step &step) {
    jclass cls = env->GetObjectClass(object);
    jmethodID id = env->GetMethodID(cls, step.name, step.signature);
    env->DeleteLocalRef(cls);
    return id;
}

using A = const Arrays &;
#define CALL(...)                                                                                                      \
    [](JNIEnv *env, jobject o, jmethodID m, A a) {                                                                     \
        (void)a;                                                                                                       \
        return env->CallIntMethod(o, m, __VA_ARGS__);                                                                  \
    }
#define CALL0() [](JNIEnv *env, jobject o, jmethodID m, A) { return env->CallIntMethod(o, m); }

// InventoryReal is left out: the module's answers to a real-time inventory
// keep coming for a while after the call, for Reads that this run does not make.
const std::vector<Step> kReaderSteps = {
    {"GetOutputPower", "(I)I", CALL(1), After::compare},
    {"SetOutputPower", "(II)I", CALL(1, 30), After::compare},
    {"GetWorkAntenna", "(I)I", CALL(1), After::compare},
    {"SetWorkAntenna", "(II)I", CALL(1, 0), After::compare},
    {"GetFrequencyRegion", "(I[B)I", CALL(1, a.out), After::compare},
    {"SetFrequencyRegion", "(IIBB)I", CALL(1, 1, (jbyte)0, (jbyte)6), After::compare},
    {"GetRfProfile", "(I)I", CALL(1), After::compare},
    {"SetRfProfile", "(II)I", CALL(1, 0xD0), After::compare},
    {"GetDrmMode", "(I)I", CALL(1), After::compare},
    {"SetDrmMode", "(II)I", CALL(1, 0), After::compare},
    {"SetBeepMode", "(II)I", CALL(1, 0), After::compare},
    {"GetImpinjFastTid", "(I)I", CALL(1), After::compare},
    {"SetImpinjFastTid", "(II)I", CALL(1, 0), After::compare},
    {"SetAntDetector", "(II)I", CALL(1, 0), After::compare},
    {"GetRFReturnLoss", "(II)I", CALL(1, 0), After::compare},
    {"WriteGpioValue", "(IIB)I", CALL(1, 3, (jbyte)1), After::compare},
    {"ReadGpioValue", "(I[B)I", CALL(1, a.out), After::compare},
    {"GetReaderTemperature", "(I[B)I", CALL(1, a.out), After::compare},
    {"GetFirmwareVersion", "(I[B)I", CALL(1, a.out), After::compare},
    {"SetReaderIdentifier", "(I[B)I", CALL(1, a.epc), After::compare},
    {"GetReaderIdentifier", "(I[B)I", CALL(1, a.out), After::compare},
    {"Inventory", "(II[B)I", CALL(1, 1, a.out), After::compare},
    {"GetInventoryBufferTagCount", "(I)I", CALL(1), After::compare},
    {"QueryTagISO18000", "(I[BB[B)I", CALL(1, a.uid, (jbyte)0x12, a.out), After::compare},
    {"LockTagISO18000", "(I[BB[B)I", CALL(1, a.uid, (jbyte)0x12, a.out), After::compare},
    {"GetAccessEpcMatch", "(I[B)I", CALL(1, a.out), After::compare},
    {"InventoryISO18000", "(I)I", CALL(1), After::read},
    {"Read", "([BII)I", CALL(a.out, 0, 1), After::clean},
    {"ReadTagISO18000", "(I[BBB)I", CALL(1, a.uid, (jbyte)0, (jbyte)8), After::clean},
    {"ReadTag", "(IIBB[B)I", CALL(1, 3, (jbyte)0, (jbyte)2, a.password), After::clean},
    {"GetInventoryBuffer", "(I)I", CALL(1), After::clean},
};

const std::vector<Step> kMagicSteps = {
    {"GetParameter", "([B)I", CALL(a.out), After::compare},
    {"SetParameter", "(III)I", CALL(1, 2, 256), After::compare},
    {"GetTransmissionPower", "()I", CALL0(), After::compare},
    {"SetTransmissionPower", "(I)I", CALL(2000), After::compare},
    {"GetChannel", "()I", CALL0(), After::compare},
    {"SetChannel", "(I)I", CALL(1), After::compare},
    {"SetFrequency", "(I)I", CALL(1), After::compare},
    {"SetAutoFrequencyHopping", "(I)I", CALL(0), After::compare},
    {"SetContinuousCarrier", "(I)I", CALL(0), After::compare},
    {"SetQuery", "(I)I", CALL(0x1020), After::compare},
    {"Query", "()I", CALL0(), After::compare},
    {"SetSelect", "(I)I", CALL(0), After::compare},
    {"Select", "(IIBB[B)I", CALL(1, 0x20, (jbyte)16, (jbyte)0, a.epc), After::compare},
    {"TestRssi", "([B)I", CALL(a.out), After::compare},
    {"ScanJammer", "([B)I", CALL(a.out), After::compare},
    {"SetIOParameter", "(IIB[B)I", CALL(1, 1, (jbyte)0, a.out), After::compare},
    {"StopMultiInventory", "()I", CALL0(), After::compare},
    {"Inventory", "()I", CALL0(), After::read},
    {"Read", "([BII)I", CALL(a.out, 0, 64), After::clean},
    {"ReadLable", "([BI[BBII)I", CALL(a.password, 12, a.epc, (jbyte)3, 0, 2), After::clean},
    {"Kill", "([BI[B)I", CALL(a.password, 12, a.epc), After::clean},
};

#undef CALL
#undef CALL0

// Whether bytes hold a frame that answers request: the same family's answer
// with the request's command code (a reader frame's fourth byte, a Magic
// answer's third).
bool answers_request(const Bytes &bytes, const Bytes &request, bool is_reader) {
    const std::size_t at = is_reader ? 3 : 2;
    if (request.size() <= at) return false;
    for (std::size_t i = 0; i + at < bytes.size(); ++i) {
        if (bytes[i] != request[0] || bytes[i + at] != request[at]) continue;
        if (is_reader || bytes[i + 1] == 0x01) return true;
    }
    return false;
}

// What the line and the held frames still have for the app, through Read
// until it brings nothing.
Bytes read_what_is_left(JNIEnv *env, jobject object, jmethodID read, jbyteArray into) {
    Bytes left;
    for (int reads = 0; reads < 32; ++reads) {
        const jint got = env->CallIntMethod(object, read, into, 0, env->GetArrayLength(into));
        if (env->ExceptionCheck() || got <= 0) break;
        const Bytes chunk = bytes_of(into);
        left.insert(left.end(), chunk.begin(), chunk.begin() + got);
    }
    return left;
}

class Soak : public TerminalTest {};

TEST_F(Soak, ExchangesInARowKeepDescriptorsAndMemoryFlat) {
    sim::Terminal &terminal = make_terminal();
    JNIEnv *env = jvm();
    LocalFrame frame(32);
    const Arrays arrays{java_bytes(64), java_bytes(Bytes{1, 2, 3, 4, 5, 6, 7, 8}), java_bytes(4),
                        java_bytes(Bytes{0x30, 0x00, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x11, 0x22})};
    const jobject reader = reader_object();
    const jobject magic = magic_object();
    const jstring path = java_string("/dev/ttyMSM0");
    jmethodID reader_clean = env->GetMethodID(env->GetObjectClass(reader), "Clean", "()I");
    jmethodID magic_clean = env->GetMethodID(env->GetObjectClass(magic), "Clean", "()I");
    jmethodID reader_read = env->GetMethodID(env->GetObjectClass(reader), "Read", "([BII)I");
    jmethodID magic_read = env->GetMethodID(env->GetObjectClass(magic), "Read", "([BII)I");

    std::vector<jmethodID> reader_ids, magic_ids;
    for (const Step &step : kReaderSteps) reader_ids.push_back(method(env, reader, step));
    for (const Step &step : kMagicSteps) magic_ids.push_back(method(env, magic, step));
    for (jmethodID id : reader_ids) ASSERT_NE(id, nullptr);
    for (jmethodID id : magic_ids) ASSERT_NE(id, nullptr);

    const long total = exchanges_wanted();
    // Runs of a thousand exchanges, reader and Magic in turn; the port is
    // opened the family's way at the start of each and closed at its end.
    // The descriptors and the resident size are taken with the port closed
    // and no module attached: after the first thousand of each family (the
    // first two runs), and at the end.
    constexpr long kRunLength = 1000;
    const long runs = (total + kRunLength - 1) / kRunLength;
    // The faults that cost no waiting, often; silences and short replies,
    // which wait out the line's time-outs, rarely.
    constexpr long kFaultEvery = 7;
    const long slow_fault_every = total / 6;

    std::map<std::string, jint> first_answer;
    long exchanges = 0, faulted = 0, slow_faults = 0, mismatches = 0, late_answers = 0;
    // Calls that took a frame that was not theirs (an earlier call's late
    // answer) as their answer: their own answer came after.
    long not_their_own = 0;
    bool after_send_only = false;
    int descriptors_early = -1;
    long resident_early = -1;

    for (long run = 0; run < runs; ++run) {
        const bool is_reader = run % 2 == 0;
        const std::vector<Step> &steps = is_reader ? kReaderSteps : kMagicSteps;
        const std::vector<jmethodID> &ids = is_reader ? reader_ids : magic_ids;
        const jobject object = is_reader ? reader : magic;
        const jmethodID clean = is_reader ? reader_clean : magic_clean;
        std::unique_ptr<FramedModule> module;
        if (is_reader)
            module = std::make_unique<sim::ReaderModule>();
        else
            module = std::make_unique<sim::MagicModule>();
        terminal.attach(*module);
        const jint opened = call_int(object, "Open", "(Ljava/lang/String;)I", path);
        ASSERT_EQ(opened, 0) << "run " << run;

        const long in_this_run = run == runs - 1 ? total - exchanges : kRunLength;
        for (long i = 0; i < in_this_run; ++i, ++exchanges) {
            const std::size_t k = static_cast<std::size_t>(i) % steps.size();
            const Step &step = steps[k];
            bool fault = false;
            if (step.after == After::compare && exchanges > 0 && exchanges % slow_fault_every == 0) {
                module->set_fault(exchanges % 2 == 0 ? Fault::bad_checksum()
                                                     : (is_reader ? Fault::silence() : Fault::short_by(1)));
                fault = true;
                ++slow_faults;
            } else if (step.after == After::compare && exchanges % kFaultEvery == 3) {
                // A damaged answer is no answer and waits out the bound: the
                // quick faults are stray bytes, a stray header among them.
                const Bytes stray_header = is_reader ? Bytes{0xA0} : Bytes{0xBB, 0x01, 0xFF, 0x00};
                module->set_fault(Fault::stale_in_front(exchanges % 2 == 0 ? stray_header : Bytes{0x00, 0x7E}));
                fault = true;
            }
            const std::size_t frames_before = step.after == After::clean ? module->frames().size() : 0;
            const jint result = step.call(env, object, ids[k], arrays);
            ASSERT_FALSE(env->ExceptionCheck()) << step.name;
            faulted += fault ? 1 : 0;
            bool answered_as_before = true;
            const bool follows_send_only = after_send_only;
            after_send_only = step.after != After::compare;
            if (step.after == After::compare && !fault) {
                const std::string key = std::string(is_reader ? "reader." : "magic.") + step.name;
                // Settings made later in a round change what the first call
                // of the round read: compare from the second round on.
                if (static_cast<std::size_t>(i) >= steps.size()) {
                    const auto first = first_answer.emplace(key, result).first;
                    answered_as_before = first->second == result;
                    if (!answered_as_before) {
                        const std::vector<Bytes> requests = module->frames();
                        const Bytes left = read_what_is_left(env, object, is_reader ? reader_read : magic_read,
                                                             arrays.out);
                        if (!requests.empty() && answers_request(left, requests.back(), is_reader) &&
                            ++not_their_own <= 5)
                            std::printf("soak: %s took a frame that was not its own at exchange %ld%s\n", key.c_str(),
                                        exchanges, follows_send_only ? ", after a send-only command" : "");
                    }
                    // The module may still be writing its answer to the
                    // send-only command before when Clean drops the queue:
                    // that answer then comes in front of this one.
                    if (!answered_as_before && follows_send_only) {
                        if (++late_answers <= 5)
                            std::printf("soak: %s answered %d after a send-only command at exchange %ld, first %d\n",
                                        key.c_str(), result, exchanges, first->second);
                    } else if (!answered_as_before && ++mismatches <= 5)
                        ADD_FAILURE() << key << " answered " << result << " at exchange " << exchanges << ", first "
                                      << first->second;
                }
            }
            if (step.after == After::clean) {
                // The module answers a send-only command in frames of its own
                // time: let them come before they are dropped.
                module->wait_for_frames(frames_before + 1, scaled(milliseconds(100)));
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            // What an app does after a fault, an unexpected answer, or an
            // answer left queued: drop whatever the module still has queued.
            if (fault || !answered_as_before || step.after == After::clean) {
                env->CallIntMethod(object, clean);
                ASSERT_FALSE(env->ExceptionCheck());
            }
        }
        call_int(object, "Close", "()I");
        terminal.detach();
        module.reset();
        if (run % 10 == 1 || run == runs - 1)
            std::printf("soak: after run %ld (%s, %ld exchanges in all): %d descriptors, %ld KB resident\n", run,
                        is_reader ? "reader" : "Magic", exchanges, open_descriptors(), resident_kb());
        if (run == 1) {
            descriptors_early = open_descriptors();
            resident_early = resident_kb();
        }
    }
    const int descriptors_late = open_descriptors();
    const long resident_late = resident_kb();

    std::printf("soak: %ld exchanges (%ld with a fault, %ld of them waiting out a time-out; %ld late answers "
                "to a send-only command; %ld calls that took a frame not their own as their answer); descriptors %d "
                "after the first thousand of each family, %d at the end; resident %ld KB after the first thousand of "
                "each family, %ld KB at the end\n",
                exchanges, faulted, slow_faults, late_answers, not_their_own, descriptors_early, descriptors_late,
                resident_early, resident_late);
    EXPECT_EQ(g_port, -1) << "the port stayed open after the last Close";
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(descriptors_late, descriptors_early);
    // The same but for what the harness's allocators settle into (the JVM's
    // checked pins, the simulated terminal's threads and frame records, and
    // under ASan its allocator's regions): a few hundred KB up and down, up
    // to about 800 KB seen under ASan. Anything kept per exchange is a heap
    // block of 32 bytes at least, 3 MB and more over a hundred thousand
    // exchanges.
#ifdef TAGWELL_SOAK_UNDER_EMULATOR
    // Under qemu the process's resident size is the emulator's, which grows
    // with its cache of translated code: only the descriptors tell here.
    std::printf("soak: under an emulator the resident size is not compared\n");
#else
    constexpr long kAllocatorSlackKb = 2048;
    EXPECT_LE(resident_late, resident_early + kAllocatorSlackKb) << "resident size grew";
#endif
}

} // namespace
