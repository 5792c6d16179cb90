// The stand-alone link check, the library's exported main. This program's own
// main hides it from a plain call, so it is looked up in the library.
#include <gtest/gtest.h>

#include <tagwell/link.h>
#include <tagwell/reader.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <mutex>

#include "sim/frames.h"
#include "tests/support/support.h"

using namespace tagwell::testing;
using tagwell::sim::Layout;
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

// A Magic module busy with a continuous inventory: it answers the stop frame
// with the given chunks, gap apart, and records what it received.
class InventoryingModule : public tagwell::sim::Module {
public:
    InventoryingModule(std::vector<Bytes> answer, milliseconds gap) : answer_(std::move(answer)), gap_(gap) {}
    std::vector<Bytes> on_receive(const Bytes &bytes) override {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.insert(received_.end(), bytes.begin(), bytes.end());
        return received_ == kStopFrame ? answer_ : std::vector<Bytes>{};
    }
    milliseconds chunk_gap() const override { return gap_; }
    Bytes received() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }

private:
    const std::vector<Bytes> answer_;
    const milliseconds gap_;
    mutable std::mutex mutex_;
    Bytes received_;
};

class StandAloneCheck : public TerminalTest {
protected:
    void SetUp() override {
        ASSERT_NE(check, nullptr) << "the library exports main";
        std::memset(buf, 0xAA, sizeof buf);
    }

    // Runs the check; returns its result, with what it printed in printed.
    int run_check() {
        OutputCapture out(STDOUT_FILENO);
        int result = check();
        printed = out.text();
        return result;
    }

    std::vector<long> power(const tagwell::sim::Terminal &terminal) const {
        std::vector<long> seen;
        for (const auto &request : terminal.power_requests()) seen.push_back(request.argument);
        return seen;
    }

    // The module lives until the terminal is gone (TearDown).
    InventoryingModule &attach(tagwell::sim::Terminal &terminal, std::vector<Bytes> answer, milliseconds gap) {
        module_ = std::make_unique<InventoryingModule>(std::move(answer), gap);
        terminal.attach(*module_);
        return *module_;
    }

    LinkCheck check = library_main();
    std::string printed;

private:
    std::unique_ptr<InventoryingModule> module_;
};

Bytes buf_bytes() { return Bytes(buf, buf + sizeof buf); }

} // namespace

TEST_F(StandAloneCheck, StopsTheInventoryAndLeavesTheLastReadAtTheStartOfBuf) {
    // "/dev/ttyMSM2" is handed over but the first tty of the list is opened.
    Layout layout;
    layout.extra_ttys = {"/dev/ttyMSM2"};
    tagwell::sim::Terminal &terminal = make_terminal(layout);
    Bytes stopped = tagwell::sim::magic_reply(0x28, {0x00});
    Bytes notification = {0xBB, 0x02, 0x22};
    InventoryingModule &module = attach(terminal, {stopped, notification}, milliseconds(30));
    ASSERT_GT(poweron(), -1); // a power-control device left open by an earlier call

    EXPECT_EQ(run_check(), 0);

    EXPECT_EQ(printed, "start");
    EXPECT_EQ(module.received(), kStopFrame);
    EXPECT_TRUE(terminal.drain(milliseconds(20), "/dev/ttyMSM2").empty());
    // The second read brought the last 3 bytes over the first read's 8.
    Bytes expected(sizeof buf, 0xAA);
    std::copy(stopped.begin(), stopped.end(), expected.begin());
    std::copy(notification.begin(), notification.end(), expected.begin());
    EXPECT_EQ(buf_bytes(), expected);
    EXPECT_EQ(g_port, -1);
    EXPECT_EQ(setio, -1);
    EXPECT_EQ(power(terminal), (std::vector<long>{IO_B_ON, IO_C_OFF})) << "line C off, nothing switched on";
}

TEST_F(StandAloneCheck, SilentModuleCostsFiveReadsAndChangesNothing) {
    tagwell::sim::Terminal &terminal = make_terminal();
    InventoryingModule &module = attach(terminal, {}, milliseconds(0));

    auto start = tagwell::sim::Clock::now();
    EXPECT_EQ(run_check(), 0);
    double ms = elapsed_ms(start);

    EXPECT_EQ(module.received(), kStopFrame);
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

    EXPECT_EQ(run_check(), 0);

    EXPECT_EQ(printed, "start");
    EXPECT_EQ(buf_bytes(), Bytes(sizeof buf, 0xAA));
    EXPECT_EQ(g_port, -1);
    EXPECT_EQ(setio, -1);
    EXPECT_EQ(power(terminal), (std::vector<long>{IO_B_ON, IO_C_OFF}));
}
