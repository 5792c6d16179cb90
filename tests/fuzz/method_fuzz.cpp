// Every Java method of both classes that reads the line (and those that take
// arrays and lengths), called with fuzzed arguments and array sizes through a
// real JNIEnv (an embedded JVM under -Xcheck:jni) over a scripted line.
//
// The input: byte 0 picks the method, byte 1 the port's state, bytes 2 to 4
// the lengths of up to three byte arrays (0xFF: a null array), bytes 5 to 8
// four byte arguments, bytes 9 to 12 and 13 to 16 two int arguments (high
// byte first), the rest the line (scripted_line.h).
//
// Whatever the module sends and whatever the arguments, every method:
//   - writes nothing past a Java array (-Xcheck:jni checks the guard bytes
//     of every pinned array on release) or a buffer of the library (ASan);
//   - returns a value from its documented range;
//   - succeeds, or returns a value from the reply, only on a whole answer to
//     its own command that arrived in this call and checks out (the last
//     frame the module sent: what came before it is held for Read); what it
//     returns or hands over are that answer's bytes at the places the method
//     names, and zeros past its end;
//   - leaves every array byte it does not hand over as it was, and every
//     array untouched when it fails (a status method may fill its array and
//     still fail when its frame did not go out whole: then the filling must
//     be the verified reply's).
#include <jni.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "android_hardware_uhf_magic_reader.h"
#include "android_hardware_uhf_reader.h"

#include <tagwell/link.h>
#include <tagwell/magic.h>
#include <tagwell/reader.h>
#include <tagwell/status.h>

#include "link/frame_wait.h"
#include "link/held_frames.h"

#include "tests/fuzz/scripted_line.h"
#include "tests/support/jvm_start.h"

using fuzzline::check;

