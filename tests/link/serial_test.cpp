#include <gtest/gtest.h>

#include <tagwell/link.h>

#include "tests/support/support.h"

using namespace tagwell::testing;

TEST(Smoke, OpensAndSends) {
    tagwell::sim::Terminal terminal;
    ASSERT_EQ(openport("/dev/ttyMSM0"), 0);
    const unsigned char frame[] = {0xA0, 0x03, 0x01, 0x72, 0xEA};
    EXPECT_EQ(writeport(frame, 5), 5);
    EXPECT_EQ(to_hex(terminal.receive(5, scaled(milliseconds(1000)))), "A0 03 01 72 EA");
    closeport();
    auto r = terminal.power_requests();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].request, 1u);
    EXPECT_EQ(r[0].argument, 9);
    EXPECT_EQ(r[1].argument, 8);
}

TEST(Smoke, Unopenable) {
    tagwell::sim::Layout layout;
    layout.tty_msm0 = tagwell::sim::Node::unopenable;
    layout.msm_io_zel = tagwell::sim::Node::unopenable;
    tagwell::sim::Terminal terminal(layout);
    EXPECT_EQ(openport("/dev/ttyMSM0"), -3);
    EXPECT_EQ(openportserial(nullptr, 0x1002), 0);
    const unsigned char frame[] = {1,2};
    EXPECT_EQ(writeport(frame, 2), 2);
    EXPECT_EQ(to_hex(terminal.receive(2, scaled(milliseconds(1000)), "/dev/ttyMT1")), "01 02");
    closeport();
    EXPECT_EQ(Reset(), 0);
    EXPECT_EQ(terminal.scan_writes(), "01");
}
