// tagwell-sim's --tty and --power-control, as the command line takes them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/tool/options.h"
#include "tests/support/command_line.h"

using namespace tagwell::sim::tool;

using tagwell::testing::expect_refused;
using tagwell::testing::Refused;
using tagwell::testing::words;

namespace {

TEST(TtyOption, PutsTheModuleOnTheGivenTtyWithoutPowerControlUnlessAsked) {
    const Parsed plain = parse_options(words("--module magic --tty /dev/ttyUSB0 -- prog"));
    ASSERT_EQ(plain.error, "");
    EXPECT_EQ(plain.options.tty, "/dev/ttyUSB0");
    EXPECT_TRUE(plain.options.tty_given);
    EXPECT_FALSE(plain.options.power_control);

    const Parsed powered = parse_options(words("--module reader --tty=/dev/ttyACM1 --power-control -- prog"));
    ASSERT_EQ(powered.error, "");
    EXPECT_EQ(powered.options.tty, "/dev/ttyACM1");
    EXPECT_TRUE(powered.options.power_control);

    const Parsed terminal = parse_options(words("--module reader -- prog"));
    ASSERT_EQ(terminal.error, "");
    EXPECT_EQ(terminal.options.tty, "/dev/ttyMSM0");
    EXPECT_FALSE(terminal.options.tty_given);
}

TEST(TtyOption, RefusesWhatIsNoDeviceOfDevAndPowerControlAlone) {
    const Refused rows[] = {
        {"--module reader --tty ttyUSB0 -- prog", "give a device as /dev/NAME"},
        {"--module reader --tty /dev/ -- prog", "give a device as /dev/NAME"},
        {"--module reader --tty /dev/serial/by-id/x -- prog", "give a device as /dev/NAME"},
        {"--module reader --tty /dev/.. -- prog", "give a device as /dev/NAME"},
        {"--module reader --tty", "--tty needs a value"},
        {"--module reader --power-control -- prog", "--power-control belongs to --tty"},
    };
    expect_refused(rows, parse_options);
}

} // namespace
