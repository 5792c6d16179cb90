// The frame-driven wait of both families on a simulated line: it takes the
// frame that answers the call, whole and at once however it is cut up; holds
// every other frame for Read, in order; leaves what follows the answer in the
// tty; and ends at its deadline on silence, on a flood, on a failed read.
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
#include "sim/modules/framed_module.h"
#include "tests/support/support.h"

using namespace tagwell::testing;
using tagwell::sim::Clock;
using tagwell::sim::concat;
using tagwell::sim::Fault;

namespace {

struct Reader {
    static constexpr tagwell::sim::Family kFamily = tagwell::sim::Family::reader;
    static constexpr long kBoundMs = 400;
    static constexpr std::size_t kDataPastTheBuffer = 46; // 51 bytes in all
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
    static constexpr std::size_t kDataPastTheBuffer = 44; // 51 bytes in all
    static const tagwell::FrameTraits &frames() { return tagwell::magic::kFrames; }
    static Bytes answer(std::uint8_t command, const Bytes &data) { return tagwell::sim::magic_reply(command, data); }
    static Bytes notification(std::uint8_t n) {
        return tagwell::sim::magic_frame(0x02, 0x22, concat({{0x00, 0x05, 0xC8, 0x30, 0x00}, {n, n}}));
    }
};

// Answers the first frame it hears with the given chunks.
class Scripted : public tagwell::sim::FramedModule {
public:
    Scripted(tagwell::sim::Family family, std::vector<Bytes> frames)
        : FramedModule(family), frames_(std::move(frames)) {}
    std::vector<Bytes> answer(const Bytes &) override { return frames_; }

private:
    std::vector<Bytes> frames_;
};

std::string held_bytes() {
    static unsigned char bytes[tagwell::held::kCapacity];
    return to_hex(Bytes(bytes, bytes + tagwell::held::take(bytes, sizeof bytes)));
}

template <typename F> class FrameWait : public SerialLine {
protected:
    // The wait for an answer to command, into a reply buffer of exactly
    // capacity bytes (ASan sees a write past it), set to 0xA5 first.
    int wait(std::uint8_t command, int capacity = 50) {
        reply.assign(static_cast<std::size_t>(capacity), 0xA5);
        return tagwell::wait_answer(F::frames(), command, reply.data(), capacity, F::kBoundMs);
    }
    // Sends a command frame and lets module answer it.
    void answer_with(std::vector<Bytes> frames, const Fault &fault = Fault::none()) {
        module = std::make_unique<Scripted>(F::kFamily, std::move(frames));
        module->set_fault(fault);
        attach(*module);
        const Bytes request = F::kFamily == tagwell::sim::Family::reader ? hex("A0 03 01 77 E5")
                                                                         : hex("BB 00 AA 00 00 AA 7E");
        ASSERT_EQ(writeport(request.data(), static_cast<int>(request.size())), static_cast<int>(request.size()));
    }
    std::string reply_hex(std::size_t count) const {
        return to_hex(Bytes(reply.begin(), reply.begin() + static_cast<long>(count)));
    }

    std::vector<unsigned char> reply;
    std::unique_ptr<Scripted> module;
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
    this->answer_with({hex("5A 5A"), late, F::notification(1), answer, after});
    const auto start = Clock::now();
    EXPECT_EQ(this->wait(0x77), static_cast<int>(answer.size()));
    EXPECT_LT(elapsed_ms(start), scaled_ms(300)) << "a whole answer ends the wait at once";
    EXPECT_EQ(this->reply_hex(answer.size()), to_hex(answer));
    EXPECT_EQ(Bytes(this->reply.begin() + static_cast<long>(answer.size()), this->reply.end()),
              Bytes(50 - answer.size(), 0))
        << "nothing stale past the answer";
    EXPECT_EQ(held_bytes(), to_hex(concat({hex("5A 5A"), late, F::notification(1)})));
    EXPECT_EQ(to_hex(pending_input()), to_hex(after)) << "nothing after the answer is read";
}

TYPED_TEST(FrameWait, AnAnswerInOneBytePiecesIsTakenWholeWithinTheBound) {
    using F = TypeParam;
    // 29 bytes for Magic (a scan), 27 for the reader.
    const Bytes answer = F::answer(0x77, Bytes(22, 0x3C));
    this->answer_with({answer}, Fault::in_pieces(milliseconds(2), 1));
    EXPECT_EQ(this->wait(0x77), static_cast<int>(answer.size()));
    EXPECT_EQ(this->reply_hex(answer.size()), to_hex(answer));
    EXPECT_EQ(held_bytes(), "");
}

TYPED_TEST(FrameWait, SilenceEndsAtTheDeadlineWithNothingHandedOver) {
    using F = TypeParam;
    const auto start = Clock::now();
    EXPECT_EQ(this->wait(0x77), 0);
    EXPECT_GE(elapsed_ms(start), static_cast<double>(F::kBoundMs) - 2.0);
    EXPECT_LT(elapsed_ms(start), scaled_ms(F::kBoundMs + 1000));
    EXPECT_EQ(this->reply, std::vector<unsigned char>(50, 0));
}

TYPED_TEST(FrameWait, AFloodOfFramesCannotStretchTheDeadline) {
    using F = TypeParam;
    this->terminal.flood(F::notification(3), milliseconds(0));
    const auto start = Clock::now();
    EXPECT_EQ(this->wait(0x77), 0);
    EXPECT_LT(elapsed_ms(start), scaled_ms(F::kBoundMs + 1000));
    this->terminal.stop_flood();
    // The frames it read wait for Read (the last perhaps cut by the deadline).
    const std::string held = held_bytes();
    EXPECT_EQ(held.find(to_hex(F::notification(3))), 0u) << held.substr(0, 100);
}

TYPED_TEST(FrameWait, AnAnswerTooLongForTheBufferIsHeldNotTaken) {
    using F = TypeParam;
    const Bytes longer = F::answer(0x77, Bytes(F::kDataPastTheBuffer, 0x11));
    ASSERT_EQ(longer.size(), 51u);
    this->answer_with({longer});
    EXPECT_EQ(this->wait(0x77, 50), 0);
    EXPECT_EQ(held_bytes(), to_hex(longer));
}

TYPED_TEST(FrameWait, AClosedPortEndsAtOnceWithZeros) {
    closeport();
    const auto start = Clock::now();
    EXPECT_EQ(this->wait(0x77, 7), 0);
    EXPECT_LT(elapsed_ms(start), scaled_ms(50));
    EXPECT_EQ(this->reply, std::vector<unsigned char>(7, 0));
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
    EXPECT_LT(took, scaled_ms(300)) << "a failed read ends the wait, it does not wait out the deadline";
    EXPECT_EQ(this->reply, std::vector<unsigned char>(answer.size(), 0));
    EXPECT_EQ(held_bytes(), to_hex(half)) << "what came stays for Read, in place";
}

TYPED_TEST(FrameWait, AReadThatFailsAtOnceEndsTheWait) {
    FailingLine line(FailingLine::reads_fail);
    const auto start = Clock::now();
    EXPECT_EQ(this->wait(0x77), 0);
    EXPECT_LT(elapsed_ms(start), scaled_ms(50));
    EXPECT_EQ(held_bytes(), "");
}

} // namespace
