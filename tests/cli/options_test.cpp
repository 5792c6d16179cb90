// tagwell's command line alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/options.h"
#include "tests/support/command_line.h"

using namespace tagwell::cli;

using tagwell::testing::expect_refused;
using tagwell::testing::Refused;
using tagwell::testing::words;

namespace {

TEST(CliOptions, DefaultToTheTerminalAndItsPowerControlForTheReaderFamilyOnly) {
    const Parsed parsed = parse(words("inventory"));
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.command, Command::inventory);
    EXPECT_EQ(parsed.options.tty, "/dev/ttyMSM0");
    EXPECT_EQ(parsed.options.rate, 115200);
    EXPECT_EQ(parsed.options.address, 255);
    EXPECT_TRUE(takes_power_control(parsed.options, Family::reader));
    EXPECT_FALSE(takes_power_control(parsed.options, Family::magic));

    const Parsed port = parse(words("read --tty=/dev/ttyUSB0 --rate 9600 --family magic --bank tid --words 6 "
                                    "--password 0A0B0C0D --epc E200:0001"));
    ASSERT_EQ(port.error, "");
    EXPECT_EQ(port.options.family, Family::magic);
    EXPECT_EQ(port.options.bank, 2);
    EXPECT_EQ(port.options.words, 6);
    EXPECT_FALSE(takes_power_control(port.options, Family::reader)) << "a plain port has no power device";
    EXPECT_TRUE(takes_power_control(parse(words("info --tty /dev/ttyUSB0 --power-control")).options, Family::magic));
    EXPECT_FALSE(takes_power_control(parse(words("info --no-power-control")).options, Family::reader));

    const Parsed power = parse(words("power 27 --address 0x01"));
    ASSERT_EQ(power.error, "");
    EXPECT_EQ(power.options.dbm, 27);
    EXPECT_EQ(power.options.address, 1);
    EXPECT_EQ(parse(words("power")).options.dbm, -1);
    EXPECT_TRUE(parse(words("write --help")).options.help);

    // The firmware load resets the module through the terminal's power device there.
    const Parsed load = parse(words("load-firmware"));
    ASSERT_EQ(load.error, "");
    EXPECT_EQ(load.options.command, Command::load_firmware);
    EXPECT_TRUE(takes_power_control(load.options, Family::magic));
    EXPECT_FALSE(takes_power_control(parse(words("load-firmware --tty /dev/ttyUSB0")).options, Family::magic));
}

TEST(CliOptions, RefuseWhatTheCommandDoesNotTake) {
    const Refused rows[] = {
        {"", "give a command"},
        {"scan", "no such command"},
        {"info --family tape", "the families are reader and magic"},
        {"info --rate fast", "give the rate in bit/s"},
        {"info --address 256", "0 to 255"},
        {"info --tty", "--tty needs a value"},
        {"info --watch", "no such option of this command (see tagwell info --help)"},
        {"read --data 0001", "no such option of this command"},
        {"inventory --seconds 0", "whole seconds"},
        {"read --bank 4", "the banks are"},
        {"read --words 0", "1 to 255"},
        {"read --password 0102", "4 bytes"},
        {"read --epc E2001", "whole words"},
        {"write", "write needs --data"},
        {"write --data 123", "1 to 16 words"},
        {"power 34", "0 to 33"},
        {"power 20 21", "no such option"},
        {"detect --power-control", "detect asks without power control"},
        {"load-firmware --family reader", "the reader family has no boot loader"},
        {"load-firmware --watch", "no such option of this command (see tagwell load-firmware --help)"},
    };
    expect_refused(rows, parse);
}

} // namespace
