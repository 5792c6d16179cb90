#include <gtest/gtest.h>

#include <tagwell/link.h>

#include "tests/support/jvm.h"

using namespace tagwell::testing;

TEST(Smoke, JvmOpen) {
    tagwell::sim::Terminal terminal;
    LocalFrame frame;
    jobject reader = reader_object();
    EXPECT_EQ(call_int(reader, "Open", "(Ljava/lang/String;)I", java_string("/dev/ttyMSM0")), 0);
    terminal.send(hex("01 02 03"));
    jbyteArray a = java_bytes(5);
    EXPECT_EQ(call_int(reader, "Read", "([BII)I", a, 1, 3), 3);
    EXPECT_EQ(to_hex(bytes_of(a)), "00 01 02 03 00");
    EXPECT_EQ(call_int(reader, "Close", "()I"), 0);
}
