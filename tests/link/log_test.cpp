// TAGWELL_LOG: which of the library's log lines reach liblog (read here from
// stderr, where Debian's liblog prints them), read at every open.
#include <gtest/gtest.h>

#include <tagwell/line.h>
#include <tagwell/link.h>
#include <tagwell/status.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/jvm.h"
#include "tests/support/rows.h"

using namespace tagwell::testing;

namespace {

using tagwell::testing::operator<<;

// A capture that cannot start: its one log line is a fault report.
const char kUnwritableCapture[] = "/nonexistent-folder/line.pcapng";
const char kCaptureStops[] =
    "E TAGWELL_CAPTURE /nonexistent-folder/line.pcapng: No such file or directory, the capture stops";

void set_log(const char *value) {
    if (value == nullptr) {
        unsetenv("TAGWELL_LOG");
    } else {
        setenv("TAGWELL_LOG", value, 1);
    }
}

class LogSetting : public TerminalTest {
protected:
    void TearDown() override {
        unsetenv("TAGWELL_LOG");
        unsetenv("TAGWELL_CAPTURE");
        TerminalTest::TearDown();
    }
};

struct Setting {
    const char *name;
    const char *value; // nullptr: unset
    bool traces;
    bool faults;
};

class EachSetting : public LogSetting, public ::testing::WithParamInterface<Setting> {};

// An open whose capture fails (a fault), then two fixed trace texts, one at
// ERROR and one at INFO.
TEST_P(EachSetting, LetsThroughTheLinesItNames) {
    make_terminal();
    set_log(GetParam().value);
    setenv("TAGWELL_CAPTURE", kUnwritableCapture, 1);
    OutputCapture log(STDERR_FILENO);
    ASSERT_EQ(openport("/dev/ttyMSM0"), 0);
    unsigned char none[1];
    EXPECT_EQ(readbufauto(none, 0), 0);
    EXPECT_EQ(Reset(), 0);
    closeport();
    std::vector<std::string> expected;
    if (GetParam().faults) expected.push_back(kCaptureStops);
    if (GetParam().traces) {
        expected.push_back("E readbufauto");
        expected.push_back("I reset");
    }
    EXPECT_EQ(scanner_log(log.text()), expected);
}

INSTANTIATE_TEST_SUITE_P(Values, EachSetting,
                         ::testing::Values(Setting{"Unset", nullptr, true, true}, Setting{"Empty", "", true, true},
                                           Setting{"Trace", "trace", true, true},
                                           Setting{"Faults", "faults", false, true},
                                           Setting{"FaultsInCapitals", "FAULTS", false, true},
                                           Setting{"Off", "off", false, false},
                                           Setting{"UnknownIsTrace", "quiet", true, true}),
                         RowName());

TEST_F(LogSetting, EveryOpenReadsItAnew) {
    make_terminal();
    unsigned char none[1];
    set_log("off");
    ASSERT_EQ(openport("/dev/ttyMSM0"), 0);
    closeport();
    set_log(nullptr);
    OutputCapture quiet(STDERR_FILENO);
    readbufauto(none, 0);
    EXPECT_TRUE(scanner_log(quiet.text()).empty()) << "a close keeps the setting";

    ASSERT_EQ(openportserial(nullptr, TAGWELL_RATE_115200), 0);
    OutputCapture again(STDERR_FILENO);
    readbufauto(none, 0);
    EXPECT_EQ(scanner_log(again.text()), (std::vector<std::string>{"E readbufauto"}));
    closeport();

    // A line on any tty reads it too.
    set_log("off");
    ASSERT_EQ(tagwell_open_line("/dev/ttyMSM0", 57600, 0), TAGWELL_LINE_OPENED);
    OutputCapture line(STDERR_FILENO);
    readbufauto(none, 0);
    EXPECT_TRUE(scanner_log(line.text()).empty());
    closeport();
}

// A session of real-time rounds, as the typed API runs one, then a Magic
// open: under faults neither the per-round "Search" nor the sevens.
TEST_F(LogSetting, FaultsQuietsTheJavaClassesFixedTexts) {
    make_terminal();
    LocalFrame frame;
    jobject reader = reader_object();
    jobject magic = magic_object();
    const char kOpen[] = "(Ljava/lang/String;)I";
    constexpr int kRounds = 50;
    auto session = [&] {
        EXPECT_EQ(call_int(reader, "Open", kOpen, java_string("/dev/ttyMSM0")), 0);
        for (int round = 0; round < kRounds; ++round) {
            EXPECT_EQ(call_int(reader, "InventoryReal", "(II)I", 1, 1), RESULT_OK);
        }
        call_int(reader, "Close", "()I");
        EXPECT_EQ(call_int(magic, "Open", kOpen, java_string("/dev/ttyMSM0")), 0);
        call_int(magic, "Close", "()I");
    };

    set_log("faults");
    OutputCapture quiet(STDERR_FILENO);
    session();
    EXPECT_EQ(scanner_log(quiet.text()), std::vector<std::string>{});

    set_log(nullptr);
    OutputCapture loud(STDERR_FILENO);
    session();
    std::vector<std::string> every(kRounds, "E Search");
    every.push_back("E 77777777777777777777777777777777777777777");
    EXPECT_EQ(scanner_log(loud.text()), every);
}

} // namespace
