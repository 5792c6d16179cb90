// A line-paced terminal moves a module's answer at the line's own pace.
#include <gtest/gtest.h>

#include <tagwell/link.h>
#include <tagwell/status.h>

#include "sim/line/terminal.h"
#include "tests/support/support.h"

using namespace tagwell::sim;
using namespace tagwell::testing;

namespace {

// Answers every byte it receives with 100 bytes.
class HundredBytes : public Module {
public:
    std::vector<Bytes> on_receive(const Bytes &) override { return {Bytes(100, 0x55)}; }
};

class LinePaced : public TerminalTest {
protected:
    HundredBytes module;
};

TEST_F(LinePaced, AHundredByteAnswerAt9600BaudTakesItsTimeOnTheLine) {
    Terminal &terminal = make_terminal();
    terminal.line_paced(true);
    terminal.attach(module);
    ASSERT_EQ(openportserial(nullptr, TAGWELL_RATE_9600), 0);

    const auto start = Clock::now();
    unsigned char request = 0x01;
    ASSERT_EQ(writeport(&request, 1), 1);
    unsigned char answer[100];
    ASSERT_EQ(readbuf(answer, sizeof answer), 100);
    const double took = elapsed_ms(start);

    // 101 bytes of 10 bit times at 9600 baud: 105 ms on a real line.
    EXPECT_GE(took, 100.0);
    EXPECT_LT(took, scaled_ms(1000));
}

} // namespace