namespace {

constexpr int kArrays = 3;
constexpr int kMaxArray = 255;

struct Call {
    JNIEnv *env = nullptr;
    jbyteArray array[kArrays] = {};
    int length[kArrays] = {-1, -1, -1}; // -1: a null array
    unsigned char after[kArrays][kMaxArray] = {};
    jbyte b[4] = {};
    jint x = 0;
    jint y = 0;
};

unsigned char fill(int array, int i) { return static_cast<unsigned char>(0x5A + 7 * i + 31 * array); }

const unsigned char *d() { return fuzzline::delivered(); }
int n() { return fuzzline::delivered_count(); }

// The answer a method took: a frame the module sent, now in the family's
// receive buffer (what came around it is held for Read). Set by the checks
// below.
const unsigned char *g_answer = nullptr;
int g_answer_length = 0;

// The first length bytes of the receive buffer, when the module sent them so, or nullptr.
const unsigned char *sent(const unsigned char *buffer, int length) {
    if (length < 1 || length > n() || length > 50) return nullptr;
    for (int k = 0; k + length <= n(); ++k)
        if (std::memcmp(d() + k, buffer, static_cast<std::size_t>(length)) == 0) return d() + k;
    return nullptr;
}

// The answer taken is a whole reader frame of length bytes answering the command sent, checksum good.
bool reader_verified(int length) {
    const unsigned char *answer = sent(buf, length);
    if (answer == nullptr || length < 5 || answer[0] != 0xA0 || answer[1] + 2 != length || answer[3] != messagebuf[3])
        return false;
    unsigned sum = 0;
    for (int i = 0; i < length; ++i) sum += answer[i];
    if ((sum & 0xFFu) != 0) return false;
    g_answer = answer;
    g_answer_length = length;
    return true;
}

// The answer taken is a whole Magic answer (type 01) of length bytes to the command sent, checksum good.
bool magic_verified(int length) {
    const unsigned char *answer = sent(Magicbuf, length);
    if (answer == nullptr || length < 7 || answer[0] != 0xBB || answer[1] != 0x01 ||
        (answer[3] << 8 | answer[4]) + 7 != length || answer[2] != Magicmessagebuf[2])
        return false;
    unsigned sum = 0;
    for (int i = 1; i < length - 2; ++i) sum += answer[i];
    if ((sum & 0xFFu) != answer[length - 2]) return false;
    g_answer = answer;
    g_answer_length = length;
    return true;
}

bool untouched(const Call &c, int array) {
    for (int i = 0; i < c.length[array]; ++i)
        if (c.after[array][i] != fill(array, i)) return false;
    return true;
}

void unchanged(const Call &c, int array) { check(untouched(c, array), "a method wrote into an array it must not"); }

// Array bytes at to at + count - 1 are bytes of the answer from on (0 where
// they lie past its end: nothing stale is handed over); every other byte is
// as it was.
void copied(const Call &c, int array, int at, int from, int count) {
    check(c.length[array] >= 0 && at >= 0 && count >= 0 && at + count <= c.length[array],
          "a method handed over more than its array holds");
    check(g_answer != nullptr, "a method handed over bytes of no answer");
    for (int i = 0; i < c.length[array]; ++i) {
        const int k = i - at;
        if (k >= 0 && k < count) {
            const unsigned char expected = from + k < g_answer_length ? g_answer[from + k] : 0;
            check(c.after[array][i] == expected, "an array byte that the answer did not carry");
        } else {
            check(c.after[array][i] == fill(array, i), "a method wrote past what it hands over");
        }
    }
}

void status_range(jint r) { check(r == RESULT_OK || r == RESULT_FAIL, "a status that is neither OK nor FAIL"); }
void byte_range(jint r) { check((r >= 0 && r <= 0xFF), "a reply byte outside 0 to 255"); }

// ---- Judging by the shape of the method ----

// A reader value taken from byte at of a verified reply of length bytes.
void reader_value(jint r, int length, int at) {
    byte_range(r);
    if (r != RESULT_FAIL)
        check(reader_verified(length) && r == g_answer[at], "a reader value not from a verified reply");
}

// A reader method that copies count bytes from byte 4 of a verified reply.
void reader_copy(jint r, const Call &c, int length, int count) {
    status_range(r);
    if (r == RESULT_OK || !untouched(c, 0)) {
        check(reader_verified(length), "a reader reply handed over without verifying");
        copied(c, 0, 0, 4, count);
    }
}

void magic_value(jint r) {
    byte_range(r);
    if (r != RESULT_FAIL) check(magic_verified(8) && r == g_answer[5], "a Magic value not from a verified reply");
}

void magic_status(jint r, int length, int frame) {
    status_range(r);
    if (r == RESULT_OK)
        check(magic_verified(length) && fuzzline::written_count() == frame,
              "a Magic status OK without a verified reply and the whole frame out");
}

void magic_copy(jint r, const Call &c, int length, int frame, int count) {
    magic_status(r, length, frame);
    if (r == RESULT_OK || !untouched(c, 0)) {
        check(magic_verified(length), "a Magic reply handed over without verifying");
        copied(c, 0, 0, 5, count);
    }
}

// Sends only: nothing written into any array, and nothing read once the
// request went out (the module's answer is Read's). What the line brought
// before the request is set aside whole for Read.
void send_only(jint r, const Call &c) {
    status_range(r);
    check(fuzzline::reads_after_write() == 0, "a send-only method read the line after its request");
    check(tagwell::held::size() >= fuzzline::delivered_count(), "a send-only method lost what came before its request");
    for (int i = 0; i < kArrays; ++i) unchanged(c, i);
    if (r == RESULT_OK) check(fuzzline::written_count() > 0, "a send-only method OK with nothing written");
}

int readable(const Call &c) {
    const int length = c.length[0];
    if (length <= 0 || c.x < 0 || c.x >= length || c.y <= 0) return 0;
    return c.y < length - c.x ? c.y : length - c.x;
}

void read_result(jint r, const Call &c, bool single_read) {
    check((single_read && r == -1) || (r >= 0 && r <= readable(c)), "Read reports a count it cannot have");
    if (r > 0) {
        check(r == n(), "Read reports bytes it did not take, or took bytes it does not report");
        // What Read hands over is what the line brought, from its first byte.
        g_answer = d();
        g_answer_length = n();
        copied(c, 0, c.x, 0, r);
    } else {
        unchanged(c, 0);
    }
}

// ISO 18000-6B lock and query: the 7-byte answer hands over bytes 4 and 5,
// the 6-byte error answer returns byte 4; both verified like every reply.
void iso_result(jint r, const Call &c) {
    unchanged(c, 0);
    if (r == RESULT_FAIL) {
        unchanged(c, 1);
        return;
    }
    if (reader_verified(7)) {
        check(r == RESULT_OK, "the ISO pair answer did not report OK");
        copied(c, 1, 0, 4, 2);
    } else {
        check(reader_verified(6) && r == g_answer[4], "the ISO answer's value is not byte 4 of a verified answer");
        unchanged(c, 1);
    }
}

void inventory_result(jint r, const Call &c) {
    check(r == 9 || r == RESULT_FAIL, "Inventory returned neither 9 nor FAIL");
    if (r == RESULT_FAIL) {
        unchanged(c, 0);
        return;
    }
    check(reader_verified(14) || reader_verified(6), "an inventory reply handed over without verifying");
    copied(c, 0, 0, 4, 9);
}

void access_match_result(jint r, const Call &c) {
    // A count of 17 reads as FAIL; it is told apart by the array.
    if (r == RESULT_FAIL && untouched(c, 0)) return;
    const int room = c.length[0];
    bool found = false;
    for (int length = 5; length <= 50 && !found; ++length)
        found = reader_verified(length) && r == (length - 4 < room ? length - 4 : room);
    check(found, "an access-match count that no verified answer and the array allow");
    copied(c, 0, 0, 4, r);
}

void region_result(jint r, const Call &c) {
    check(r == 3 || r == 6 || r == RESULT_FAIL, "GetFrequencyRegion returned neither 3, 6 nor FAIL");
    if (r == RESULT_FAIL) {
        unchanged(c, 0);
        return;
    }
    // Both forms hand over six bytes from byte 4: the standard form's region,
    // start, end and checksum (then zeros), the user-defined plan's region,
    // spacing, count and start frequency.
    check(reader_verified(r == 6 ? 8 : 11), "a frequency region handed over without verifying");
    copied(c, 0, 0, 4, 6);
}

void power_result(jint r) {
    check(r >= 0 && r <= 0xFFFF, "a transmit power outside 0 to 65535");
    if (r != RESULT_FAIL)
        check(magic_verified(9) && g_answer[2] == 0xB7 && r == (g_answer[5] << 8 | g_answer[6]),
              "a transmit power not from a whole, verified answer");
}

unsigned char u(jbyte value) { return static_cast<unsigned char>(value); }

// ---- The methods ----

struct Method {
    jint (*run)(Call &c);
    void (*judge)(jint r, const Call &c);
};

#define R(name) Java_android_hardware_uhf_reader_##name
#define M(name) Java_android_hardware_uhf_magic_reader_##name

const Method kMethods[] = {
    // reader: connection
    {[](Call &c) { return R(Read)(c.env, nullptr, c.array[0], c.x, c.y); },
     [](jint r, const Call &c) { read_result(r, c, false); }},
    // reader: tag operations that read a reply
    {[](Call &c) { return R(LockTagISO18000)(c.env, nullptr, c.x, c.array[0], c.b[0], c.array[1]); }, iso_result},
    {[](Call &c) { return R(QueryTagISO18000)(c.env, nullptr, c.x, c.array[0], c.b[0], c.array[1]); }, iso_result},
    {[](Call &c) { return R(Inventory)(c.env, nullptr, c.x, c.y, c.array[0]); }, inventory_result},
    {[](Call &c) { return R(GetInventoryBufferTagCount)(c.env, nullptr, c.x); },
     [](jint r, const Call &) { reader_value(r, 7, 5); }},
    {[](Call &c) { return R(SetAccessEpcMatch)(c.env, nullptr, c.x, c.y, c.b[0], c.array[0]); },
     [](jint r, const Call &c) {
         unchanged(c, 0);
         reader_value(r, 6, 4);
     }},
    {[](Call &c) { return R(GetAccessEpcMatch)(c.env, nullptr, c.x, c.array[0]); }, access_match_result},
    // reader: tag operations that only send
    {[](Call &c) { return R(InventoryISO18000)(c.env, nullptr, c.x); }, send_only},
    {[](Call &c) { return R(ReadTagISO18000)(c.env, nullptr, c.x, c.array[0], c.b[0], c.b[1]); }, send_only},
    {[](Call &c) { return R(WriteTagISO18000)(c.env, nullptr, c.x, c.array[0], c.b[0], c.b[1], c.array[1]); },
     send_only},
    {[](Call &c) { return R(InventoryReal)(c.env, nullptr, c.x, c.y); }, send_only},
    {[](Call &c) { return R(GetInventoryBuffer)(c.env, nullptr, c.x); }, send_only},
    {[](Call &c) { return R(GetAndResetInventoryBuffer)(c.env, nullptr, c.x); }, send_only},
    {[](Call &c) { return R(ReadTag)(c.env, nullptr, c.x, c.y, c.b[0], c.b[1], c.array[0]); }, send_only},
    {[](Call &c) { return R(WriteTag)(c.env, nullptr, c.x, c.array[0], c.b[0], c.b[1], c.b[2], c.array[1]); },
     send_only},
    {[](Call &c) { return R(LockTag)(c.env, nullptr, c.x, c.array[0], c.b[0], c.b[1]); }, send_only},
    {[](Call &c) { return R(KillTag)(c.env, nullptr, c.x, c.array[0]); }, send_only},

    // Magic: connection
    {[](Call &c) { return M(Read)(c.env, nullptr, c.array[0], c.x, c.y); },
     [](jint r, const Call &c) { read_result(r, c, true); }},
    // Magic: status methods
    {[](Call &c) { return M(SetIOParameter)(c.env, nullptr, c.x, c.y, c.b[0], c.array[0]); },
     [](jint r, const Call &c) { magic_copy(r, c, 10, 10, 3); }},
    {[](Call &c) { return M(TestRssi)(c.env, nullptr, c.array[0]); },
     [](jint r, const Call &c) { magic_copy(r, c, 29, 7, 22); }},
    {[](Call &c) { return M(ScanJammer)(c.env, nullptr, c.array[0]); },
     [](jint r, const Call &c) { magic_copy(r, c, 29, 7, 22); }},
    {[](Call &c) { return M(GetParameter)(c.env, nullptr, c.array[0]); },
     [](jint r, const Call &c) { magic_copy(r, c, 11, 7, 4); }},
    {[](Call &c) { return M(SetChannel)(c.env, nullptr, c.x); }, [](jint r, const Call &) { magic_status(r, 8, 8); }},
    {[](Call &c) { return M(SetFrequency)(c.env, nullptr, c.x); }, [](jint r, const Call &) { magic_status(r, 8, 8); }},
    {[](Call &c) { return M(SetQuery)(c.env, nullptr, c.x); }, [](jint r, const Call &) { magic_status(r, 8, 9); }},
    {[](Call &c) { return M(Query)(c.env, nullptr); }, [](jint r, const Call &) { magic_status(r, 9, 7); }},
    {[](Call &c) { return M(Select)(c.env, nullptr, c.x, c.y, c.b[0], c.b[1], c.array[0]); },
     [](jint r, const Call &c) {
         unchanged(c, 0);
         magic_status(r, 8, u(c.b[0]) / 8 + 14);
     }},
    {[](Call &c) { return M(StopMultiInventory)(c.env, nullptr); },
     [](jint r, const Call &) { magic_status(r, 8, 7); }},
    // Magic: value methods
    {[](Call &c) { return M(SetParameter)(c.env, nullptr, c.b[0], c.b[1], c.x); },
     [](jint r, const Call &) { magic_value(r); }},
    {[](Call &c) { return M(SetContinuousCarrier)(c.env, nullptr, c.x); },
     [](jint r, const Call &) { magic_value(r); }},
    {[](Call &c) { return M(SetTransmissionPower)(c.env, nullptr, c.x); },
     [](jint r, const Call &) { magic_value(r); }},
    {[](Call &c) { return M(SetAutoFrequencyHopping)(c.env, nullptr, c.x); },
     [](jint r, const Call &) { magic_value(r); }},
    {[](Call &c) { return M(GetChannel)(c.env, nullptr); }, [](jint r, const Call &) { magic_value(r); }},
    {[](Call &c) { return M(SetSelect)(c.env, nullptr, c.x); }, [](jint r, const Call &) { magic_value(r); }},
    {[](Call &c) { return M(GetTransmissionPower)(c.env, nullptr); }, [](jint r, const Call &) { power_result(r); }},
    // Magic: send only
    {[](Call &c) { return M(Inventory)(c.env, nullptr); }, send_only},
    {[](Call &c) { return M(MultiInventory)(c.env, nullptr, c.x); }, send_only},
    {[](Call &c) { return M(Kill)(c.env, nullptr, c.array[0], c.x, c.array[1]); }, send_only},
    {[](Call &c) { return M(Lock)(c.env, nullptr, c.array[0], c.x, c.array[1], c.y); }, send_only},
    {[](Call &c) { return M(ReadLable)(c.env, nullptr, c.array[0], c.x, c.array[1], c.b[0], c.y, c.b[1]); }, send_only},
    {[](Call &c) {
         return M(WriteLable)(c.env, nullptr, c.array[0], c.x, c.array[1], c.b[0], c.b[1], c.y, c.array[2]);
     },
     send_only},
    // reader: settings and status
    {[](Call &c) { return R(GetImpinjFastTid)(c.env, nullptr, c.x); },
     [](jint r, const Call &) { reader_value(r, 6, 4); }},
    {[](Call &c) { return R(SetImpinjFastTid)(c.env, nullptr, c.x, c.y); },
     [](jint r, const Call &) { reader_value(r, 6, 4); }},
    {[](Call &c) { return R(SetReaderIdentifier)(c.env, nullptr, c.x, c.array[0]); },
     [](jint r, const Call &c) {
         unchanged(c, 0);
         reader_value(r, 6, 4);
     }},
    {[](Call &c) { return R(GetReaderIdentifier)(c.env, nullptr, c.x, c.array[0]); },
     [](jint r, const Call &c) { reader_copy(r, c, 17, 12); }},
    {[](Call &c) { return R(GetRfProfile)(c.env, nullptr, c.x); }, [](jint r, const Call &) { reader_value(r, 6, 4); }},
    {[](Call &c) { return R(SetRfProfile)(c.env, nullptr, c.x, c.y); },
     [](jint r, const Call &) { reader_value(r, 6, 4); }},
    {[](Call &c) { return R(SetAntDetector)(c.env, nullptr, c.x, c.y); },
     [](jint r, const Call &) { reader_value(r, 6, 4); }},
    {[](Call &c) { return R(WriteGpioValue)(c.env, nullptr, c.x, c.y, c.b[0]); },
     [](jint r, const Call &) { reader_value(r, 6, 4); }},
    {[](Call &c) { return R(ReadGpioValue)(c.env, nullptr, c.x, c.array[0]); },
     [](jint r, const Call &c) { reader_copy(r, c, 7, 2); }},
    {[](Call &c) { return R(GetDrmMode)(c.env, nullptr, c.x); }, [](jint r, const Call &) { reader_value(r, 6, 4); }},
    {[](Call &c) { return R(SetDrmMode)(c.env, nullptr, c.x, c.y); },
     [](jint r, const Call &) { reader_value(r, 6, 4); }},
    {[](Call &c) { return R(GetReaderTemperature)(c.env, nullptr, c.x, c.array[0]); },
     [](jint r, const Call &c) { reader_copy(r, c, 7, 2); }},
    {[](Call &c) { return R(SetBeepMode)(c.env, nullptr, c.x, c.y); },
     [](jint r, const Call &) { reader_value(r, 6, 4); }},
    {[](Call &c) { return R(GetFrequencyRegion)(c.env, nullptr, c.x, c.array[0]); }, region_result},
    {[](Call &c) { return R(SetFrequencyRegion)(c.env, nullptr, c.x, c.y, c.b[0], c.b[1]); },
     [](jint r, const Call &) { reader_value(r, 6, 4); }},
    {[](Call &c) { return R(SetUserDefineFrequency)(c.env, nullptr, c.x, c.y, c.b[0], c.b[1]); },
     [](jint r, const Call &) { reader_value(r, 6, 4); }},
    {[](Call &c) { return R(GetRFReturnLoss)(c.env, nullptr, c.x, c.y); },
     [](jint r, const Call &) { reader_value(r, 6, 4); }},
    {[](Call &c) { return R(GetOutputPower)(c.env, nullptr, c.x); },
     [](jint r, const Call &) { reader_value(r, 6, 4); }},
    {[](Call &c) { return R(SetOutputPower)(c.env, nullptr, c.x, c.y); },
     [](jint r, const Call &) { reader_value(r, 6, 4); }},
    {[](Call &c) { return R(GetWorkAntenna)(c.env, nullptr, c.x); },
     [](jint r, const Call &) { reader_value(r, 6, 4); }},
    {[](Call &c) { return R(SetWorkAntenna)(c.env, nullptr, c.x, c.y); },
     [](jint r, const Call &) { reader_value(r, 6, 4); }},
    {[](Call &c) { return R(SetReaderAddress)(c.env, nullptr, c.x, c.y); },
     [](jint r, const Call &) { reader_value(r, 6, 4); }},
    {[](Call &c) { return R(GetFirmwareVersion)(c.env, nullptr, c.x, c.array[0]); },
     [](jint r, const Call &c) { reader_copy(r, c, 7, 2); }},
    {[](Call &c) { return R(ResetDevice)(c.env, nullptr, c.x); }, send_only},
};

#undef R
#undef M

constexpr int kMethodCount = static_cast<int>(sizeof kMethods / sizeof kMethods[0]);

JNIEnv *g_env = nullptr;

JNIEnv *jvm() {
    if (g_env != nullptr) return g_env;
    // The library's functions are linked in: no class or library path.
    g_env = tagwell::testing::start_jvm("method_fuzz", tagwell::testing::JvmOptions{});
    if (g_env == nullptr) std::abort();
    return g_env;
}

jint be32(const std::uint8_t *bytes) {
    return static_cast<jint>(static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
                             static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3]);
}

