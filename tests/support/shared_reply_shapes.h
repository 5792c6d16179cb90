// What the reply shapes of both families do alike, over a module that gives
// every frame the same answer: the one-value shape crossed with the faults a
// module's answer may have, and the bounded copy, which writes all of what it
// copies or nothing. Each family's test says its side of them (ReplySide) and
// instantiates the suites with it:
//
//   INSTANTIATE_TEST_SUITE_P(Reader, OneValueReply, ValuesIn(one_value_faults(reader_side())), RowName());
//   INSTANTIATE_TEST_SUITE_P(Reader, BoundedCopy, ValuesIn(copy_cases(reader_side())), RowName());
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <tagwell/status.h>

#include "link/jni_support.h"
#include "sim/line/frames.h"
#include "tests/support/fixed_reply_line.h"
#include "tests/support/rows.h"

namespace tagwell::testing {

// A family's side of the shapes both families have.
struct ReplySide {
    sim::Family family;
    // The one-value command: the frame it sends, its answer carrying value,
    // and the method's shape: ask() sends the command and returns the value
    // of its answer, or RESULT_FAIL.
    Bytes request;
    Bytes (*answer)(std::uint8_t value);
    jint (*ask)();
    // What may come in front of the answer: a byte that starts no frame, a
    // late answer to another command, an inventory notification.
    Bytes stray_byte, late_answer, notification;
    // The first bytes of a frame that follow the answer.
    Bytes next_frame_start;
    // An answer to the command longer than the family's reply buffer.
    Bytes oversized;
    // A call that ends on no answer returns within this (before scaling).
    milliseconds longest_call;
    // The copying shape: copy() sends its command and copies count bytes
    // from from of the answer (copy_answer, its copy_count data bytes from
    // copy_from) into the destination, returning RESULT_OK or RESULT_FAIL.
    Bytes copy_answer;
    int copy_from, copy_count;
    jint (*copy)(int from, int count, PinnedBytes &destination);
};

struct OneValueFault {
    std::string name;
    const ReplySide *side;
    sim::Fault fault;
    Bytes answer;     // the module's answer, under fault
    bool answered;    // ask() returns the value 0xF0, else RESULT_FAIL
    std::string left; // what stays queued in the tty afterwards
    std::string held; // what the wait set aside for Read
};

inline std::vector<OneValueFault> one_value_faults(const ReplySide &side) {
    // 0xF0, above 0x7F: it must come back unsigned.
    const Bytes answer = side.answer(0xF0);
    const std::string none;
    return {
        {"WholeReply", &side, sim::Fault::none(), answer, true, none, none},
        {"Silence", &side, sim::Fault::silence(), answer, false, none, none},
        // What came of the answer waits for Read.
        {"OneByteShort", &side, sim::Fault::short_by(1), answer, false, none,
         to_hex(Bytes(answer.begin(), answer.end() - 1))},
        // A damaged answer is no answer: its bytes are given back to Read.
        {"BadChecksum", &side, sim::Fault::bad_checksum(), answer, false, none,
         to_hex(sim::apply_fault(sim::Fault::bad_checksum(), {answer}, side.family).at(0).bytes)},
        {"InPieces", &side, sim::Fault::in_pieces(milliseconds(100), 2), answer, true, none, none},
        // What answers no call is skipped and held for Read.
        {"StaleByteInFront", &side, sim::Fault::stale_in_front(side.stray_byte), answer, true, none,
         to_hex(side.stray_byte)},
        {"LateAnswerInFront", &side, sim::Fault::stale_in_front(side.late_answer), answer, true, none,
         to_hex(side.late_answer)},
        {"NotificationInFront", &side, sim::Fault::stale_in_front(side.notification), answer, true, none,
         to_hex(side.notification)},
        {"ExtraAfter", &side, sim::Fault::extra_after(side.next_frame_start), answer, true,
         to_hex(side.next_frame_start), none},
        // The command's code and a good checksum, but more than the buffer
        // holds: held, not taken.
        {"LongerThanTheBuffer", &side, sim::Fault::none(), side.oversized, false, none, to_hex(side.oversized)},
    };
}

class OneValueReply : public FixedReplyLine, public ::testing::WithParamInterface<OneValueFault> {
protected:
    OneValueReply() : FixedReplyLine(GetParam().side->family) {}
};

TEST_P(OneValueReply, IsTheValueOfAWholeVerifiedReplyOnly) {
    const OneValueFault &c = GetParam();
    answer_with(c.answer, c.fault);
    const auto start = sim::Clock::now();
    EXPECT_EQ(c.side->ask(), c.answered ? 0xF0 : RESULT_FAIL);
    if (c.answered) {
        // Measured from the module's last byte, so that a slow machine's
        // exchange does not count: a wait that ran on to its deadline (400 ms
        // for the reader) would show here. The wait's exact end is shown on
        // virtual time (tests/link/frame_wait_time_test.cpp).
        EXPECT_LT(ms_between(terminal.last_write(), sim::Clock::now()), scaled_ms(200))
            << "a whole reply ends the wait once its last byte is in";
    }
    EXPECT_LT(elapsed_ms(start), scaled_ms(static_cast<long>(c.side->longest_call.count())));
    EXPECT_EQ(to_hex(pending_input()), c.left);
    EXPECT_EQ(held_bytes(), c.held);
    EXPECT_EQ(to_hex(module().frames().at(0)), to_hex(c.side->request));
}

struct CopyCase {
    std::string name;
    const ReplySide *side;
    sim::Fault fault;
    std::size_t destination_length;
    int from, count;
    bool copies; // RESULT_OK and the bytes copied; else RESULT_FAIL and nothing written
};

inline std::vector<CopyCase> copy_cases(const ReplySide &side) {
    const int from = side.copy_from, count = side.copy_count;
    const int length = static_cast<int>(side.copy_answer.size());
    const auto sized = [](int n) { return static_cast<std::size_t>(n); };
    return {
        // Room past the copy, to show nothing lands there.
        {"WholeCopy", &side, sim::Fault::none(), sized(count + 1), from, count, true},
        {"BadChecksum", &side, sim::Fault::bad_checksum(), sized(count), from, count, false},
        {"OneByteShort", &side, sim::Fault::short_by(1), sized(count), from, count, false},
        {"DestinationTooShort", &side, sim::Fault::none(), sized(count - 1), from, count, false},
        {"RangePastTheReply", &side, sim::Fault::none(), sized(length - from + 1), from, length - from + 1, false},
        {"TailPastTheReply", &side, sim::Fault::none(), 3, length - 2, 3, false},
    };
}

class BoundedCopy : public FixedReplyLine, public ::testing::WithParamInterface<CopyCase> {
protected:
    BoundedCopy() : FixedReplyLine(GetParam().side->family) {}
};

TEST_P(BoundedCopy, WritesTheDestinationOnlyWhenItAllFits) {
    const CopyCase &c = GetParam();
    const ReplySide &side = *c.side;
    answer_with(side.copy_answer, c.fault);
    jbyteArray destination = java_bytes(c.destination_length, 0xA5);
    {
        PinnedBytes pinned(jvm(), destination);
        EXPECT_EQ(side.copy(c.from, c.count, pinned), c.copies ? RESULT_OK : RESULT_FAIL);
    }
    Bytes expected(c.destination_length, 0xA5);
    if (c.copies) {
        const auto first = side.copy_answer.begin() + c.from;
        std::copy(first, first + c.count, expected.begin());
    }
    EXPECT_EQ(to_hex(bytes_of(destination)), to_hex(expected));
}

} // namespace tagwell::testing
