// Open, Close, Clean and Read of both Java classes, called through the JVM.
#include <gtest/gtest.h>

#include <tagwell/link.h>
#include <tagwell/outcome.h>

#include <tagwell/status.h>

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "tests/link/other_process.h"
#include "tests/support/jvm.h"
#include "tests/support/rows.h"
#include "tests/support/scripted_module.h"

using tagwell::testing::operator<<;

using namespace tagwell::testing;
using tagwell::sim::Layout;
using tagwell::sim::Node;
using tagwell::sim::Terminal;

namespace {

using tagwell::testing::operator<<;

// JNI method descriptors: parameter types in parentheses, then the result type. They must match
// the Java declarations exactly, because the JVM looks a method up by name and descriptor
// together.
const char kOpen[] = "(Ljava/lang/String;)I";
const char kRead[] = "([BII)I";
const char kNoArguments[] = "()I";

// One Java object of the class under test, a terminal that outlives the
// library's descriptors, and a local frame for the test's references.
class JavaLink : public TerminalTest {
protected:
    jint open(jobject object, const char *path) {
        // A null C path is handed on as a Java null, which lets a test reach the native method's
        // own null handling.
        return call_int(object, "Open", kOpen, path ? java_string(path) : nullptr);
    }
    jint read(jobject object, jbyteArray array, jint offset, jint size) {
        return call_int(object, "Read", kRead, array, offset, size);
    }

    // Being a base-class member, the frame is constructed before the reader and magic members of
    // the derived fixtures, so the references those create fall inside it.
    LocalFrame frame_;
};

class ReaderClass : public JavaLink {
protected:
    jobject reader = reader_object();
};

class MagicClass : public JavaLink {
protected:
    jobject magic = magic_object();
};

// Both classes' Read, for the cases they share.
struct ReadCase {
    const char *name;
    bool magic;
};

class BothReads : public JavaLink, public ::testing::WithParamInterface<ReadCase> {
protected:
    // The two classes need different paths: the reader opens the tty it is given, while Magic's
    // Open succeeds even with a path that names no tty. An ASSERT that fails here keeps the test
    // body from running on a closed line.
    void SetUp() override {
        object = GetParam().magic ? magic_object() : reader_object();
        ASSERT_EQ(GetParam().magic ? open(object, "/dev/ignored") : open(object, "/dev/ttyMSM0"), 0);
    }
    // Initialised while the fixture is constructed, so the simulated ttys exist before SetUp opens
    // one of them.
    Terminal &terminal = make_terminal();
    jobject object = nullptr;
};

} // namespace

TEST_F(ReaderClass, OpenPowersTheModuleAndOpensThePath) {
    Terminal &terminal = make_terminal();
    EXPECT_EQ(open(reader, "/dev/ttyMT1"), 0);
    EXPECT_EQ(terminal.power_requests().size(), 1u);
    EXPECT_EQ(terminal.power_requests()[0].argument, IO_C_ON);
    // CBAUD masks the speed bits out of c_cflag, so the other control flags do not affect the
    // comparison.
    EXPECT_EQ(terminal.line_settings("/dev/ttyMT1").c_cflag & CBAUD, static_cast<tcflag_t>(B115200));
    // A second Open answers 1 rather than 0 and keeps the port, yet it still issues a power
    // request, taking the count from 1 to 2.
    EXPECT_EQ(open(reader, "/dev/ttyMT1"), 1) << "already open";
    EXPECT_EQ(terminal.power_requests().size(), 2u) << "line C is switched on again";
}

TEST_F(ReaderClass, OpenWithoutAPathFailsAndTouchesNoDevice) {
    Terminal &terminal = make_terminal();
    EXPECT_EQ(open(reader, nullptr), -3);
    EXPECT_EQ(tagwell_last_outcome(nullptr), TAGWELL_OUTCOME_BAD_ARGUMENT);
    EXPECT_TRUE(terminal.power_requests().empty());
    EXPECT_EQ(g_port, -1);
}

TEST_F(ReaderClass, OpenOfATtyThatCannotOpenFails) {
    Layout layout;
    layout.tty_mt1 = Node::unopenable;
    make_terminal(layout);
    EXPECT_EQ(open(reader, "/dev/ttyMT1"), -3);
    EXPECT_EQ(g_port, -1);
}