constexpr std::size_t kHead = 17;

} // namespace

// The JVM uses SIGSEGV, SIGBUS and SIGFPE on purpose and SIGUSR2 for its
// threads; the fuzzer and the sanitizers leave those signals to it, and the
// JVM's exit is no leak.
extern "C" const char *__asan_default_options() {
    return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:allow_user_segv_handler=1:detect_leaks=0";
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    static const char *const kLeaveToTheJvm[] = {"-handle_segv=0", "-handle_bus=0",  "-handle_fpe=0",
                                                 "-handle_usr1=0", "-handle_usr2=0", "-detect_leaks=0"};
    constexpr int kAdded = sizeof kLeaveToTheJvm / sizeof kLeaveToTheJvm[0];
    // Ahead of the caller's own flags, which take precedence.
    static char *arguments[256];
    if (*argc + kAdded >= 256) return 0;
    arguments[0] = (*argv)[0];
    for (int i = 0; i < kAdded; ++i) arguments[1 + i] = const_cast<char *>(kLeaveToTheJvm[i]);
    for (int i = 1; i < *argc; ++i) arguments[kAdded + i] = (*argv)[i];
    *argc += kAdded;
    arguments[*argc] = nullptr;
    *argv = arguments;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < kHead) return 0;
    JNIEnv *env = jvm();
    if (env->PushLocalFrame(8) != 0) std::abort();

    Call c;
    c.env = env;
    const Method &method = kMethods[data[0] % kMethodCount];
    const bool closed = (data[1] & 1) != 0;
    for (int i = 0; i < kArrays; ++i) {
        if (data[2 + i] == 0xFF) continue;
        c.length[i] = data[2 + i];
        c.array[i] = env->NewByteArray(c.length[i]);
        jbyte initial[kMaxArray];
        for (int k = 0; k < c.length[i]; ++k) initial[k] = static_cast<jbyte>(fill(i, k));
        env->SetByteArrayRegion(c.array[i], 0, c.length[i], initial);
    }
    for (int i = 0; i < 4; ++i) c.b[i] = static_cast<jbyte>(data[5 + i]);
    c.x = be32(data + 9);
    c.y = be32(data + 13);

    fuzzline::script_from(data + kHead, size - kHead);
    tagwell::held::clear();
    tagwell::forget_stream();
    g_answer = nullptr;
    g_answer_length = 0;
    if (!closed) fuzzline::open_line();
    g_port = closed ? -1 : fuzzline::kLineFd;

    const jint result = method.run(c);

    for (int i = 0; i < kArrays; ++i)
        if (c.array[i] != nullptr)
            env->GetByteArrayRegion(c.array[i], 0, c.length[i], reinterpret_cast<jbyte *>(c.after[i]));
    check(!env->ExceptionCheck(), "a method left a Java exception pending");
    method.judge(result, c);
    if (closed) check(fuzzline::reads() == 0 && fuzzline::written_count() == 0, "a closed port was used");

    g_port = -1;
    fuzzline::close_line();
    env->PopLocalFrame(nullptr);
    return 0;
}
