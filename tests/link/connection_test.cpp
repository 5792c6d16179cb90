// Open, Close, Clean and Read of both Java classes, called through the JVM.
#include <gtest/gtest.h>

#include <tagwell/link.h>

#include <unistd.h>

#include "tests/support/jvm.h"
#include "tests/support/rows.h"

using tagwell::testing::operator<<;

using namespace tagwell::testing;
using tagwell::sim::Layout;
using tagwell::sim::Node;
using tagwell::sim::Terminal;

namespace {

using tagwell::testing::operator<<;

const char kOpen[] = "(Ljava/lang/String;)I";
const char kRead[] = "([BII)I";
const char kNoArguments[] = "()I";

// One Java object of the class under test, a terminal that outlives the
// library's descriptors, and a local frame for the test's references.
class JavaLink : public TerminalTest {
protected:
    jint open(jobject object, const char *path) {
        return call_int(object, "Open", kOpen, path ? java_string(path) : nullptr);
    }
    jint read(jobject object, jbyteArray array, jint offset, jint size) {
        return call_int(object, "Read", kRead, array, offset, size);
    }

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
    void SetUp() override {
        object = GetParam().magic ? magic_object() : reader_object();
        ASSERT_EQ(GetParam().magic ? open(object, "/dev/ignored") : open(object, "/dev/ttyMSM0"), 0);
    }
    Terminal &terminal = make_terminal();
    jobject object = nullptr;
};

} // namespace

TEST_F(ReaderClass, OpenPowersTheModuleAndOpensThePath) {
    Terminal &terminal = make_terminal();
    EXPECT_EQ(open(reader, "/dev/ttyMT1"), 0);
    EXPECT_EQ(terminal.power_requests().size(), 1u);
    EXPECT_EQ(terminal.power_requests()[0].argument, IO_C_ON);
    EXPECT_EQ(terminal.line_settings("/dev/ttyMT1").c_cflag & CBAUD, static_cast<tcflag_t>(B115200));
    EXPECT_EQ(open(reader, "/dev/ttyMT1"), 1) << "already open";
    EXPECT_EQ(terminal.power_requests().size(), 2u) << "line C is switched on again";
}

TEST_F(ReaderClass, OpenWithoutAPathFailsAndTouchesNoDevice) {
    Terminal &terminal = make_terminal();
    EXPECT_EQ(open(reader, nullptr), -3);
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
    Layout layout;
    layout.tty_msm0 = Node::unopenable;
    Terminal &terminal = make_terminal(layout);
    OutputCapture log(STDERR_FILENO);
    EXPECT_EQ(open(magic, "/dev/ttyMSM0"), 0);
    EXPECT_EQ(scanner_log(log.text()),
              (std::vector<std::string>{"E 77777777777777777777777777777777777777777"}));
    const unsigned char marker[] = {0x7E};
    ASSERT_EQ(writeport(marker, 1), 1);
    EXPECT_EQ(terminal.receive(1, scaled(milliseconds(1000)), "/dev/ttyMT1"), Bytes{0x7E});
    EXPECT_TRUE(terminal.power_requests().empty());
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
    EXPECT_EQ(read(object, array, 1, 4), 4);
    EXPECT_EQ(to_hex(bytes_of(array)), "EE A0 04 01 76 EE");
}

TEST_P(BothReads, ASizeBeyondTheArrayReadsOnlyWhatFits) {
    terminal.send(hex("01 02 03 04 05 06"));
    jbyteArray array = java_bytes(4);
    EXPECT_EQ(read(object, array, 0, 10), 4);
    EXPECT_EQ(to_hex(bytes_of(array)), "01 02 03 04");
    EXPECT_EQ(pending_input(), hex("05 06"));
}

TEST_P(BothReads, AnOffsetNearTheEndIsBoundedByTheRoomLeft) {
    terminal.send(hex("01 02 03 04"));
    jbyteArray array = java_bytes(4);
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
        EXPECT_EQ(bytes_of(array), Bytes(static_cast<std::size_t>(r.length), 0xEE));
    }
    EXPECT_EQ(read(object, nullptr, 0, 4), 0);
    EXPECT_EQ(pending_input(), hex("01 02 03"));
}

TEST_P(BothReads, ReadOnAClosedPortReturnsZeroAtOnce) {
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
    EXPECT_LT(waited, scaled_ms(300));
    terminal.send(hex("BB 01"));
    EXPECT_EQ(read(magic, array, 0, 8), 2);
}

TEST_F(MagicClass, ReadOnAFailingLineReturnsTheReadsFailure) {
    make_terminal();
    FailingLine line(FailingLine::reads_fail);
    jbyteArray array = java_bytes(8, 0xEE);
    EXPECT_EQ(read(magic, array, 0, 8), -1);
    EXPECT_EQ(bytes_of(array), Bytes(8, 0xEE));
}