namespace {

// How many of this process's descriptors are open on the file at path.
int descriptors_on(const char *path) {
    struct stat device {};
    if (stat(path, &device) != 0) return -1;
    int count = 0;
    DIR *fds = opendir("/proc/self/fd");
    while (dirent *entry = readdir(fds)) {
        struct stat open_file {};
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        // Skips the directory's own dot entries. stat follows the link to the open file, and a
        // descriptor that cannot be examined is left out of the count.
        if (entry->d_name[0] != '.' && stat(link.c_str(), &open_file) == 0 && open_file.st_dev == device.st_dev &&
            open_file.st_ino == device.st_ino)
            ++count;
    }
    closedir(fds);
    return count;
}

std::vector<long> power_arguments(const Terminal &terminal) {
    std::vector<long> seen;
    for (const auto &request : terminal.power_requests()) seen.push_back(request.argument);
    return seen;
}

// A file that opens but is no tty: reading its line settings fails.
struct NotATty {
    NotATty() {
        // mkstemp overwrites the X's of path in place, so path has to be a writable array, and its
        // initialiser has already run although it is declared last. The descriptor is closed at
        // once, but the file stays until the destructor so that Open can find it by name.
        const int fd = mkstemp(path);
        if (fd >= 0) close(fd);
    }
    ~NotATty() { unlink(path); }
    NotATty(const NotATty &) = delete;
    NotATty &operator=(const NotATty &) = delete;
    char path[64] = "/tmp/tagwell-not-a-tty-XXXXXX";
};

struct FailedOpen {
    const char *name;
    Layout layout;
    bool held_elsewhere;
    bool not_a_tty;
    jint result;
    std::vector<long> power; // every power request the Open made
    int recorded;            // the outcome record's kind after it
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in place
// of a dump of its bytes.
void PrintTo(const FailedOpen &row, std::ostream *out) { *out << row.name; }

class ReaderOpenThatFails : public JavaLink, public ::testing::WithParamInterface<FailedOpen> {};

Layout mt1_unopenable() {
    Layout layout;
    layout.tty_mt1 = Node::unopenable;
    return layout;
}

Layout no_power_control() {
    Layout layout;
    layout.msm_io_zel = Node::unopenable;
    layout.scan = Node::unopenable;
    return layout;
}

} // namespace

// A failed Open leaves nothing behind: line C is off, the power-control
// device and the tty are closed. An Open that never reached the power (the
// tty does not open, or another process holds it) switches nothing at all.
TEST_P(ReaderOpenThatFails, LeavesLineCOffAndNoDeviceOpen) {
    const FailedOpen &row = GetParam();
    Terminal &terminal = make_terminal(row.layout);
    std::optional<OtherProcess> other;
    if (row.held_elsewhere) {
        other.emplace(std::vector<std::string>{"serial"});
        ASSERT_EQ(other->opened(), 0);
    }
    NotATty file;
    const int power_devices_before = descriptors_on("/dev/msm_io_zel");
    jobject reader = reader_object();
    EXPECT_EQ(open(reader, row.not_a_tty ? file.path : (row.held_elsewhere ? "/dev/ttyMSM0" : "/dev/ttyMT1")),
              row.result);
    tagwell_outcome outcome{};
    EXPECT_EQ(tagwell_last_outcome(&outcome), row.recorded) << "the record says why the Open failed";
    EXPECT_NE(outcome.error, 0) << "with its errno";
    EXPECT_EQ(power_arguments(terminal), row.power);
    EXPECT_EQ(g_port, -1);
    EXPECT_EQ(setio, -1);
    EXPECT_EQ(descriptors_on("/dev/msm_io_zel"), power_devices_before) << "the power-control device stays open";
    EXPECT_EQ(call_int(reader, "Close", kNoArguments), -1) << "a Close after it finds nothing to close";
    EXPECT_EQ(power_arguments(terminal), row.power);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, ReaderOpenThatFails,
    ::testing::Values(
        FailedOpen{"NotATty", {}, false, true, -1, {IO_C_ON, IO_C_OFF}, TAGWELL_OUTCOME_OPEN_FAILED},
        FailedOpen{"TtyDoesNotOpen", mt1_unopenable(), false, false, -3, {}, TAGWELL_OUTCOME_NO_SUCH_TTY},
        FailedOpen{"HeldByAnotherProcess", {}, true, false, -3, {}, TAGWELL_OUTCOME_LINE_BUSY},
        FailedOpen{"NoPowerControl", no_power_control(), false, false, -20, {}, TAGWELL_OUTCOME_NO_POWER_CONTROL}),
    [](const auto &p) { return std::string(p.param.name); });

// The line has one owner: while another process holds the module's tty,
// neither class's Open takes it, and nothing reaches the line or the power
// control from this process, not even through a Close.
TEST_F(JavaLink, OpenOfATtyAnotherProcessHoldsFailsUntilItLetsGo) {
    Terminal &terminal = make_terminal();
    OtherProcess other({"serial"});
    ASSERT_EQ(other.opened(), 0);
    jobject reader = reader_object();
    jobject magic = magic_object();
    EXPECT_EQ(open(reader, "/dev/ttyMSM0"), -3);
    EXPECT_EQ(tagwell_last_outcome(nullptr), TAGWELL_OUTCOME_LINE_BUSY);
    EXPECT_EQ(open(magic, nullptr), -3) << "the probe ends at the held tty";
    EXPECT_EQ(tagwell_last_outcome(nullptr), TAGWELL_OUTCOME_LINE_BUSY);
    EXPECT_EQ(g_port, -1);
    EXPECT_EQ(call_int(reader, "GetOutputPower", "(I)I", 1), RESULT_FAIL);
    EXPECT_EQ(call_int(reader, "Close", kNoArguments), -1);
    EXPECT_EQ(call_int(magic, "Close", kNoArguments), -1);
    EXPECT_TRUE(terminal.power_requests().empty());
    EXPECT_TRUE(terminal.drain().empty()) << "nothing was written to the held line";
    EXPECT_TRUE(terminal.drain(milliseconds(50), "/dev/ttyMT1").empty());

    EXPECT_EQ(other.release(), 0);
    EXPECT_EQ(open(magic, nullptr), 0) << "the tty is free once the other process closed it";
    const unsigned char marker[] = {0x5A};
    ASSERT_EQ(writeport(marker, 1), 1);
    EXPECT_EQ(terminal.receive(1, scaled(milliseconds(1000))), Bytes{0x5A});
}

// ---- who may close the line ---------------------------------------------

namespace {

enum class Side { reader, magic, native };

// A class's Open that finds the line open returns 1; the line stays its
// opener's: the other class's Close closes nothing, the opener's closes it.
// Native code has no class: what it opens either class closes, and its
// closeport closes whatever is open.
struct WhoCloses {
    const char *name;
    Side opener;
    std::optional<Side> also_opens; // its Open returns 1
    Side closer;
    int closed;      // what the closer's Close returns
    bool line_stays; // the line is open afterwards, and still carries bytes
};

class WhoMayClose : public JavaLink, public ::testing::WithParamInterface<WhoCloses> {
protected:
    jint open_by(Side side) {
        switch (side) {
        case Side::reader: return open(reader, "/dev/ttyMSM0");
        case Side::magic: return open(magic, nullptr);
        case Side::native: return openportserial(nullptr, TAGWELL_RATE_115200);
        }
        return -999;
    }
    jint close_by(Side side) {
        switch (side) {
        case Side::reader: return call_int(reader, "Close", kNoArguments);
        case Side::magic: return call_int(magic, "Close", kNoArguments);
        case Side::native: return closeport();
        }
        return -999;
    }
    jobject reader = reader_object();
    jobject magic = magic_object();
};

} // namespace

TEST_P(WhoMayClose, TheLineIsItsOpenersAlone) {
    const WhoCloses &row = GetParam();
    Terminal &terminal = make_terminal();
    ASSERT_EQ(open_by(row.opener), 0);
    if (row.also_opens) {
        ASSERT_EQ(open_by(*row.also_opens), 1) << "already open";
    }
    const std::size_t power_before = terminal.power_requests().size();

    EXPECT_EQ(close_by(row.closer), row.closed);

    if (row.line_stays) {
        EXPECT_GE(g_port, 0);
        EXPECT_EQ(terminal.power_requests().size(), power_before) << "line C left as it was";
        const unsigned char marker[] = {0x5A};
        ASSERT_EQ(writeport(marker, 1), 1);
        EXPECT_EQ(terminal.receive(1, scaled(milliseconds(1000))), Bytes{0x5A}) << "the line still carries bytes";
        EXPECT_EQ(close_by(row.opener), 0) << "its opener closes it";
    }
    EXPECT_EQ(g_port, -1);
    // Once closed, the line is nobody's: the other class opens it and owns it.
    const Side other = row.opener == Side::reader ? Side::magic : Side::reader;
    ASSERT_EQ(open_by(other), 0);
    EXPECT_EQ(close_by(row.opener == Side::native ? other : row.opener), row.opener == Side::native ? 0 : -1);
    closeport();
}

INSTANTIATE_TEST_SUITE_P(
    Table, WhoMayClose,
    ::testing::Values(WhoCloses{"ReaderOpensReaderCloses", Side::reader, std::nullopt, Side::reader, 0, false},
                      WhoCloses{"MagicOpensMagicCloses", Side::magic, std::nullopt, Side::magic, 0, false},
                      WhoCloses{"ReaderOpensTwiceReaderCloses", Side::reader, Side::reader, Side::reader, 0, false},
                      WhoCloses{"ReaderOpensMagicClosesNothing", Side::reader, Side::magic, Side::magic, -1, true},
                      WhoCloses{"MagicOpensReaderClosesNothing", Side::magic, Side::reader, Side::reader, -1, true},
                      WhoCloses{"MagicOpensWithoutTheReaderReaderClosesNothing", Side::magic, std::nullopt,
                                Side::reader, -1, true},
                      WhoCloses{"MagicOpensNativeCloses", Side::magic, Side::reader, Side::native, 0, false},
                      WhoCloses{"NativeOpensReaderCloses", Side::native, Side::reader, Side::reader, 0, false},
                      WhoCloses{"NativeOpensMagicCloses", Side::native, Side::magic, Side::magic, 0, false}),
    RowName());

TEST_F(ReaderClass, CloseSwitchesLineCOffAndCleanFlushes) {
    Terminal &terminal = make_terminal();
    EXPECT_EQ(call_int(reader, "Clean", kNoArguments), -1) << "closed port";
    ASSERT_EQ(open(reader, "/dev/ttyMSM0"), 0);
    EXPECT_EQ(call_int(reader, "Clean", kNoArguments), 0);
    EXPECT_EQ(call_int(reader, "Close", kNoArguments), 0);
    EXPECT_EQ(terminal.power_requests().back().argument, IO_C_OFF);
    EXPECT_EQ(call_int(reader, "Close", kNoArguments), -1);
}

TEST_F(MagicClass, OpenLogsAndOpensTheFirstTtyWhateverThePath) {
    Terminal &terminal = make_terminal();
    OutputCapture log(STDERR_FILENO);
    EXPECT_EQ(open(magic, "/dev/ttyMT1"), 0);
    EXPECT_EQ(tagwell_last_outcome(nullptr), TAGWELL_OUTCOME_OPENED);
    EXPECT_EQ(scanner_log(log.text()), (std::vector<std::string>{"E 77777777777777777777777777777777777777777"}));
    const unsigned char marker[] = {0x7E};
    ASSERT_EQ(writeport(marker, 1), 1);
    EXPECT_EQ(terminal.receive(1, scaled(milliseconds(1000)), "/dev/ttyMSM0"), Bytes{0x7E});
    EXPECT_TRUE(terminal.power_requests().empty());
}

// The first tty of the list is there but does not open: the Open fails with
// the reason, and no tty after it (where no module is) is opened.
TEST_F(MagicClass, OpenOfAFirstTtyThatDoesNotOpenFailsWithoutTryingTheNext) {
    Layout layout;
    layout.tty_msm0 = Node::unopenable;
    Terminal &terminal = make_terminal(layout);
    EXPECT_EQ(open(magic, nullptr), -3);
    tagwell_outcome outcome{};
    EXPECT_EQ(tagwell_last_outcome(&outcome), TAGWELL_OUTCOME_NO_SUCH_TTY);
    EXPECT_EQ(outcome.error, ENXIO);
    EXPECT_EQ(g_port, -1);
    EXPECT_TRUE(terminal.drain(milliseconds(50), "/dev/ttyMT1").empty());
}

TEST_F(MagicClass, OpenWithoutAPathProceedsAsForAnyPath) {
    make_terminal();
    EXPECT_EQ(open(magic, nullptr), 0);
    EXPECT_GE(g_port, 0);
}

TEST_F(MagicClass, CloseAndCleanActOnTheLink) {
    make_terminal();
    ASSERT_EQ(open(magic, nullptr), 0);
    EXPECT_EQ(call_int(magic, "Clean", kNoArguments), 0);
    EXPECT_EQ(call_int(magic, "Close", kNoArguments), 0);
    EXPECT_EQ(g_port, -1);
    EXPECT_EQ(call_int(magic, "Clean", kNoArguments), -1);
}

TEST_P(BothReads, CopiesWhatWasReadIntoTheArrayAtTheOffset) {
    terminal.send(hex("A0 04 01 76"));
    jbyteArray array = java_bytes(6, 0xEE);
    // Four bytes at offset 1 fill indexes 1 to 4 of six; the EE left at indexes 0 and 5 shows that
    // nothing was written on either side.
    EXPECT_EQ(read(object, array, 1, 4), 4);
    EXPECT_EQ(to_hex(bytes_of(array)), "EE A0 04 01 76 EE");
}

TEST_P(BothReads, ASizeBeyondTheArrayReadsOnlyWhatFits) {
    terminal.send(hex("01 02 03 04 05 06"));
    jbyteArray array = java_bytes(4);
    // The size is cut to the array's 4 bytes before the line is read, so 05 and 06 stay queued for
    // a later read instead of being lost.
    EXPECT_EQ(read(object, array, 0, 10), 4);
    EXPECT_EQ(to_hex(bytes_of(array)), "01 02 03 04");
    EXPECT_EQ(pending_input(), hex("05 06"));
}

TEST_P(BothReads, AnOffsetNearTheEndIsBoundedByTheRoomLeft) {
    terminal.send(hex("01 02 03 04"));
    jbyteArray array = java_bytes(4);
    // The room left is 4 - 3 = 1, so one byte is taken although four were asked for and four are
    // waiting.
    EXPECT_EQ(read(object, array, 3, 4), 1);
    EXPECT_EQ(to_hex(bytes_of(array)), "00 00 00 01");
    EXPECT_EQ(pending_input(), hex("02 03 04"));
}

TEST_P(BothReads, RefusedRequestsReadNothing) {
    terminal.send(hex("01 02 03"));
    struct Refused {
        jint length, offset, size;
    };
    const Refused refused[] = {
        {0, 0, 4},  // empty array
        {4, -1, 2}, // negative offset
        {4, 4, 2},  // offset at the end
        {4, 9, 2},  // offset past the end
        {4, 0, 0},  // nothing asked
        {4, 0, -3}, // negative size
    };
    for (const Refused &r : refused) {
        jbyteArray array = java_bytes(static_cast<std::size_t>(r.length), 0xEE);
        EXPECT_EQ(read(object, array, r.offset, r.size), 0) << r.length << " " << r.offset << " " << r.size;
        // The EE filling must survive each refusal; for the empty array this compares two empty
        // sequences.
        EXPECT_EQ(bytes_of(array), Bytes(static_cast<std::size_t>(r.length), 0xEE));
    }
    EXPECT_EQ(read(object, nullptr, 0, 4), 0);
    // Checked once after all the refusals: had one of them consumed input, a byte would be missing
    // here.
    EXPECT_EQ(pending_input(), hex("01 02 03"));
}

TEST_P(BothReads, ReadOnAClosedPortReturnsZeroAtOnce) {
    // Closes the port that SetUp opened through the library directly, leaving the Java object
    // unaware.
    closeport();
    jbyteArray array = java_bytes(4);
    // The first call binds the native method, which under an emulator takes
    // longer than a read's wait; the call that is timed is the second.
    EXPECT_EQ(read(object, array, 0, 4), 0);
    auto start = tagwell::sim::Clock::now();
    EXPECT_EQ(read(object, array, 0, 4), 0);
    EXPECT_LT(elapsed_ms(start), scaled_ms(50));
}

INSTANTIATE_TEST_SUITE_P(Classes, BothReads, ::testing::Values(ReadCase{"reader", false}, ReadCase{"magic", true}),
                         RowName());

TEST_F(ReaderClass, ReadCollectsAReplyInPiecesUntilFourEmptyReads) {
    Terminal &terminal = make_terminal();
    ASSERT_EQ(open(reader, "/dev/ttyMSM0"), 0);
    terminal.send(hex("A0 04"));
    jbyteArray array = java_bytes(6);
    auto start = tagwell::sim::Clock::now();
    EXPECT_EQ(read(reader, array, 0, 6), 2);
    // Two of six bytes arrive, then four empty reads of about 100 ms each end the wait, roughly
    // 400 ms in all. The bound of 350 leaves room for timer slack.
    EXPECT_GE(elapsed_ms(start), 350.0);
}

TEST_F(MagicClass, ReadIsOneReadOfWhatIsThere) {
    Terminal &terminal = make_terminal();
    ASSERT_EQ(open(magic, nullptr), 0);
    jbyteArray array = java_bytes(8);
    auto start = tagwell::sim::Clock::now();
    EXPECT_EQ(read(magic, array, 0, 8), 0) << "silence: one empty read";
    double waited = elapsed_ms(start);
    EXPECT_GE(waited, 80.0);
    // The upper bound tells one empty read, about 100 ms, from the reader's four.
    EXPECT_LT(waited, scaled_ms(300));
    terminal.send(hex("BB 01"));
    // Two bytes of the eight asked for are returned as they are, without waiting for more.
    EXPECT_EQ(read(magic, array, 0, 8), 2);
}

TEST_F(MagicClass, ReadOnAFailingLineReturnsTheReadsFailure) {
    make_terminal();
    FailingLine line(FailingLine::reads_fail);
    jbyteArray array = java_bytes(8, 0xEE);
    // The failure reaches Java as -1, unlike a closed port, where Read returns 0, and the array
    // keeps its filling.
    EXPECT_EQ(read(magic, array, 0, 8), -1);
    EXPECT_EQ(bytes_of(array), Bytes(8, 0xEE));
}

namespace {

// The reason a tagwell.uhf call failed with, or "" when it did not fail.
std::string typed_failure(JNIEnv *env) {
    jthrowable thrown = env->ExceptionOccurred();
    if (thrown == nullptr) return "";
    env->ExceptionClear();
    jclass uhf_exception = env->FindClass("tagwell/uhf/UhfException");
    if (uhf_exception == nullptr || !env->IsInstanceOf(thrown, uhf_exception)) {
        env->ExceptionClear();
        return "another exception";
    }
    jmethodID reason = env->GetMethodID(uhf_exception, "reason", "()Ltagwell/uhf/Reason;");
    jobject value = env->CallObjectMethod(thrown, reason);
    jmethodID name = env->GetMethodID(env->FindClass("java/lang/Enum"), "name", "()Ljava/lang/String;");
    auto text = static_cast<jstring>(env->CallObjectMethod(value, name));
    const char *chars = env->GetStringUTFChars(text, nullptr);
    std::string result = chars;
    env->ReleaseStringUTFChars(text, chars);
    return result;
}

} // namespace

// The typed API's inventory round: its first tag frame fails its checksum,
// and the round's summary counts three reads. The round fails as a garbled
// answer, not as silence, and nothing is sent after the round's request to
// find out.
TEST_F(JavaLink, ATypedInventoryWhoseFirstTagFrameFailsItsChecksumIsABadAnswer) {
    Terminal &terminal = make_terminal();
    Bytes first_tag = hex("A0 13 FF 89 00 30 00 E2 80 68 94 00 00 50 12 34 56 78 9A D0 69");
    first_tag.back() ^= 0x01;
    ScriptedModule module(tagwell::sim::Family::reader,
                          {{hex("A0 04 FF 89 01 D3"),
                            {first_tag, hex("A0 13 FF 89 00 30 00 30 34 F4 D2 1C 00 00 40 00 00 0B 1D C3 24"),
                             hex("A0 0F FF 89 00 20 00 AD 10 20 24 03 18 00 01 50 3C"),
                             hex("A0 0A FF 89 00 00 78 00 00 00 03 53")}},
                           {{}, {}}});
    terminal.attach(module);
    JNIEnv *env = jvm();
    jclass family = env->FindClass("tagwell/uhf/ReaderFamily");
    ASSERT_NE(family, nullptr);
    jobject reader = env->NewObject(family, env->GetMethodID(family, "<init>", "()V"));
    env->CallVoidMethod(reader, env->GetMethodID(family, "open", "()V"));
    ASSERT_EQ(typed_failure(env), "");
    env->CallObjectMethod(reader, env->GetMethodID(family, "inventory", "()Ljava/util/List;"));
    EXPECT_EQ(typed_failure(env), "BAD_ANSWER");
    env->CallVoidMethod(reader, env->GetMethodID(family, "close", "()V"));
    terminal.detach();
    EXPECT_EQ(module.played(), 1u);
    EXPECT_EQ(module.frames().size(), 1u) << "nothing was sent after the round's request";
    EXPECT_EQ(module.unexpected(), 0u);
}
