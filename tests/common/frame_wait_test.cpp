// The frame-driven wait of both families on a real tty (a umockdev pty with
// a simulated module): it takes the frame that answers the call, however the
// tty cuts it up; holds every other frame for Read, in order; leaves what
// follows the answer in the tty; keeps its deadline on the system's clock;
// and ends on the EIO of a pty whose other end went. Its bounds, exactly and
// in every case, are shown on the scripted line's virtual clock
// (tests/link/frame_wait_time_test.cpp).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include <tagwell/link.h>
#include <tagwell/magic.h>
#include <tagwell/reader.h>

#include "link/frame_wait.h"
#include "link/held_frames.h"
#include "magic/verdict.h"
#include "reader/verdict.h"
#include "sim/line/frames.h"
#include "tests/support/held_bytes.h"
#include "tests/support/scripted_module.h"
#include "tests/support/support.h"

using namespace tagwell::testing;
using tagwell::sim::Clock;
using tagwell::sim::concat;

namespace {

struct Reader {
    static constexpr tagwell::sim::Family kFamily = tagwell::sim::Family::reader;
    static constexpr long kBoundMs = 400;
    static const tagwell::FrameTraits &frames() { return tagwell::reader::kFrames; }
    static Bytes answer(std::uint8_t command, const Bytes &data) {
        return tagwell::sim::reader_frame(0x01, command, data);
    }
    // A frame the module sends of its own accord: a tag of a real-time inventory.
    static Bytes notification(std::uint8_t n) { return answer(0x89, {0x01, 0x30, 0x00, n, n, 0x50}); }
};

struct Magic {
    static constexpr tagwell::sim::Family kFamily = tagwell::sim::Family::magic;
    static constexpr long kBoundMs = 2000;
    static const tagwell::FrameTraits &frames() { return tagwell::magic::kFrames; }
    static Bytes answer(std::uint8_t command, const Bytes &data) { return tagwell::sim::magic_reply(command, data); }
    static Bytes notification(std::uint8_t n) {
        return tagwell::sim::magic_frame(0x02, 0x22, concat({{0x00, 0x05, 0xC8, 0x30, 0x00}, {n, n}}));
    }
};

template <typename F> class FrameWait : public SerialLine {
protected:
    // The wait for an answer to command, into a reply buffer of exactly
    // capacity bytes (ASan sees a write past it), set to 0xA5 first.
    int wait(std::uint8_t command, int capacity = 50) {
        reply.assign(static_cast<std::size_t>(capacity), 0xA5);
        return tagwell::wait_answer(F::frames(), {command, ~std::uint64_t{0}}, reply.data(), capacity, F::kBoundMs);
    }
    // Sends a command frame and lets module answer it as step says.
    void answer_with(ScriptStep step) {
        module = std::make_unique<ScriptedModule>(F::kFamily, std::vector<ScriptStep>{std::move(step)});
        attach(*module);
        const Bytes request = F::kFamily == tagwell::sim::Family::reader ? hex("A0 03 01 77 E5")
                                                                         : hex("BB 00 AA 00 00 AA 7E");
        ASSERT_EQ(writeport(request.data(), static_cast<int>(request.size())), static_cast<int>(request.size()));
    }
    std::string reply_hex(std::size_t count) const {
        return to_hex(Bytes(reply.begin(), reply.begin() + static_cast<long>(count)));
    }

    std::vector<unsigned char> reply;
    std::unique_ptr<ScriptedModule> module;
};

using Families = ::testing::Types<Reader, Magic>;
class FamilyName {
public:
    template <typename T> static std::string GetName(int) { return std::is_same<T, Reader>() ? "Reader" : "Magic"; }
};
TYPED_TEST_SUITE(FrameWait, Families, FamilyName);

TYPED_TEST(FrameWait, TakesTheAnswerAndHoldsWhatAnswersSomethingElseInOrder) {
    using F = TypeParam;
    const Bytes late = F::answer(0x76, {0x10});
    const Bytes answer = F::answer(0x77, {0x1E, 0x2F});
    const Bytes after = F::notification(9);
    // The module writes each frame on its own, and the frame behind the
    // answer in the answer's own write: one written after the read that
    // brings the answer's last byte stays in the tty, and on a slow host that
    // read can come between two writes.
    this->answer_with({{}, {hex("5A 5A"), late, F::notification(1), concat({answer, after})}});
    EXPECT_EQ(this->wait(0x77), static_cast<int>(answer.size()));
    EXPECT_EQ(this->reply_hex(answer.size()), to_hex(answer));
    EXPECT_EQ(Bytes(this->reply.begin() + static_cast<long>(answer.size()), this->reply.end()),
              Bytes(50 - answer.size(), 0))
        << "nothing stale past the answer";
    EXPECT_EQ(held_bytes(), to_hex(concat({hex("5A 5A"), late, F::notification(1), after})))
        << "what the answer's read brought after it is held behind what came before";
    EXPECT_EQ(to_hex(pending_input()), "");
}

TYPED_TEST(FrameWait, AnAnswerInOneBytePiecesOnTheTtyIsTakenWhole) {
    using F = TypeParam;
    // 29 bytes for Magic (a scan), 27 for the reader.
    const Bytes answer = F::answer(0x77, Bytes(22, 0x3C));
    this->answer_with({{}, {answer}, 1, milliseconds(2)});
    EXPECT_EQ(this->wait(0x77), static_cast<int>(answer.size()));
    EXPECT_EQ(this->reply_hex(answer.size()), to_hex(answer));
    EXPECT_EQ(held_bytes(), "");
}

// The system's clock and poll keep the deadline: never before it, and no
// later than a loaded machine can wake the thread.
TYPED_TEST(FrameWait, SilenceOnTheTtyEndsAtTheDeadlineWithNothingHandedOver) {
    using F = TypeParam;
    const auto start = Clock::now();
    EXPECT_EQ(this->wait(0x77), 0);
    EXPECT_GE(elapsed_ms(start), static_cast<double>(F::kBoundMs) - 1.0);
    EXPECT_LT(elapsed_ms(start), scaled_ms(F::kBoundMs + 1000));
    EXPECT_EQ(this->reply, std::vector<unsigned char>(50, 0));
}

TYPED_TEST(FrameWait, AReadThatFailsMidAnswerEndsTheWaitCleanly) {
    using F = TypeParam;
    // A pty pair of its own: the module's end writes half an answer, then
    // goes, so that the library's reads bring those bytes and then fail (EIO).
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    termios raw{};
    ASSERT_EQ(tcgetattr(slave, &raw), 0);
    cfmakeraw(&raw);
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);
    const Bytes answer = F::answer(0x77, Bytes(10, 0x44));
    const Bytes half(answer.begin(), answer.begin() + 8);
    ASSERT_EQ(write(slave, half.data(), half.size()), static_cast<ssize_t>(half.size()));
    tcdrain(slave);
    close(slave);

    const int saved = g_port;
    g_port = master;
    const auto start = Clock::now();
    const int got = this->wait(0x77, static_cast<int>(answer.size()));
    const double took = elapsed_ms(start);
    g_port = saved;
    close(master);
    EXPECT_EQ(got, 0);
    // Not scaled: the point is to end well before the deadline, and the wait
    // costs a few system calls on the error.
    EXPECT_LT(took, static_cast<double>(F::kBoundMs) * 0.75)
        << "a failed read ends the wait, it does not wait out the deadline";
    EXPECT_EQ(this->reply, std::vector<unsigned char>(answer.size(), 0));
    EXPECT_EQ(held_bytes(), to_hex(half)) << "what came stays for Read, in place";
}

} // namespace
