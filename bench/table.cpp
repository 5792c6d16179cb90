// The benchmark table: what the library costs beside the line, each figure a
// ratio of two measurements taken side by side in this run. Prints one
// tab-separated "ROW" line per figure; scripts/bench lays them out.
//
//   umockdev-wrapper build-bench/bench/tagwell_bench_table [--short]
//   LD_PRELOAD=.../libtagwell_bench_alloc_count.so umockdev-wrapper ... --allocations
//
// Every row checks what it measured and prints FAILED instead of a figure for
// a broken exchange; the program then exits with status 1.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <thread>

#include <dlfcn.h>
#include <link.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <tagwell/link.h>
#include <tagwell/status.h>

#include "bench/modules.h"
#include "bench/table.h"
#include "sim/line/fault.h"
#include "tests/support/scripted_module.h"

using namespace tagwell::bench;
namespace sim = tagwell::sim;

namespace {

constexpr long kBaud = 115200;
// A UART's receive buffer, as common modules' hosts have it.
constexpr long kReceiveBuffer = 4096;
const char *const kTty = "/dev/ttyMSM0";

// One request-and-reply Java method and the bytes of its exchange.
struct Exchange {
    const char *name;      // "GetOutputPower"
    jobject object;        // of the method's class
    const char *signature; // "(I)I" or "()I"
    bool has_argument;
    jint argument;
    jint expected; // what the method returns for the module's reply
    Bytes request;
    Bytes reply;
};

jint call(const Exchange &exchange, jmethodID method) {
    JNIEnv *env = jvm();
    const jint result = exchange.has_argument ? env->CallIntMethod(exchange.object, method, exchange.argument)
                                              : env->CallIntMethod(exchange.object, method);
    check_java(exchange.name);
    return result;
}

std::string us(double value) { return fixed(value, 1) + " us"; }

// Empties the line and what the Java calls held for Read (Cleantemp alone
// leaves the held frames).
void clean(jobject object) {
    JNIEnv *env = jvm();
    env->CallIntMethod(object, env->GetMethodID(env->GetObjectClass(object), "Clean", "()I"));
    check_java("Clean");
}
std::string verdict(bool met) { return met ? "ok" : "over target"; }

// How often the calling thread has slept and been woken (its voluntary
// context switches).
long thread_wakes() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

// The CPU time the calling thread has used, in microseconds.
double thread_cpu_us() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// One contender of row 1's measurement: one exchange; "" when it went right,
// else what broke.
using Contender = std::function<std::string()>;

// A contender's figures per block: the calling thread's CPU time and the wall
// time per exchange, and against the raw exchange's block beside it the CPU
// over it and the wall ratio.
struct BlockFigures {
    std::vector<double> cpu, wall, excess, wall_ratio;
};

// Row 1's measurement, unpaced: the raw exchange and each contender in turn,
// in blocks of 25 exchanges, a few warm-up rounds first, so that all see the
// same machine. A pty's round trip takes one of two modes (about 18 us, or
// 50 to 100 us) for a while at a time: the wall time of a run depends on
// which it lands in, the CPU time the calling thread spends on an exchange
// does not. Returns what broke, "" when nothing did.
std::string alternate_blocks(const Contender &raw, const std::vector<Contender> &contenders, BlockFigures &raw_figures,
                             std::vector<BlockFigures> &figures, const Run &run) {
    constexpr int kBlock = 25;
    const int warm_up = run.iterations(8, 1);
    const int rounds = run.iterations(120, 4);
    figures.assign(contenders.size(), BlockFigures{});
    std::string broken;
    // The CPU and wall time per exchange of one block of exchange.
    auto block = [&](const Contender &exchange, double &cpu_us, double &wall_us) {
        const auto start = Clock::now();
        const double cpu = thread_cpu_us();
        for (int i = 0; i < kBlock && broken.empty(); ++i) broken = exchange();
        cpu_us = (thread_cpu_us() - cpu) / kBlock;
        wall_us = microseconds(Clock::now() - start) / kBlock;
    };
    for (int round = 0; round < warm_up + rounds && broken.empty(); ++round) {
        for (std::size_t k = 0; k < contenders.size() && broken.empty(); ++k) {
            double cpu = 0, wall = 0, raw_cpu = 0, raw_wall = 0;
            block(contenders[k], cpu, wall);
            block(raw, raw_cpu, raw_wall);
            if (round < warm_up) continue;
            figures[k].cpu.push_back(cpu);
            figures[k].wall.push_back(wall);
            figures[k].excess.push_back(cpu - raw_cpu);
            figures[k].wall_ratio.push_back(wall / raw_wall);
            raw_figures.cpu.push_back(raw_cpu);
            raw_figures.wall.push_back(raw_wall);
        }
    }
    return broken;
}

// Judged by the CPU the contender costs over the raw exchange (the median
// over pairs of neighbouring blocks); the wall time of the pairs stands
// beside it.
Row cpu_over_raw(const std::string &id, const std::string &what, const BlockFigures &figures, const BlockFigures &raw,
                 double target, const Run &run) {
    const double over = median(figures.excess);
    return Row{id,
               what,
               us(median(figures.cpu)) + " CPU, " + (over >= 0 ? "+" : "") + fixed(over, 2) + " us (wall " +
                   us(median(figures.wall)) + ", " + fixed(median(figures.wall_ratio), 3) + " of raw)",
               "raw exchange " + us(median(raw.cpu)) + " CPU (wall " + us(median(raw.wall)) + ")",
               fixed(median(figures.cpu) / median(raw.cpu), 3),
               "<= +" + fixed(target, 1) + " us CPU",
               run.judged(over <= target)};
}

Contender raw_contender(const Exchange &exchange) {
    return [&exchange]() -> std::string {
        return raw_exchange(exchange.request, exchange.reply.size()) == exchange.reply
                   ? ""
                   : "the raw exchange got another reply";
    };
}

// Row 1: a request-and-reply Java method against the raw exchange of the
// same bytes.
Row exchange_overhead(const std::string &id, sim::Terminal &terminal, sim::Module &module, const Exchange &exchange,
                      const Run &run) {
    const std::string what = std::string("CPU per exchange over raw C, ") + exchange.name + " via Java, unpaced";
    const jmethodID method = method_of(exchange.object, exchange.name, exchange.signature);
    if (method == nullptr) return unavailable(id, what);
    terminal.line_paced(false);
    terminal.attach(module);
    Cleantemp();
    const Contender java = [&]() -> std::string {
        const jint result = call(exchange, method);
        return result == exchange.expected ? "" : "the method returned " + std::to_string(result);
    };
    BlockFigures raw;
    std::vector<BlockFigures> figures;
    const std::string broken = alternate_blocks(raw_contender(exchange), {java}, raw, figures, run);
    terminal.detach();
    if (!broken.empty()) return failed(id, what, broken);
    return cpu_over_raw(id, what, figures[0], raw, 1.5, run);
}

// Rows 1c and 1d: the reader's firmware-version query three ways in the same
// run, alternating: raw C, the Java raw class's GetFirmwareVersion, and the
// typed API's firmwareVersion() (tagwell.uhf, on the same open line).
std::vector<Row> firmware_version_overhead(sim::Terminal &terminal, sim::Module &module, jobject reader_object,
                                           const Run &run) {
    const std::string raw_what = "CPU per exchange over raw C, GetFirmwareVersion via Java, unpaced";
    const std::string typed_what = "CPU per exchange over raw C, typed firmwareVersion(), unpaced";
    JNIEnv *env = jvm();
    const jmethodID raw_method = method_of(reader_object, "GetFirmwareVersion", "(I[B)I");
    jclass typed_class = env->FindClass("tagwell/uhf/ReaderFamily");
    const jmethodID constructor = typed_class == nullptr
                                      ? nullptr
                                      : env->GetMethodID(typed_class, "<init>", "(Ljava/lang/String;I)V");
    const jmethodID version = typed_class == nullptr
                                  ? nullptr
                                  : env->GetMethodID(typed_class, "firmwareVersion", "()Ljava/lang/String;");
    if (raw_method == nullptr || constructor == nullptr || version == nullptr) {
        env->ExceptionClear();
        return {unavailable("1c", raw_what), unavailable("1d", typed_what)};
    }
    terminal.line_paced(false);
    terminal.attach(module);
    jobject typed = env->NewObject(typed_class, constructor, env->NewStringUTF(kTty), 1);
    env->CallVoidMethod(typed, env->GetMethodID(typed_class, "open", "()V"));
    check_java("ReaderFamily.open");
    Cleantemp();
    const Exchange exchange{"GetFirmwareVersion",
                            reader_object,
                            "(I[B)I",
                            true,
                            1,
                            RESULT_OK,
                            sim::reader_frame(0x01, 0x72, {}),
                            sim::reader_frame(0x01, 0x72, {0x08, 0x01})};
    jbyteArray into = env->NewByteArray(2);
    const Contender raw_class = [&]() -> std::string {
        const jint result = env->CallIntMethod(reader_object, raw_method, 1, into);
        check_java("GetFirmwareVersion");
        jbyte got[2] = {0, 0};
        env->GetByteArrayRegion(into, 0, 2, got);
        if (result != RESULT_OK || got[0] != 0x08 || got[1] != 0x01)
            return "GetFirmwareVersion returned " + std::to_string(result);
        return "";
    };
    const Contender typed_api = [&]() -> std::string {
        auto text = static_cast<jstring>(env->CallObjectMethod(typed, version));
        check_java("firmwareVersion");
        const char *chars = env->GetStringUTFChars(text, nullptr);
        const std::string value = chars;
        env->ReleaseStringUTFChars(text, chars);
        env->DeleteLocalRef(text);
        return value == "8.1" ? "" : "firmwareVersion() returned " + value;
    };
    // The typed API is Java of its own: enough calls first that it runs
    // compiled, as in an app that has run a while, not interpreted.
    std::string broken;
    for (int i = 0; i < run.iterations(6000, 10) && broken.empty(); ++i) broken = typed_api();
    BlockFigures raw;
    std::vector<BlockFigures> figures;
    if (broken.empty()) broken = alternate_blocks(raw_contender(exchange), {raw_class, typed_api}, raw, figures, run);
    terminal.detach();
    env->DeleteLocalRef(into);
    if (!broken.empty()) return {failed("1c", raw_what, broken), failed("1d", typed_what, broken)};
    return {cpu_over_raw("1c", raw_what, figures[0], raw, 1.5, run),
            cpu_over_raw("1d", typed_what, figures[1], raw, 2.0, run)};
}

struct PacedFigures {
    std::vector<double> after_last; // from the module's last write to the return
    std::vector<double> whole;      // the call's duration
    std::vector<double> raw_after_last;
    std::vector<double> raw_whole;
    std::string broken;
};

// Rows 2 and 3: the method and the raw exchange on a line-paced tty.
PacedFigures paced_exchange(sim::Terminal &terminal, sim::Module &module, const Exchange &exchange, jmethodID method,
                            int count) {
    terminal.line_paced(true);
    terminal.attach(module);
    Cleantemp();
    PacedFigures figures;
    for (int i = 0; i < count + 2 && figures.broken.empty(); ++i) {
        auto start = Clock::now();
        const jint result = call(exchange, method);
        auto returned = Clock::now();
        if (result != exchange.expected) figures.broken = "the method returned " + std::to_string(result);
        const double after_last = microseconds(returned - terminal.last_write());
        const double whole = microseconds(returned - start);
        start = Clock::now();
        const Bytes reply = raw_exchange(exchange.request, exchange.reply.size());
        returned = Clock::now();
        if (reply != exchange.reply) figures.broken = "the raw exchange got another reply";
        if (i >= 2) { // the first two warm up
            figures.after_last.push_back(after_last);
            figures.whole.push_back(whole);
            figures.raw_after_last.push_back(microseconds(returned - terminal.last_write()));
            figures.raw_whole.push_back(microseconds(returned - start));
        }
    }
    terminal.detach();
    return figures;
}

Row after_last_byte(const std::string &id, const std::string &what, const PacedFigures &figures) {
    if (!figures.broken.empty()) return failed(id, what, figures.broken);
    const double value = median(figures.after_last);
    const double worst = *std::max_element(figures.after_last.begin(), figures.after_last.end());
    const double reference = median(figures.raw_after_last);
    // A read time-out waited out would show as 100 ms or more at the worst.
    return Row{id,
               what,
               us(value) + " (max " + us(worst) + ")",
               "raw exchange " + us(reference),
               fixed(value / reference, 2),
               "< 1000 us",
               verdict(value < 1000 && worst < 100'000)};
}

// The whole exchange against the raw exchange of the same bytes on the same
// paced line in the same run: what the simulated line and the machine cost
// falls on both, so the ratio is the library's share. The wire time of the
// bytes stands beside it, for what both cost over the line itself.
Row whole_over_raw(const std::string &id, const Exchange &exchange, const PacedFigures &figures, const Run &run) {
    const std::string what = std::string("whole exchange / raw exchange, ") + exchange.name + " at 115200";
    if (!figures.broken.empty()) return failed(id, what, figures.broken);
    const double wire = static_cast<double>(exchange.request.size() + exchange.reply.size()) * byte_time_us(kBaud);
    const double value = median(figures.whole);
    const double raw = median(figures.raw_whole);
    return Row{id,
               what,
               us(value) + " (wire " + fixed(value / wire, 3) + ")",
               "raw exchange " + us(raw) + " (wire " + fixed(raw / wire, 3) + ", " + us(wire) + ")",
               fixed(value / raw, 3),
               "<= 1.05",
               run.judged(value / raw <= 1.05)};
}

// Rows 2d to 2g: the time after the last byte of what a scripted module
// answers every request with, for the method and for the raw exchange of the
// same bytes. A call that waits 100 ms or more after the last byte ends the
// row there, rather than sitting out every iteration.
Row after_scripted_answer(const std::string &id, const std::string &what, sim::Terminal &terminal,
                          const Exchange &exchange, const Bytes &line, const Run &run) {
    const jmethodID method = method_of(exchange.object, exchange.name, exchange.signature);
    if (method == nullptr) return unavailable(id, what);
    tagwell::testing::ScriptedModule module(exchange.request[0] == 0xBB ? sim::Family::magic : sim::Family::reader,
                                            line);
    terminal.line_paced(true);
    terminal.attach(module);
    Cleantemp();
    std::vector<double> after_last, raw_after_last;
    std::string broken;
    const int count = run.iterations(100, 5);
    for (int i = 0; i < count + 2 && broken.empty(); ++i) {
        const jint result = call(exchange, method);
        const double waited = microseconds(Clock::now() - terminal.last_write());
        if (result != exchange.expected) broken = "the method returned " + std::to_string(result);
        const Bytes reply = raw_exchange(exchange.request, line.size());
        const double raw_waited = microseconds(Clock::now() - terminal.last_write());
        if (reply != line) broken = "the raw exchange got another reply";
        if (i >= 2 || waited >= 100'000) {
            after_last.push_back(waited);
            raw_after_last.push_back(raw_waited);
        }
        if (waited >= 100'000) break;
        Cleantemp();
    }
    terminal.detach();
    Cleantemp();
    if (!broken.empty()) return failed(id, what, broken);
    const double value = median(after_last);
    const double worst = *std::max_element(after_last.begin(), after_last.end());
    return Row{id,
               what,
               us(value) + " (max " + us(worst) + ")",
               "raw exchange " + us(median(raw_after_last)),
               fixed(value / median(raw_after_last), 2),
               "< 1000 us",
               run.judged(value < 1000 && worst < 100'000, "waited after the last byte")};
}

// Rows 2d and 2e: a short error answer in place of the longer answer the
// method asks for. The error is the whole answer: the method fails the moment
// its last byte is in, never after waiting out the time-out of a reply that
// would have been longer.
Row short_error_answer(const std::string &id, sim::Terminal &terminal, const Exchange &exchange, const Run &run) {
    return after_scripted_answer(id, std::string("time after the last byte, an error answer to ") + exchange.name,
                                 terminal, exchange, exchange.reply, run);
}

// Rows 2f and 2g: the answer behind a stray header, which announces a length
// that takes in the answer's own bytes. The wait takes the answer the moment
// its last byte is in, as on a clean line, and holds the stray for Read.
Row behind_stray_header(const std::string &id, sim::Terminal &terminal, const Exchange &exchange, const Bytes &stray,
                        const Run &run) {
    Bytes line = stray;
    sim::append(line, exchange.reply);
    return after_scripted_answer(id,
                                 std::string("time after the last byte, ") + exchange.name + " behind a stray header",
                                 terminal, exchange, line, run);
}

// Waits until the module queues its next round of notifications (its count
// moves on): the moment a round starts going out.
bool next_round(const CountingMagicModule &module) {
    const long now = module.notifications();
    const auto give_up = Clock::now() + milliseconds(1000);
    while (module.notifications() == now) {
        if (Clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    return true;
}

// Row 4b: a getter's exchange while a continuous inventory streams, against
// a raw exchange of the same bytes in the same position: each starts at the
// same offset after a round of notifications was queued, the offsets evenly
// spaced over the round's line time, the two alternating. What the stream
// costs (an answer behind a freshly queued round waits for all of it) falls
// on both, so the ratio is the library's share. Both must find the getter's
// own answer among the notifications.
Row getter_beside_stream(sim::Terminal &terminal, const Exchange &getter, const Run &run) {
    const std::string id = "4b";
    const std::string what = std::string(getter.name) + " while a continuous inventory streams, paced 115200";
    const jmethodID method = method_of(getter.object, getter.name, getter.signature);
    if (method == nullptr) return unavailable(id, what);
    CountingMagicModule module;
    module.edit([&](sim::MagicState &state) {
        state.round_interval = milliseconds(0);
        state.round_limit = 60000;
    });
    double round_us = 0;
    for (const sim::Tag &tag : module.state().field)
        round_us += static_cast<double>(sim::magic_notification(tag).size()) * byte_time_us(kBaud);
    terminal.line_paced(true);
    terminal.attach(module);
    Cleantemp();
    const Bytes start_stream = sim::magic_frame(0x00, 0x27, {0x00, 0x03, 0x22, 0xEA, 0x60});
    writeport(start_stream.data(), static_cast<int>(start_stream.size()));
    std::this_thread::sleep_for(milliseconds(20)); // the stream is under way
    constexpr int kOffsets = 8;
    std::vector<double> during, raw;
    std::string broken;
    const int count = run.iterations(160, 8);
    for (int i = 0; i < count && broken.empty(); ++i) {
        const auto offset = std::chrono::microseconds(static_cast<long>(round_us * (i % kOffsets) / kOffsets));
        clean(getter.object);
        if (!next_round(module)) broken = "the stream stopped";
        std::this_thread::sleep_for(offset);
        auto start = Clock::now();
        const jint result = call(getter, method);
        during.push_back(microseconds(Clock::now() - start));
        if (result != getter.expected) broken = "the getter returned " + std::to_string(result);
        clean(getter.object);
        if (!next_round(module)) broken = "the stream stopped";
        std::this_thread::sleep_for(offset);
        start = Clock::now();
        if (!raw_exchange_in_stream(getter.request, getter.reply)) broken = "the raw exchange found no answer";
        raw.push_back(microseconds(Clock::now() - start));
    }
    const Bytes stop = sim::magic_frame(0x00, 0x28, {});
    writeport(stop.data(), static_cast<int>(stop.size()));
    std::this_thread::sleep_for(milliseconds(20));
    terminal.detach();
    clean(getter.object);
    if (!broken.empty()) return failed(id, what, broken);
    const double ratio = median(during) / median(raw);
    return Row{id,
               what,
               us(median(during)),
               "raw exchange in the same position " + us(median(raw)) + " (a round " + us(round_us) + ")",
               fixed(ratio, 3),
               "<= 1.05",
               run.judged(ratio <= 1.05)};
}

std::string upper_hex(const Bytes &bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// The EPCs of the module's field, as Java strings (upper-case hex).
jobjectArray field_epcs(const sim::MagicState &state) {
    JNIEnv *env = jvm();
    jclass string_class = find_class("java/lang/String");
    jobjectArray epcs = env->NewObjectArray(static_cast<jsize>(state.field.size()), string_class, nullptr);
    for (std::size_t i = 0; i < state.field.size(); ++i) {
        env->SetObjectArrayElement(epcs, static_cast<jsize>(i),
                                   env->NewStringUTF(upper_hex(state.field[i].epc).c_str()));
    }
    return epcs;
}

// A Magic module streaming rounds rounds of its field back to back.
void stream_rounds(CountingMagicModule &module, int rounds) {
    module.edit([&](sim::MagicState &state) {
        state.round_interval = milliseconds(0);
        state.round_limit = rounds;
    });
}

// Rows 4c, 4d and 4e: CPU per streamed notification on the paced line, the
// calling thread's (the session's own for 4d): the typed API's next-frame
// call (what a session's reader makes), a whole typed session handing its
// tags over on its own thread, and a Java Read loop with tagwell.frames;
// each against a raw C reader of a stream alike in the same run that wakes
// for what the line has brought (poll, then read all there is): about one
// wake a byte. Each must take every notification.
std::vector<Row> cpu_per_notification(sim::Terminal &terminal, jobject magic, const Run &run) {
    const std::string next_what = "CPU per streamed notification, the typed API's next frame, paced 115200";
    const std::string session_what = "CPU per streamed notification, a typed session's thread, paced 115200";
    const std::string read_what = "CPU per streamed notification, Read + FrameSplitter, paced 115200";
    JNIEnv *env = jvm();
    jclass line = env->FindClass("tagwell/uhf/NativeLine");
    jmethodID next_frame = line == nullptr ? nullptr : env->GetStaticMethodID(line, "nextFrame", "(Z[BI)I");
    jclass session_cpu = env->FindClass("tagwell/bench/SessionCpu");
    jmethodID run_session = session_cpu == nullptr ? nullptr : env->GetStaticMethodID(session_cpu, "run", "(JJ)[J");
    jclass stream = env->FindClass("tagwell/bench/InventoryStream");
    jmethodID run_stream = stream == nullptr
                               ? nullptr
                               : env->GetStaticMethodID(
                                     stream, "run", "(Landroid/hardware/uhf/magic/reader;IJI[Ljava/lang/String;)[J");
    if (next_frame == nullptr || run_session == nullptr || run_stream == nullptr) {
        env->ExceptionClear();
        return {unavailable("4c", next_what), unavailable("4d", session_what), unavailable("4e", read_what)};
    }
    const int rounds = run.iterations(300, 10);
    CountingMagicModule module;
    stream_rounds(module, rounds);
    const long expected = static_cast<long>(rounds) * static_cast<long>(module.state().field.size());
    long stream_bytes = 0;
    for (const sim::Tag &tag : module.state().field)
        stream_bytes += static_cast<long>(sim::magic_notification(tag).size());
    stream_bytes *= rounds;
    const Bytes start_stream = sim::magic_frame(
        0x00, 0x27, {0x00, 0x03, 0x22, static_cast<std::uint8_t>(rounds >> 8), static_cast<std::uint8_t>(rounds)});
    terminal.line_paced(true);
    terminal.attach(module);
    clean(magic);

    // The raw C reader.
    writeport(start_stream.data(), static_cast<int>(start_stream.size()));
    double cpu = thread_cpu_us();
    long wakes = thread_wakes();
    long raw_bytes = 0;
    unsigned char chunk[1024];
    while (raw_bytes < stream_bytes) {
        pollfd p{g_port, POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0) break;
        const ssize_t got = read(g_port, chunk, sizeof chunk);
        if (got > 0) raw_bytes += got;
    }
    const double per_raw = (thread_cpu_us() - cpu) / static_cast<double>(expected);
    const double raw_wakes = static_cast<double>(thread_wakes() - wakes) / static_cast<double>(expected);
    std::this_thread::sleep_for(milliseconds(20));
    terminal.detach();
    const double notification_bytes = static_cast<double>(stream_bytes) / static_cast<double>(expected);
    const std::string reference = "raw C reader " + us(per_raw) + " (" + fixed(raw_wakes, 1) + " wakes each)";
    // The raw reader wakes for what the line brings: about once a byte when
    // the module keeps the line's pace, fewer times when it falls behind and
    // sends what is overdue at once (a starved simulator). Then the reader
    // that wakes per byte did not run, and only the row's own bound is judged.
    const bool per_byte = raw_wakes >= notification_bytes / 2;
    auto judged = [&](const std::string &id, const std::string &what, double per_notification, double each) {
        const std::string measured = us(per_notification) + " (" + fixed(each, 1) + " wakes each)";
        const std::string ratio = fixed(per_notification / per_raw, 3);
        // Below the raw reader, when it woke per byte; and 70 us at most.
        const bool met = per_notification <= 70 && (!per_byte || per_notification < per_raw);
        const std::string status = per_byte ? run.judged(met)
                                            : run.judged(met) + "; not against the raw reader, which woke " +
                                                  fixed(raw_wakes, 1) + " times for " + fixed(notification_bytes, 0) +
                                                  " bytes: the module sent in bursts";
        return Row{id, what, measured, reference, ratio, per_byte ? "< raw, <= 70 us" : "<= 70 us", status};
    };
    std::vector<Row> rows;
    if (raw_bytes != stream_bytes) {
        const std::string why = "the raw reader got " + std::to_string(raw_bytes) + " of " +
                                std::to_string(stream_bytes) + " bytes";
        return {failed("4c", next_what, why), failed("4d", session_what, why), failed("4e", read_what, why)};
    }

    // The typed API's next-frame call, from a module of its own.
    {
        CountingMagicModule second;
        stream_rounds(second, rounds);
        terminal.attach(second);
        clean(magic);
        jbyteArray frame = env->NewByteArray(1024);
        writeport(start_stream.data(), static_cast<int>(start_stream.size()));
        long frames = 0;
        long silent = 0;
        cpu = thread_cpu_us();
        wakes = thread_wakes();
        while (frames < expected && silent < 100) {
            const jint got = env->CallStaticIntMethod(line, next_frame, JNI_TRUE, frame, 10);
            check_java("NativeLine.nextFrame");
            if (got < 0) break;
            if (got == 0) {
                ++silent;
                continue;
            }
            silent = 0;
            jbyte type = 0;
            env->GetByteArrayRegion(frame, 1, 1, &type);
            if (type == 0x02) ++frames;
        }
        const double library_cpu = thread_cpu_us() - cpu;
        const double each = static_cast<double>(thread_wakes() - wakes) / static_cast<double>(expected);
        env->DeleteLocalRef(frame);
        std::this_thread::sleep_for(milliseconds(20));
        terminal.detach();
        if (frames != expected || second.notifications() != expected)
            rows.push_back(failed("4c", next_what,
                                  std::to_string(frames) + " of " + std::to_string(expected) +
                                      " notifications came whole (" + std::to_string(second.notifications()) +
                                      " sent)"));
        else
            rows.push_back(judged("4c", next_what, library_cpu / static_cast<double>(expected), each));
    }

    // A Read loop, as row 4 runs it.
    {
        CountingMagicModule third;
        stream_rounds(third, rounds);
        terminal.attach(third);
        clean(magic);
        jobjectArray epcs = field_epcs(third.state());
        cpu = thread_cpu_us();
        wakes = thread_wakes();
        auto figures = static_cast<jlongArray>(
            env->CallStaticObjectMethod(stream, run_stream, magic, rounds, static_cast<jlong>(expected), 5, epcs));
        const double loop_cpu = thread_cpu_us() - cpu;
        const double each = static_cast<double>(thread_wakes() - wakes) / static_cast<double>(expected);
        check_java("InventoryStream.run");
        std::this_thread::sleep_for(milliseconds(20));
        terminal.detach();
        jlong got[6] = {0, 0, 0, 0, 0, 0};
        if (figures != nullptr) env->GetLongArrayRegion(figures, 0, 6, got);
        if (figures == nullptr || got[0] != expected || third.notifications() != expected)
            rows.push_back(failed("4e", read_what,
                                  std::to_string(got[0]) + " of " + std::to_string(expected) + " tags came through (" +
                                      std::to_string(third.notifications()) + " sent)"));
        else
            rows.push_back(judged("4e", read_what, loop_cpu / static_cast<double>(expected), each));
    }

    // A whole typed session, the module streaming on until it is stopped:
    // the session thread's CPU from its first tag to its last counted.
    {
        CountingMagicModule fourth;
        stream_rounds(fourth, 60000);
        terminal.attach(fourth);
        clean(magic);
        // A short session first, so that the Java side runs compiled in the measured one.
        env->CallStaticObjectMethod(session_cpu, run_session, static_cast<jlong>(run.iterations(200, 10)), 10000LL);
        check_java("SessionCpu.run");
        clean(magic);
        auto figures = static_cast<jlongArray>(
            env->CallStaticObjectMethod(session_cpu, run_session, static_cast<jlong>(expected), 10000LL));
        check_java("SessionCpu.run");
        std::this_thread::sleep_for(milliseconds(20));
        terminal.detach();
        clean(magic);
        jlong got[4] = {0, 0, 0, 0};
        if (figures != nullptr) env->GetLongArrayRegion(figures, 0, 4, got);
        if (figures == nullptr || got[0] < expected || got[2] != 1 || fourth.lost() != 0)
            rows.insert(rows.begin() + 1, failed("4d", session_what,
                                                 std::to_string(got[0]) + " of " + std::to_string(expected) +
                                                     " tags came" + (got[2] != 1 ? ", the session failed" : "")));
        else
            rows.insert(rows.begin() + 1, judged("4d", session_what,
                                                 static_cast<double>(got[1]) / 1e3 / static_cast<double>(expected - 1),
                                                 static_cast<double>(got[3]) / static_cast<double>(expected - 1)));
    }
    Cleantemp();
    return rows;
}

// Row 4: a continuous inventory streamed for a few seconds, read through
// Java and split by the frame helper, against what the line can carry.
Row continuous_inventory(sim::Terminal &terminal, jobject magic, const Run &run) {
    const std::string id = "4";
    const std::string what = "continuous inventory, Read + FrameSplitter, paced 115200";
    if (method_of(magic, "MultiInventory", "(I)I") == nullptr) return unavailable(id, what);
    const int rounds = run.iterations(600, 20);
    CountingMagicModule module;
    module.edit([&](sim::MagicState &state) {
        state.round_interval = milliseconds(0);
        state.round_limit = rounds;
    });
    const sim::MagicState state = module.state();
    const long expected = static_cast<long>(rounds) * static_cast<long>(state.field.size());

    JNIEnv *env = jvm();
    jobjectArray epcs = field_epcs(state);
    jclass stream = find_class("tagwell/bench/InventoryStream");
    jmethodID run_stream = env->GetStaticMethodID(stream, "run",
                                                  "(Landroid/hardware/uhf/magic/reader;IJI[Ljava/lang/String;)[J");
    check_java("InventoryStream.run");

    terminal.line_paced(true);
    terminal.attach(module);
    Cleantemp();
    // The same stream read raw, for what the simulated line itself manages.
    long stream_bytes = 0;
    for (const sim::Tag &tag : state.field) stream_bytes += static_cast<long>(sim::magic_notification(tag).size());
    stream_bytes *= rounds;
    const Bytes start_stream = sim::magic_frame(
        0x00, 0x27, {0x00, 0x03, 0x22, static_cast<std::uint8_t>(rounds >> 8), static_cast<std::uint8_t>(rounds)});
    const auto raw_start = Clock::now();
    const Bytes raw_stream = raw_exchange(start_stream, static_cast<std::size_t>(stream_bytes));
    const double raw_us = microseconds(Clock::now() - raw_start);
    const long raw_sent = module.notification_bytes();
    if (static_cast<long>(raw_stream.size()) != stream_bytes || raw_sent != stream_bytes)
        return failed(id, what,
                      "the raw read of the stream got " + std::to_string(raw_stream.size()) + " of " +
                          std::to_string(stream_bytes) + " bytes");
    const double raw_ratio = static_cast<double>(raw_stream.size() + start_stream.size()) * byte_time_us(kBaud) /
                             raw_us;

    // A short stream first, so that the Java side runs compiled in the measured one.
    const int warm_up_rounds = 20;
    module.edit([&](sim::MagicState &state_now) { state_now.round_limit = warm_up_rounds; });
    auto figures = static_cast<jlongArray>(env->CallStaticObjectMethod(
        stream, run_stream, magic, warm_up_rounds, static_cast<jlong>(warm_up_rounds * state.field.size()), 5, epcs));
    check_java("InventoryStream.run");
    if (figures == nullptr) return failed(id, what, "MultiInventory was not sent whole");
    const long before = module.notifications();
    const long bytes_before = module.notification_bytes();
    module.edit([&](sim::MagicState &state_now) { state_now.round_limit = rounds; });
    // The measured stream meets a UART's receive buffer: what the reader does
    // not take in time is lost, and the row says so.
    module.receive_buffer(g_port, kReceiveBuffer);

    figures = static_cast<jlongArray>(
        env->CallStaticObjectMethod(stream, run_stream, magic, rounds, static_cast<jlong>(expected), 5, epcs));
    check_java("InventoryStream.run");
    terminal.detach();
    if (figures == nullptr) return failed(id, what, "MultiInventory was not sent whole");
    jlong got[6];
    env->GetLongArrayRegion(figures, 0, 6, got);
    const jlong known = got[0], unknown = got[1], others = got[2], skipped = got[3], bytes = got[5];
    const double elapsed_us = static_cast<double>(got[4]) / 1000.0;
    const long sent = module.notifications() - before;
    if (sent != expected)
        return failed(id, what,
                      "the module sent " + std::to_string(sent) + " of " + std::to_string(expected) + " notifications");
    if (module.lost() != 0)
        return failed(id, what,
                      "the reader fell behind: " + std::to_string(module.lost()) + " of " + std::to_string(expected) +
                          " notifications lost (" + std::to_string(module.dropped_bytes()) + " bytes) to a full " +
                          std::to_string(kReceiveBuffer) + "-byte receive buffer");
    if (known != expected || unknown != 0 || others != 0 || skipped != 0)
        return failed(id, what,
                      std::to_string(known) + " of " + std::to_string(expected) + " tags came through (" +
                          std::to_string(unknown) + " unknown, " + std::to_string(others) + " other frames, " +
                          std::to_string(skipped) + " bytes skipped)");
    if (bytes != stream_bytes || module.notification_bytes() - bytes_before != stream_bytes)
        return failed(id, what, "Read brought other bytes than were sent");
    // MultiInventory's own 10 bytes go the other way first.
    const double line_us = static_cast<double>(10 + stream_bytes) * byte_time_us(kBaud);
    const double rate = static_cast<double>(known) / (elapsed_us / 1e6);
    const double limit = static_cast<double>(known) / (line_us / 1e6);
    return Row{id,
               what,
               fixed(rate, 1) + " tags/s (" + std::to_string(known) + ", none lost in a " +
                   std::to_string(kReceiveBuffer / 1024) + " KB receive buffer)",
               "line limit " + fixed(limit, 1) + " tags/s (raw read " + fixed(raw_ratio, 3) + ")",
               fixed(rate / limit, 3),
               ">= 0.99",
               run.judged(rate / limit >= 0.99, "under target")};
}

Bytes test_image() {
    std::ifstream in(TAGWELL_TEST_IMAGE, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Row 5: init against the boot loader, line-paced at each rate it uses.
Row firmware_load(sim::Terminal &terminal, jobject magic, const Run &run) {
    const std::string id = "5";
    const std::string what = "firmware load, init, paced 9600/115200";
    const jmethodID init = method_of(magic, "init", "(Ljava/lang/String;)I");
    if (init == nullptr) return unavailable(id, what);
    const Bytes image = test_image();
    if (image.empty()) return failed(id, what, "no test image at " TAGWELL_TEST_IMAGE);
    closeserial();
    sim::BootLoader loader(terminal, image);
    TimedLoader timed(loader);
    terminal.line_paced(true);
    terminal.attach(timed);
    JNIEnv *env = jvm();
    jstring path = env->NewStringUTF(kTty);
    const auto start = Clock::now();
    const jint result = env->CallIntMethod(magic, init, path);
    const auto returned = Clock::now();
    check_java("init");
    for (int i = 0; i < 500 && !timed.done(); ++i) std::this_thread::sleep_for(milliseconds(10));
    terminal.detach();
    if (result != 0) return failed(id, what, "init returned " + std::to_string(result));
    if (!timed.done() || !loader.loaded()) return failed(id, what, "the boot loader did not get the image whole");
    Bytes expected_transfer = {0xFD};
    expected_transfer.insert(expected_transfer.end(), image.begin(), image.end());
    expected_transfer.insert(expected_transfer.end(), 6, 0xD3);
    if (loader.transfer() != expected_transfer || loader.transfer_bytes_at_wrong_rate() != 0)
        return failed(id, what, "the image came with other bytes or at another rate");
    if (loader.count(0xFE, B9600) != 1 || loader.count(0xDB, B115200) != 1)
        return failed(id, what, "the exchange took other turns than the first sync and start answered");

    // What the exchange prescribes: eight probe reads that each wait out
    // 100 ms, the reset's 300 ms, 5 ms after each request byte, 10 ms after
    // the reopen, 5 ms before and after 0xFD and 10 ms before the end marker.
    const double waits_us = (8 * 100 + 300 + 5 + 5 + 10 + 5 + 5 + 5 + 10) * 1000.0;
    long slow_bytes = 0, fast_bytes = 0;
    for (const sim::Arrival &arrival : loader.requests()) (arrival.rate == B9600 ? slow_bytes : fast_bytes)++;
    slow_bytes += 1;                                               // the boot loader's 0xFF
    fast_bytes += 1 + static_cast<long>(loader.transfer().size()); // its 0xBF, then the transfer
    const double bytes_us = static_cast<double>(slow_bytes) * byte_time_us(9600) +
                            static_cast<double>(fast_bytes) * byte_time_us(kBaud);
    const double prescribed = waits_us + bytes_us;
    const double took = microseconds(std::max(returned, timed.done_at()) - start);
    // The physical floor beside it: the image's own bytes at the line rate,
    // which no load can beat.
    const double image_us = static_cast<double>(image.size()) * byte_time_us(kBaud);
    return Row{id,
               what,
               fixed(took / 1000, 1) + " ms",
               "waits + bytes " + fixed(prescribed / 1000, 1) + " ms (of which the image " + fixed(image_us / 1000, 1) +
                   " ms at 115200)",
               fixed(took / prescribed, 3),
               "<= 1.05",
               run.judged(took / prescribed <= 1.05)};
}

// ---- row 7: allocations of the library during every method ----------------

struct Range {
    std::uintptr_t low = 0, high = 0;
};

// The address range of the loaded object that holds address.
Range range_of(const void *address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0) return {};
    struct Search {
        const void *base;
        Range range;
    } search{info.dli_fbase, {}};
    dl_iterate_phdr(
        [](dl_phdr_info *object, std::size_t, void *data) {
            auto *found = static_cast<Search *>(data);
            Range range{~std::uintptr_t{0}, 0};
            for (int i = 0; i < object->dlpi_phnum; ++i) {
                const ElfW(Phdr) &segment = object->dlpi_phdr[i];
                if (segment.p_type != PT_LOAD) continue;
                range.low = std::min<std::uintptr_t>(range.low, object->dlpi_addr + segment.p_vaddr);
                range.high = std::max<std::uintptr_t>(range.high,
                                                      object->dlpi_addr + segment.p_vaddr + segment.p_memsz);
            }
            if (range.low <= reinterpret_cast<std::uintptr_t>(found->base) &&
                reinterpret_cast<std::uintptr_t>(found->base) < range.high) {
                found->range = range;
                return 1;
            }
            return 0;
        },
        &search);
    return search.range;
}

using Mark = void (*)();
Mark g_enter = nullptr;
Mark g_exit = nullptr;
void JNICALL enter_call(JNIEnv *, jclass) { g_enter(); }
void JNICALL exit_call(JNIEnv *, jclass) { g_exit(); }

// Every native method of both classes once, the Magic class's init included.
// Returns the count of methods called, and leaves what each module received.
int every_method(sim::Terminal &terminal, jobject reader_object, jobject magic, bool counted,
                 sim::FramedModule &magic_module, sim::FramedModule &reader_module, jsize &reader_methods) {
    JNIEnv *env = jvm();
    jclass every = find_class("tagwell/bench/EveryMethod");
    jmethodID run_every = env->GetStaticMethodID(every, "run",
                                                 "(Ljava/lang/Object;Ljava/lang/String;ZZ)[Ljava/lang/String;");
    check_java("EveryMethod.run");
    jstring path = env->NewStringUTF(kTty);
    const jboolean count = counted ? JNI_TRUE : JNI_FALSE;
    terminal.line_paced(false);
    terminal.attach(magic_module);
    auto names = static_cast<jobjectArray>(env->CallStaticObjectMethod(every, run_every, magic, path, JNI_TRUE, count));
    check_java("EveryMethod.run (Magic)");
    int called = env->GetArrayLength(names);
    terminal.detach();

    terminal.attach(reader_module);
    names = static_cast<jobjectArray>(
        env->CallStaticObjectMethod(every, run_every, reader_object, path, JNI_FALSE, count));
    check_java("EveryMethod.run (reader)");
    reader_methods = env->GetArrayLength(names);
    called += reader_methods;
    terminal.detach();
    closeport();
    return called;
}

// Row 7a: every allocation the calling thread makes while a method of the
// library runs, libc's and the C++ runtime's on its behalf included. A first
// round of every method goes uncounted: it binds the natives and lets the
// process set up what any first call of its kind sets up once (stdio's
// buffers, the JVM's reflection), as an app's first calls do.
Row allocations(sim::Terminal &terminal, jobject reader_object, jobject magic) {
    const std::string id = "7a";
    const std::string what = "heap allocations while a library call runs, every Java method once";
    using Start = void (*)(const std::uintptr_t *, int);
    using Count = long (*)();
    using Caller = std::uintptr_t (*)(long);
    auto caller = reinterpret_cast<Caller>(dlsym(RTLD_DEFAULT, "tagwell_bench_allocation_caller"));
    auto start = reinterpret_cast<Start>(dlsym(RTLD_DEFAULT, "tagwell_bench_count_allocations"));
    auto count = reinterpret_cast<Count>(dlsym(RTLD_DEFAULT, "tagwell_bench_allocations"));
    g_enter = reinterpret_cast<Mark>(dlsym(RTLD_DEFAULT, "tagwell_bench_enter"));
    g_exit = reinterpret_cast<Mark>(dlsym(RTLD_DEFAULT, "tagwell_bench_exit"));
    if (start == nullptr || count == nullptr || caller == nullptr || g_enter == nullptr || g_exit == nullptr)
        return failed(id, what, "not run under the counting preload");
    const Range jvm_code = range_of(reinterpret_cast<const void *>(&JNI_CreateJavaVM));
    if (jvm_code.high == 0) return failed(id, what, "cannot find the JVM's mapping");
    // umockdev's preload serves the library's open(): the open it interposes.
    const Range emulation = range_of(dlsym(RTLD_DEFAULT, "open"));
    const std::uintptr_t ignored[] = {jvm_code.low, jvm_code.high, emulation.low, emulation.high};

    JNIEnv *env = jvm();
    jclass marks = find_class("tagwell/bench/Allocations");
    JNINativeMethod natives[] = {
        {const_cast<char *>("enter"), const_cast<char *>("()V"), reinterpret_cast<void *>(&enter_call)},
        {const_cast<char *>("exit"), const_cast<char *>("()V"), reinterpret_cast<void *>(&exit_call)}};
    if (env->RegisterNatives(marks, natives, 2) != JNI_OK) return failed(id, what, "cannot bind the call marks");

    jsize reader_methods = 0;
    {
        CountingMagicModule magic_module;
        ReaderModule reader_module;
        every_method(terminal, reader_object, magic, false, magic_module, reader_module, reader_methods);
    }
    CountingMagicModule magic_module;
    ReaderModule reader_module;
    start(ignored, 2);
    const int called = every_method(terminal, reader_object, magic, true, magic_module, reader_module, reader_methods);
    const long allocations = count();
    // Open, Close, Clean and Read send nothing; every other method does.
    if (magic_module.frames().empty() || (reader_methods > 4 && reader_module.frames().empty()))
        return failed(id, what, "the methods sent no frame: the run exercised nothing");
    std::string callers;
    for (long i = 0; i < allocations && caller(i) != 0; ++i) {
        Dl_info info{};
        const void *at = reinterpret_cast<const void *>(caller(i));
        callers += callers.empty() ? "" : ", ";
        if (dladdr(at, &info) != 0 && info.dli_sname != nullptr)
            callers += std::string(info.dli_sname) + " in " + info.dli_fname;
        else if (info.dli_fname != nullptr)
            callers += info.dli_fname;
        else
            callers += "?";
    }
    return Row{id, what, std::to_string(allocations) + " in " + std::to_string(called) + " methods",   "",
               "", "0",  allocations == 0 ? "ok" : "FAILED: a library call allocated, from " + callers};
}

} // namespace

int main(int argc, char **argv) {
    Run run;
    bool allocations_only = false;
    bool stream_cpu_only = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--short") == 0)
            run.short_run = true;
        else if (std::strcmp(argv[i], "--allocations") == 0)
            allocations_only = true;
        else if (std::strcmp(argv[i], "--stream-cpu") == 0)
            stream_cpu_only = true;
        else {
            std::fprintf(stderr, "usage: %s [--short] [--allocations | --stream-cpu]\n", argv[0]);
            return 2;
        }
    }
    sim::Terminal terminal;
    jobject magic = new_object("android/hardware/uhf/magic/reader");
    jobject reader_object = new_object("android/hardware/uhf/reader");

    if (allocations_only) {
        print(allocations(terminal, reader_object, magic));
        return any_failed() ? 1 : 0;
    }

    if (openportserial(nullptr, TAGWELL_RATE_115200) != 0) {
        std::fprintf(stderr, "bench: cannot open the simulated tty\n");
        return 1;
    }
    if (stream_cpu_only) {
        for (const Row &row : cpu_per_notification(terminal, magic, run)) print(row);
        closeport();
        return any_failed() ? 1 : 0;
    }
    const Exchange get_output_power{"GetOutputPower",
                                    reader_object,
                                    "(I)I",
                                    true,
                                    1,
                                    ReaderModule::kPower,
                                    sim::reader_frame(0x01, 0x77, {}),
                                    sim::reader_frame(0x01, 0x77, {ReaderModule::kPower})};
    const Exchange get_transmission_power{"GetTransmissionPower",
                                          magic,
                                          "()I",
                                          false,
                                          0,
                                          2000,
                                          {0xBB, 0x00, 0xB7, 0x00, 0x00, 0xB7, 0x7E},
                                          {0xBB, 0x01, 0xB7, 0x00, 0x02, 0x07, 0xD0, 0x91, 0x7E}};
    const Exchange set_channel{"SetChannel",
                               magic,
                               "(I)I",
                               true,
                               5,
                               RESULT_OK,
                               {0xBB, 0x00, 0xAB, 0x00, 0x01, 0x05, 0xB1, 0x7E},
                               sim::magic_reply(0xAB, {0x00})};

    ReaderModule reader_module;
    sim::MagicModule magic_module;
    print(exchange_overhead("1a", terminal, reader_module, get_output_power, run));
    print(exchange_overhead("1b", terminal, magic_module, get_transmission_power, run));
    for (const Row &row : firmware_version_overhead(terminal, reader_module, reader_object, run)) print(row);

    const int paced = run.iterations(300, 10);
    PacedFigures reader_paced, magic_status, in_pieces, magic_paced;
    const jmethodID output_power = method_of(reader_object, "GetOutputPower", "(I)I");
    if (output_power != nullptr)
        reader_paced = paced_exchange(terminal, reader_module, get_output_power, output_power, paced);
    magic_status = paced_exchange(terminal, magic_module, set_channel, method_of(magic, "SetChannel", "(I)I"), paced);
    magic_paced = paced_exchange(terminal, magic_module, get_transmission_power,
                                 method_of(magic, "GetTransmissionPower", "()I"), paced);
    magic_module.set_fault_always(sim::Fault::in_pieces(milliseconds(30), 2));
    in_pieces = paced_exchange(terminal, magic_module, get_transmission_power,
                               method_of(magic, "GetTransmissionPower", "()I"), run.iterations(20, 3));
    magic_module.set_fault_always(sim::Fault::none());

    const std::string six_bytes = "time after the last byte, GetOutputPower's 6 bytes";
    print(output_power == nullptr ? unavailable("2a", six_bytes) : after_last_byte("2a", six_bytes, reader_paced));
    print(after_last_byte("2b", "time after the last byte, SetChannel's status reply", magic_status));
    print(after_last_byte("2c", "time after the last byte, GetTransmissionPower in pieces 30 ms apart", in_pieces));
    print(output_power == nullptr ? unavailable("3a", "whole exchange / raw exchange, GetOutputPower at 115200")
                                  : whole_over_raw("3a", get_output_power, reader_paced, run));
    print(whole_over_raw("3b", get_transmission_power, magic_paced, run));

    print(short_error_answer("2d", terminal,
                             Exchange{"GetTransmissionPower",
                                      magic,
                                      "()I",
                                      false,
                                      0,
                                      RESULT_FAIL,
                                      get_transmission_power.request,
                                      {0xBB, 0x01, 0xFF, 0x00, 0x01, 0x17, 0x18, 0x7E}},
                             run));
    print(short_error_answer("2e", terminal,
                             Exchange{"GetInventoryBufferTagCount", reader_object, "(I)I", true, 1, RESULT_FAIL,
                                      sim::reader_frame(0x01, 0x92, {}), sim::reader_status_frame(0x01, 0x92, 0x11)},
                             run));
    // A lone A0 takes the answer's own header for a length of 160; BB 01 FF 00
    // and the answer's header make a PL of 187.
    print(behind_stray_header("2f", terminal, get_output_power, {0xA0}, run));
    print(behind_stray_header("2g", terminal, get_transmission_power, {0xBB, 0x01, 0xFF, 0x00}, run));
    print(continuous_inventory(terminal, magic, run));
    print(getter_beside_stream(terminal, get_transmission_power, run));
    for (const Row &row : cpu_per_notification(terminal, magic, run)) print(row);
    print(firmware_load(terminal, magic, run));
    closeport();
    return any_failed() ? 1 : 0;
}
