// The reply verdicts of both families, one typed suite over a family's
// traits: for every reply kind a method reads, a table of frames (wrong
// header, wrong code, impossible length, good and bad checksum, the error
// answer) against the verdict, the wait's view of the same frames, and the
// values and spans taken from a verified reply.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <tagwell/status.h>

#include "magic/verdict.h"
#include "reader/verdict.h"
#include "sim/line/frames.h"
#include "tests/support/support.h"

using tagwell::FrameTraits;
using tagwell::Span;
using tagwell::Verdict;
using tagwell::sim::concat;
using tagwell::testing::Bytes;
using tagwell::testing::hex;

namespace {

// A reply kind a method reads: its command and how many data bytes it carries.
struct ReplyKind {
    // Printed with the row name in failure messages; it takes no part in a verdict.
    const char *name;
    std::uint8_t command;
    // Data bytes alone, without header, length, code or checksum. The same command may stand in
    // several kinds, which then differ in this count only.
    int data;
};

// What the typed tests need to know of the reader family. Magic offers the same static names, and
// a family added to Families must too. The layout is header, length, address, command, data,
// checksum, so a frame is five bytes longer than its data.
struct Reader {
    static constexpr int kFirstData = 4;
    static constexpr int kCommandAt = 3;
    static const FrameTraits &frames() { return tagwell::reader::kFrames; }
    static Bytes answer(std::uint8_t command, const Bytes &data) {
        return tagwell::sim::reader_frame(0x01, command, data);
    }
    // The frame with its length field set to announce length bytes in all,
    // the checksum made good again.
    static Bytes announcing(Bytes frame, int length) {
        // The length field counts what follows itself, hence the total less two: 6 bytes in all
        // are announced as 4, and 257 as 255, the most one byte can hold.
        frame[1] = static_cast<std::uint8_t>(length - 2);
        return seal(frame);
    }
    static Bytes with_code(Bytes frame, std::uint8_t code) {
        frame[kCommandAt] = code;
        return seal(frame);
    }
    // Makes the whole frame add up to 0 modulo 256. For A0 04 01 76 10 the sum is 0x12B, its low
    // byte 0x2B, and the checksum 0xD5. When the low byte is 0, the cast turns 0x100 into 0.
    static Bytes seal(Bytes frame) {
        unsigned sum = 0;
        for (std::size_t i = 0; i + 1 < frame.size(); ++i) sum += frame[i];
        frame.back() = static_cast<std::uint8_t>(0x100u - (sum & 0xFFu));
        return frame;
    }
    static std::size_t checksum_at(const Bytes &frame) { return frame.size() - 1; }
    // The module's error answer to command in place of its reply.
    static Bytes error_answer(std::uint8_t command) { return answer(command, {0x41}); }
    // The error answer has the form of a reply with one data byte under the same command. A method
    // that reads one byte therefore gets it as a good reply, while for longer kinds its length is
    // wrong.
    static Verdict error_verdict(const ReplyKind &kind) { return kind.data == 1 ? Verdict::ok : Verdict::wrong_frame; }
    static Verdict judge(const Bytes &frame, int received, int length, std::uint8_t command) {
        return tagwell::reader::judge_reply(frame.data(), received, length, command);
    }
    // Here at counts from the start of the frame, not of the data, so the first data byte is at
    // kFirstData.
    static int value(const Bytes &frame, int received, int length, std::uint8_t command, int at) {
        return tagwell::reader::value_of(frame.data(), received, length, command, at);
    }
    static Span span(const Bytes &frame, int received, int length, std::uint8_t command, int from, int count) {
        return tagwell::reader::verified_span(frame.data(), received, length, command, from, count);
    }
    // Region and UserPlan share command 0x79, so only 3 or 6 data bytes tell them apart. Largest
    // makes a frame of exactly 50 bytes (45 + 5), the most that is accepted, which puts the rows
    // one byte longer past the limit.
    static std::vector<ReplyKind> kinds() {
        return {{"Status", 0x77, 1},    {"Pair", 0x72, 2},         {"Identifier", 0x68, 12}, {"TagCount", 0x92, 2},
                {"Inventory", 0x80, 9}, {"IsoLock", 0xB3, 2},      {"IsoQuery", 0xB4, 2},    {"Region", 0x79, 3},
                {"UserPlan", 0x79, 6},  {"AccessMatch", 0x86, 14}, {"Largest", 0x81, 45}};
    }
    // Frames no reply can be: a length field below the shortest frame or past the buffer.
    static std::vector<int> impossible_lengths() { return {2, 4, 51, 257}; }
};

// The same traits for the other family: header, frame type, command, a length field of two bytes,
// data, checksum, end mark. A frame is seven bytes longer than its data.
struct Magic {
    static constexpr int kFirstData = 5;
    static constexpr int kCommandAt = 2;
    static const FrameTraits &frames() { return tagwell::magic::kFrames; }
    static Bytes answer(std::uint8_t command, const Bytes &data) { return tagwell::sim::magic_reply(command, data); }
    static Bytes announcing(Bytes frame, int length) {
        // The field counts data bytes alone, high byte first. A length of 6 gives -1 and so FF FF;
        // 0x10007 gives 0x10000, of which the two bytes keep 00 00.
        frame[3] = static_cast<std::uint8_t>((length - 7) >> 8);
        frame[4] = static_cast<std::uint8_t>(length - 7);
        return seal(frame);
    }
    static Bytes with_code(Bytes frame, std::uint8_t code) {
        frame[kCommandAt] = code;
        return seal(frame);
    }
    static Bytes seal(Bytes frame) {
        unsigned sum = 0;
        // The sum leaves out the header at one end and the checksum and end mark at the other. For
        // BB 01 B7 00 02 07 D0 it is 0x191, stored as 0x91.
        for (std::size_t i = 1; i + 2 < frame.size(); ++i) sum += frame[i];
        frame[frame.size() - 2] = static_cast<std::uint8_t>(sum);
        return frame;
    }
    static std::size_t checksum_at(const Bytes &frame) { return frame.size() - 2; }
    // The error answer carries code 0xFF in place of the command, so it is the same for every call
    // and the argument is unused.
    static Bytes error_answer(std::uint8_t) { return hex("BB 01 FF 00 01 17 18 7E"); }
    // Unlike the reader's, this error answer can be told from a reply by its code, so it has a
    // verdict of its own whatever the kind's length.
    static Verdict error_verdict(const ReplyKind &) { return Verdict::error_frame; }
    static Verdict judge(const Bytes &frame, int received, int length, std::uint8_t command) {
        return tagwell::magic::judge_reply(frame.data(), received, length, command);
    }
    static int value(const Bytes &frame, int received, int length, std::uint8_t command, int at) {
        return tagwell::magic::value_of(frame.data(), received, length, command, at);
    }
    static Span span(const Bytes &frame, int received, int length, std::uint8_t command, int from, int count) {
        return tagwell::magic::verified_span(frame.data(), received, length, command, from, count);
    }
    // Largest again fills 50 bytes, here as 43 + 7.
    static std::vector<ReplyKind> kinds() {
        return {{"OneByte", 0xAA, 1}, {"TwoBytes", 0xB7, 2}, {"ThreeBytes", 0x1A, 3}, {"FourBytes", 0xF1, 4},
                {"Scan", 0xF3, 22},   {"Stop", 0x28, 1},     {"Largest", 0x39, 43}};
    }
    // One below the shortest frame, one past the buffer, and one that does not fit the two-byte
    // field, where it wraps to 0.
    static std::vector<int> impossible_lengths() { return {6, 51, 0x10007}; }
};

// Works on a copy, so the good frame stays good for the later rows. Changing one bit shifts the
// sum by one, which the checksum cannot miss.
Bytes flipped(Bytes frame, std::size_t at) {
    frame[at] ^= 0x01;
    return frame;
}

template <typename Family> class ReplyVerdict : public ::testing::Test {};
using Families = ::testing::Types<Reader, Magic>;
class FamilyName {
public:
    // Anything that is not Reader is named Magic, so a third family needs a case here.
    template <typename T> static std::string GetName(int) { return std::is_same<T, Reader>() ? "Reader" : "Magic"; }
};
TYPED_TEST_SUITE(ReplyVerdict, Families, FamilyName);

struct Row {
    std::string name;
    Bytes frame;
    Verdict verdict;
    bool answers; // what the wait makes of the whole frame
};

// Builds each row from one good reply and seals the frame again after a change, except where the
// bad checksum is the point or the header is altered. Code and length rows thus fail for that one
// reason.
template <typename F> std::vector<Row> rows_for(const ReplyKind &kind) {
    const Bytes good = F::answer(kind.command, Bytes(static_cast<std::size_t>(kind.data), 0x5A));
    const int length = static_cast<int>(good.size());
    std::vector<Row> rows = {
        {"Good", good, Verdict::ok, true},
        {"WrongHeader",
         [&] {
             Bytes b = good;
             // Neither family's header. The reader's sum covers this byte, so its checksum is now
             // wrong as well; the expected wrong_frame shows that the header is judged before the
             // checksum.
             b[0] = 0xAB;
             return b;
         }(),
         Verdict::wrong_frame, false},
        {"WrongCode", F::with_code(good, static_cast<std::uint8_t>(kind.command + 1)), Verdict::wrong_frame, false},
        {"BadChecksum", flipped(good, F::checksum_at(good)), Verdict::bad_checksum, true},
        {"DataAltered", flipped(good, F::kFirstData), Verdict::bad_checksum, true},
        {"OneByteLonger",
         F::seal(concat({Bytes(good.begin(), good.end() - 1), Bytes{0x00}, Bytes(good.end() - 1, good.end())})),
         Verdict::wrong_frame, false},
    };
    // The same frame, its length field telling another (good checksum): it
    // is no frame of that length that arrived.
    rows.push_back({"LengthFieldOneMore", F::announcing(good, length + 1),
                    length + 1 > 50 ? Verdict::wrong_frame : Verdict::incomplete, false});
    // A frame that announces more than arrived may still be on its way and is incomplete; one that
    // announces less can never become the expected reply and is a wrong frame.
    rows.push_back({"LengthFieldOneLess", F::announcing(good, length - 1), Verdict::wrong_frame, false});
    // A whole answer to the call, one byte longer than the form the method
    // reads: the wait takes it (while it fits the buffer), the method does not.
    rows.push_back(
        {"WholeAnswerOneByteLonger",
         F::announcing(concat({Bytes(good.begin(), good.end() - 1), Bytes{0x00}, Bytes(good.end() - 1, good.end())}),
                       length + 1),
         Verdict::wrong_frame, length + 1 <= 50});
    // The wait must take an error answer as the end of the call for every kind, even where the
    // method then refuses it, or the caller would sit out the deadline.
    const Bytes error = F::error_answer(kind.command);
    rows.push_back({"ErrorAnswer", error, F::error_verdict(kind), true});
    return rows;
}

TYPED_TEST(ReplyVerdict, JudgesEveryReplyKindByHeaderCodeLengthAndChecksum) {
    using F = TypeParam;
    for (const ReplyKind &kind : F::kinds()) {
        // The size depends on the number of data bytes only, so a reply filled with zeros gives
        // the length the method expects.
        const int length = static_cast<int>(
            F::answer(kind.command, Bytes(static_cast<std::size_t>(kind.data), 0)).size());
        for (const Row &row : rows_for<F>(kind)) {
            const int received = static_cast<int>(row.frame.size());
            EXPECT_EQ(F::judge(row.frame, received, length, kind.command), row.verdict) << kind.name << " " << row.name;
            // The wait looks at answers() only once a frame is whole, and the && keeps that order.
            // It does not look at the checksum: a damaged answer still ends the wait, and
            // judge_reply reports it.
            const bool whole = F::frames().frame_length(row.frame.data()) == received;
            EXPECT_EQ(whole && F::frames().answers(row.frame.data(), received, kind.command), row.answers)
                << kind.name << " " << row.name;
        }
        // Nothing, or the first bytes of the reply alone, is no reply yet.
        const Bytes good = F::answer(kind.command, Bytes(static_cast<std::size_t>(kind.data), 0x5A));
        // The buffer holds the whole good reply each time, so the count alone must decide, a
        // negative one included.
        for (int received : {-1, 0, 1, length - 1})
            EXPECT_EQ(F::judge(good, received, length, kind.command), Verdict::incomplete)
                << kind.name << " " << received;
    }
}

TYPED_TEST(ReplyVerdict, RefusesLengthsNoReplyCanHave) {
    using F = TypeParam;
    for (int length : F::impossible_lengths()) {
        Bytes frame = F::answer(0x77, {0x01});
        // Only the size of this frame is used below. The cap of 300 keeps the 0x10007 case small.
        frame.resize(static_cast<std::size_t>(length > 300 ? 300 : length), 0x00);
        // The test for more than 7 keeps the unsigned subtraction from wrapping to a huge size.
        frame = F::announcing(F::answer(0x77, Bytes(frame.size() > 7 ? frame.size() - 7 : 0, 0)), length);
        const int received = static_cast<int>(frame.size());
        EXPECT_NE(F::judge(frame, received, received, 0x77), Verdict::ok) << length;
        EXPECT_FALSE(F::frames().frame_length(frame.data()) == received &&
                     F::frames().answers(frame.data(), received, 0x77))
            << length;
    }
    EXPECT_EQ(F::judge(Bytes{}, 6, 6, 0x77), Verdict::incomplete) << "no reply";
    // The counts claim a full reply, so the null pointer itself has to stop the judgement before a
    // byte is read.
    EXPECT_EQ(tagwell::reader::judge_reply(nullptr, 6, 6, 0x77), Verdict::incomplete);
    EXPECT_EQ(tagwell::magic::judge_reply(nullptr, 8, 8, 0xAA), Verdict::incomplete);
}

TYPED_TEST(ReplyVerdict, HandsOverUnsignedValuesAndRangesOfAVerifiedReplyOnly) {
    using F = TypeParam;
    const Bytes high = F::answer(0x7B, {0xF0, 0x11});
    const int length = static_cast<int>(high.size());
    // 0xF0 must come out as 240, not as the -16 a signed char would give.
    EXPECT_EQ(F::value(high, length, length, 0x7B, F::kFirstData), 0xF0);
    // The second data byte, 0x11, equals RESULT_FAIL, so the returned value alone does not tell a
    // good byte from a refusal.
    EXPECT_EQ(F::value(high, length, length, 0x7B, F::kFirstData + 1), RESULT_FAIL)
        << "a reply byte may read as a status";
    EXPECT_EQ(F::value(high, length, length, 0x7C, F::kFirstData), RESULT_FAIL) << "another command's answer";
    EXPECT_EQ(F::value(high, length - 1, length, 0x7B, F::kFirstData), RESULT_FAIL);
    for (int at : {-1, length, 1000}) EXPECT_EQ(F::value(high, length, length, 0x7B, at), RESULT_FAIL) << at;

    const Span span = F::span(high, length, length, 0x7B, F::kFirstData, 2);
    ASSERT_TRUE(span);
    // The span points into the caller's frame and copies nothing, so it must not outlive that
    // buffer.
    EXPECT_EQ(span.bytes, high.data() + F::kFirstData);
    EXPECT_EQ(span.count, 2);
    // A span is true when it was verified, not when it holds bytes: starting at the end with count
    // 0 passes, one byte further does not.
    EXPECT_TRUE(F::span(high, length, length, 0x7B, length, 0)) << "an empty range at the end";
    struct Range {
        int from, count;
    };
    // The last pair overflows an int when added, so a bounds check written as from + count could
    // let it through.
    for (Range range : {Range{F::kFirstData, length}, Range{-1, 2}, Range{4, -1}, Range{length + 1, 0},
                        Range{0x7FFFFFFF, 0x7FFFFFFF}})
        EXPECT_FALSE(F::span(high, length, length, 0x7B, range.from, range.count)) << range.from << "+" << range.count;
    EXPECT_FALSE(F::span(flipped(high, F::kFirstData), length, length, 0x7B, F::kFirstData, 2)) << "bad checksum";
}

TYPED_TEST(ReplyVerdict, TheWaitFindsEachFramesLengthInItsHead) {
    using F = TypeParam;
    for (const ReplyKind &kind : F::kinds()) {
        const Bytes good = F::answer(kind.command, Bytes(static_cast<std::size_t>(kind.data), 0));
        EXPECT_EQ(F::frames().frame_length(good.data()), static_cast<int>(good.size())) << kind.name;
        EXPECT_EQ(F::frames().header, good[0]);
    }
    Bytes other_header = F::answer(0x77, {0x01});
    other_header[0] ^= 0x01;
    // A length of 0 means that no frame starts here.
    EXPECT_EQ(F::frames().frame_length(other_header.data()), 0);
}

// Known answers: the modules' own frames, as the families define them.
TEST(ReaderVerdict, KnownAnswers) {
    // Literal bytes check the verdicts independently of the seal() helpers and the simulator's
    // frame builders, which could share a mistake with the code under test.
    EXPECT_EQ(tagwell::reader::judge_reply(hex("A0 04 01 76 10 D5").data(), 6, 6, 0x76), Verdict::ok);
    EXPECT_EQ(tagwell::reader::judge_reply(hex("A0 04 01 76 10 D6").data(), 6, 6, 0x76), Verdict::bad_checksum);
    EXPECT_EQ(tagwell::reader::judge_reply(hex("A0 04 01 77 1E C6").data(), 6, 6, 0x77), Verdict::ok);
    // A frame whose bytes add up to 0 with a checksum of 0.
    EXPECT_EQ(tagwell::reader::judge_reply(hex("A0 04 01 5B 00 00").data(), 6, 6, 0x5B), Verdict::ok);
}

TEST(MagicVerdict, KnownAnswers) {
    EXPECT_EQ(tagwell::magic::judge_reply(hex("BB 01 B7 00 02 07 D0 91 7E").data(), 9, 9, 0xB7), Verdict::ok);
    EXPECT_EQ(tagwell::magic::judge_reply(hex("BB 01 B7 00 02 07 D0 90 7E").data(), 9, 9, 0xB7), Verdict::bad_checksum);
    // The end mark is judged with the checksum.
    EXPECT_EQ(tagwell::magic::judge_reply(hex("BB 01 B7 00 02 07 D0 91 00").data(), 9, 9, 0xB7), Verdict::bad_checksum);
    // A notification is never an answer.
    const Bytes notification = hex("BB 02 B7 00 02 07 D0 92 7E");
    EXPECT_EQ(tagwell::magic::judge_reply(notification.data(), 9, 9, 0xB7), Verdict::wrong_frame);
    EXPECT_FALSE(tagwell::magic::kFrames.answers(notification.data(), 9, 0xB7));
    EXPECT_EQ(tagwell::magic::kFrames.frame_length(notification.data()), 9) << "yet it is a frame to hold";
    EXPECT_EQ(tagwell::magic::kFrames.frame_length(hex("BB 03 B7 00 02").data()), 0) << "no such frame type";
}

struct PowerCase {
    const char *name;
    Bytes reply;
    // The two data bytes as one unsigned number, high byte first: 07 D0 is 7 * 256 + 208 = 2000,
    // and FF FF is 65535 rather than -1.
    int power;
};

TEST(MagicPower, IsReadFromTheTransmitPowerAnswerOnly) {
    // magic_reply adds the length field itself, while magic_frame is given it as the first two
    // bytes, hence the 00 02 in the notification row.
    const PowerCase rows[] = {
        {"Answer", hex("BB 01 B7 00 02 07 D0 91 7E"), 2000},
        {"Highest", tagwell::sim::magic_reply(0xB7, hex("FF FF")), 0xFFFF},
        {"NotificationFrameType", tagwell::sim::magic_frame(0x02, 0xB7, hex("00 02 07 D0")), RESULT_FAIL},
        {"OtherCommand", tagwell::sim::magic_reply(0xB6, hex("07 D0")), RESULT_FAIL},
        {"ErrorAnswer", hex("BB 01 FF 00 01 17 18 7E"), RESULT_FAIL},
        {"OneByteAnswer", tagwell::sim::magic_reply(0xB7, hex("07")), RESULT_FAIL},
    };
    for (const PowerCase &row : rows)
        EXPECT_EQ(tagwell::magic::transmission_power_of(row.reply.data(), static_cast<int>(row.reply.size())),
                  row.power)
            << row.name;
    EXPECT_EQ(tagwell::magic::transmission_power_of(nullptr, 9), RESULT_FAIL);
}

} // namespace
