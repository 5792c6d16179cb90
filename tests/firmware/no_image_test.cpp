// The library as built by default carries no firmware image: a module whose
// firmware does not answer is left alone.
#include <gtest/gtest.h>

#include <tagwell/firmware.h>
#include <tagwell/link.h>
#include <tagwell/outcome.h>

#include <unistd.h>

#include "sim/modules/boot_loader.h"
#include "tests/support/jvm.h"
#include "tests/support/support.h"

using namespace tagwell::testing;
using tagwell::sim::BootLoader;

namespace {

// The sixth byte is the checksum, the low byte of the sum of the second to fifth: 0x00 + 0xF1 +
// 0x00 + 0x00 = 0xF1.
const Bytes kGetParameter = {0xBB, 0x00, 0xF1, 0x00, 0x00, 0xF1, 0x7E};

class NoImage : public TerminalTest, public ::testing::WithParamInterface<bool> {
protected:
    tagwell::sim::Terminal &terminal = make_terminal();
    // Members are initialised in declaration order, so terminal must stay above loader, which is
    // built from it.
    BootLoader loader{terminal, Bytes(14388, 0x5A)};
};

} // namespace

// Through rf_fw_download (false) and through the Java method init (true).
TEST_P(NoImage, SilentFirmwareEndsAfterTheProbeWithoutReset) {
    terminal.attach(loader);
    LocalFrame frame;
    jobject magic = GetParam() ? magic_object() : nullptr;

    OutputCapture err(STDERR_FILENO);
    int result = GetParam() ? call_int(magic, "init", "(Ljava/lang/String;)I", java_string("/dev/ttyMSM0"))
                            : rf_fw_download("/dev/ttyMSM0");
    std::vector<std::string> log = scanner_log(err.text());

    EXPECT_EQ(result, TAGWELL_FW_NO_IMAGE);
    tagwell_outcome outcome{};
    EXPECT_EQ(tagwell_last_outcome(&outcome), TAGWELL_OUTCOME_LOAD);
    EXPECT_EQ(outcome.stage, TAGWELL_LOAD_NO_IMAGE);
    EXPECT_TRUE(log.empty()) << "nothing logged, the reset's line neither";
    std::vector<long> power;
    for (const auto &request : terminal.power_requests()) power.push_back(request.argument);
    EXPECT_EQ(power, (std::vector<long>{IO_B_ON, IO_B_ON})) << "no reset pulse";
    Bytes received;
    for (const auto &arrival : loader.requests()) received.push_back(arrival.byte);
    EXPECT_EQ(received, kGetParameter) << "only the probe went out";
    EXPECT_EQ(g_port, -1);
    EXPECT_GE(setio, 0);
}

// The parameter also names the row, so true runs as
// Calls/NoImage.SilentFirmwareEndsAfterTheProbeWithoutReset/Init.
INSTANTIATE_TEST_SUITE_P(Calls, NoImage, ::testing::Values(false, true),
                         [](const auto &row) { return row.param ? "Init" : "Native"; });
