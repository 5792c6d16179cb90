// The stand-alone link check, the library's exported main. This program's own
// main hides it from a plain call, so it is looked up in the library.
#include <gtest/gtest.h>

#include <tagwell/link.h>
#include <tagwell/reader.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "sim/modules/magic_module.h"
#include "tests/support/support.h"

using namespace tagwell::testing;
using tagwell::sim::Layout;
using tagwell::sim::MagicModule;
using tagwell::sim::Node;

namespace {

using LinkCheck = int (*)();

LinkCheck library_main() {
    Dl_info library{};
    if (dladdr(reinterpret_cast<void *>(&openportserial), &library) == 0) return nullptr;
    void *handle = dlopen(library.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return nullptr;
    auto check = reinterpret_cast<LinkCheck>(dlsym(handle, "main"));
    dlclose(handle);
    return check;
}

const Bytes kStopFrame = {0xBB, 0x00, 0x28, 0x00, 0x00, 0x28, 0x7E};

class StandAloneCheck : public TerminalTest {
protected:
    void SetUp() override {
        ASSERT_NE(check, nullptr) << "the library exports main";
        std::memset(buf, 0xAA, sizeof buf);
    }

    // Runs the check (its result is always 0), with what it printed in printed.
    void run_check() {
        OutputCapture out(STDOUT_FILENO);
        check();
        printed = out.text();
    }

    std::vector<long> power(const tagwell::sim::Terminal &terminal) const {
        std::vector<long> seen;
        for (const auto &request : terminal.power_requests()) seen.push_back(request.argument);
        return seen;
    }

    // A Magic module whose answers come under fault; it lives until the
    // terminal is gone (TearDown).
    MagicModule &attach(tagwell::sim::Terminal &terminal, Fault fault) {
        module_ = std::make_unique<MagicModule>();
        module_->set_fault_always(fault);
        terminal.attach(*module_);
        return *module_;
    }

    LinkCheck check = library_main();
    std::string printed;

private:
    std::unique_ptr<MagicModule> module_;
};

Bytes buf_bytes() { return Bytes(buf, buf + sizeof buf); }

} // namespace

TEST_F(StandAloneCheck, StopsTheInventoryAndLeavesTheLastReadAtTheStartOfBuf) {
    // "/dev/ttyMSM2" is handed over but the first tty of the list is opened.
    Layout layout;
    layout.extra_ttys = {"/dev/ttyMSM2"};
    tagwell::sim::Terminal &terminal = make_terminal(layout);
    // The answer to the stop frame comes as 5 bytes, then 3.
    MagicModule &module = attach(terminal, Fault::in_pieces(milliseconds(30), 5));
    ASSERT_GT(poweron(), -1); // a power-control device left open by an earlier call

    run_check();

    EXPECT_EQ(printed, "start");
    EXPECT_EQ(module.frames(), std::vector<Bytes>{kStopFrame});
    EXPECT_TRUE(terminal.drain(milliseconds(20), "/dev/ttyMSM2").empty());
    // The second read brought the last 3 bytes over the first read's 5.
    Bytes stopped = tagwell::sim::magic_reply(0x28, {0x00});
    Bytes expected(sizeof buf, 0xAA);
    std::copy(stopped.begin(), stopped.begin() + 5, expected.begin());
    std::copy(stopped.begin() + 5, stopped.end(), expected.begin());
    EXPECT_EQ(buf_bytes(), expected);
    EXPECT_EQ(g_port, -1);
    EXPECT_EQ(setio, -1);
    EXPECT_EQ(power(terminal), (std::vector<long>{IO_B_ON, IO_C_OFF})) << "line C off, nothing switched on";
}

TEST_F(StandAloneCheck, SilentModuleCostsFiveReadsAndChangesNothing) {
    tagwell::sim::Terminal &terminal = make_terminal();
    MagicModule &module = attach(terminal, Fault::silence());

    auto start = tagwell::sim::Clock::now();
    run_check();
    double ms = elapsed_ms(start);

    EXPECT_EQ(module.frames(), std::vector<Bytes>{kStopFrame});
    EXPECT_EQ(buf_bytes(), Bytes(sizeof buf, 0xAA));
    EXPECT_EQ(g_port, -1);
    EXPECT_TRUE(terminal.power_requests().empty());
    EXPECT_LT(ms, scaled_ms(900)) << "five reads of about 100 ms";
}

TEST_F(StandAloneCheck, WithoutAnyTtyStillClosesThePowerControlDevice) {
    Layout layout;
    layout.tty_msm0 = layout.tty_mt1 = layout.tty_s4 = Node::unopenable;
    tagwell::sim::Terminal &terminal = make_terminal(layout);
    ASSERT_GT(poweron(), -1);

    run_check();

    EXPECT_EQ(printed, "start");
    EXPECT_EQ(buf_bytes(), Bytes(sizeof buf, 0xAA));
    EXPECT_EQ(g_port, -1);
    EXPECT_EQ(setio, -1);
    EXPECT_EQ(power(terminal), (std::vector<long>{IO_B_ON, IO_C_OFF}));
}
