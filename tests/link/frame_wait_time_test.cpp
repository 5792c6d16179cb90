// The frame-driven wait of both families on the scripted line's timed form:
// a non-blocking tty whose bytes, signals, failures and hang-ups come at
// set times on a virtual clock. The wait's bounds show exactly here, in
// microseconds of real time and whatever else the machine is doing: the
// deadline on silence, on an answer in pieces, on a flood, under a storm of
// signals, on a failed read, and for a thread that wakes late. What needs a
// real tty stays in tests/common/frame_wait_test.cpp.
#include <gtest/gtest.h>

#include <termios.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <tagwell/link.h>
#include <tagwell/outcome.h>

#include "link/frame_wait.h"
#include "link/held_frames.h"
#include "link/outcome.h"
#include "link/serial.h"
#include "magic/reply_shapes.h"
#include "magic/verdict.h"
#include "reader/reply_shapes.h"
#include "reader/verdict.h"
#include "sim/line/frames.h"
#include "tests/fuzz/scripted_line.h"
#include "tests/support/held_bytes.h"
#include "tests/support/support.h"

using tagwell::sim::concat;
using tagwell::testing::Bytes;
using tagwell::testing::held_bytes;
using tagwell::testing::to_hex;

namespace {

constexpr long long kUs = 1'000;
constexpr long long kMs = 1'000'000;

struct Reader {
    static constexpr long long kBoundNs = 400 * kMs;
    static constexpr std::size_t kDataPastTheBuffer = 46; // 51 bytes in all
    static const tagwell::FrameTraits &frames() { return tagwell::reader::kFrames; }
    static Bytes answer(std::uint8_t command, const Bytes &data) {
        return tagwell::sim::reader_frame(0x01, command, data);
    }
    // A tag of a real-time inventory, numbered so that the order shows.
    static Bytes notification(int n) {
        return answer(0x89, {0x01, 0x30, 0x00, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n), 0x50});
    }
};

struct Magic {
    static constexpr long long kBoundNs = 2000 * kMs;
    static constexpr std::size_t kDataPastTheBuffer = 44; // 51 bytes in all
    static const tagwell::FrameTraits &frames() { return tagwell::magic::kFrames; }
    static Bytes answer(std::uint8_t command, const Bytes &data) { return tagwell::sim::magic_reply(command, data); }
    static Bytes notification(int n) {
        return tagwell::sim::magic_frame(0x02, 0x22,
                                         concat({{0x00, 0x05, 0xC8, 0x30, 0x00},
                                                 {static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)}}));
    }
};

// What happens on the line, at times after the wait starts.
class Timeline {
public:
    Timeline &arrive(long long at, Bytes bytes) { return add({at, fuzzline::TimedEvent::arrive, std::move(bytes), 0}); }
    // bytes cut into count pieces (0: one a byte), the first at first, the
    // last at last, the others spread evenly between.
    Timeline &pieces(const Bytes &bytes, int count, long long first, long long last) {
        const std::size_t n = count > 0 ? static_cast<std::size_t>(count) : bytes.size();
        const std::size_t size = (bytes.size() + n - 1) / n;
        const long long steps = static_cast<long long>((bytes.size() + size - 1) / size) - 1;
        long long i = 0;
        for (std::size_t at = 0; at < bytes.size(); at += size, ++i) {
            const std::size_t end = std::min(bytes.size(), at + size);
            arrive(steps == 0 ? last : first + (last - first) * i / steps,
                   Bytes(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(end)));
        }
        return *this;
    }
    Timeline &signal(long long at) { return add({at, fuzzline::TimedEvent::signal, {}, 0}); }
    // A signal every period from first up to last, so many at each instant.
    Timeline &storm(long long first, long long last, long long period, int at_once) {
        for (long long at = first; at <= last; at += period)
            for (int i = 0; i < at_once; ++i) signal(at);
        return *this;
    }
    // A signal just after each arrival so far, at the same instant: the
    // read after the poll that saw the bytes meets it.
    Timeline &signal_after_each_arrival() {
        const std::size_t count = steps_.size();
        for (std::size_t i = 0; i < count; ++i)
            if (steps_[i].kind == fuzzline::TimedEvent::arrive) signal(steps_[i].at);
        return *this;
    }
    Timeline &read_fails(long long at) { return add({at, fuzzline::TimedEvent::read_fails, {}, 0}); }
    Timeline &hang_up(long long at) { return add({at, fuzzline::TimedEvent::hang_up, {}, 0}); }
    Timeline &wakes_late(long long at, long long by) { return add({at, fuzzline::TimedEvent::wakes_late, {}, by}); }
    Timeline &slow_reads(long long at, long long each) { return add({at, fuzzline::TimedEvent::slow_reads, {}, each}); }

    void play() {
        std::stable_sort(steps_.begin(), steps_.end(), [](const Step &a, const Step &b) { return a.at < b.at; });
        std::vector<fuzzline::TimedEvent> events;
        for (const Step &step : steps_)
            events.push_back({step.at, step.kind, step.bytes.data(), step.bytes.size(), step.late});
        fuzzline::timed_script(events.data(), events.size());
    }

private:
    struct Step {
        long long at;
        fuzzline::TimedEvent::Kind kind;
        Bytes bytes;
        long long late;
    };
    Timeline &add(Step step) {
        steps_.push_back(std::move(step));
        return *this;
    }
    std::vector<Step> steps_;
};

// The line as the library sets it up, at 115200 baud (10 bits a byte): a
// wait paces itself by the tty's rate.
void at_115200() {
    termios settings{};
    settings.c_cflag = B115200;
    tcsetattr(fuzzline::kLineFd, TCSANOW, &settings);
}
constexpr long long kByteNs = 10LL * 1'000'000'000 / 115200;

// bytes one at a time from first on, at 115200 baud's pace; when the last comes.
long long paced(Timeline &line, const Bytes &bytes, long long first) {
    const long long last = first + static_cast<long long>(bytes.size() - 1) * kByteNs;
    line.pieces(bytes, 0, first, last);
    return last;
}

struct Outcome {
    int length;
    long long ns; // on the line's clock, from the call to its return
    Bytes reply;
};

template <typename F> class FrameWaitTime : public ::testing::Test {
protected:
    void SetUp() override {
        tagwell::held::clear();
        tagwell::forget_stream();
        fuzzline::open_line();
        g_port = fuzzline::kLineFd;
        at_115200();
    }
    void TearDown() override {
        g_port = -1;
        fuzzline::close_line();
        tagwell::held::clear();
    }

    // The wait for an answer to 0x77 over the line, into a reply buffer of
    // exactly capacity bytes (ASan sees a write past it), set to 0xA5 first.
    static Outcome wait(Timeline line, int capacity = 50) {
        line.play();
        Outcome out{0, 0, Bytes(static_cast<std::size_t>(capacity), 0xA5)};
        const long long start = fuzzline::now_ns();
        out.length = tagwell::wait_answer(F::frames(), {0x77, ~std::uint64_t{0}}, out.reply.data(), capacity,
                                          F::kBoundNs / kMs);
        out.ns = fuzzline::now_ns() - start;
        return out;
    }
    static Bytes zeros(int capacity = 50) { return Bytes(static_cast<std::size_t>(capacity), 0); }
    static Bytes with_zeros(const Bytes &answer, int capacity = 50) {
        Bytes out = answer;
        out.resize(static_cast<std::size_t>(capacity), 0);
        return out;
    }
    // A wait that found no answer ends at its deadline: poll sleeps whole
    // milliseconds, so it may wake up to one past it, never later.
    static void ends_at_the_deadline(const Outcome &out) {
        EXPECT_EQ(out.length, 0);
        EXPECT_GE(out.ns, F::kBoundNs);
        EXPECT_LT(out.ns, F::kBoundNs + kMs);
        EXPECT_EQ(out.reply, zeros(static_cast<int>(out.reply.size()))) << "nothing handed over";
    }
    // 29 bytes for Magic (a scan), 27 for the reader.
    static Bytes long_answer() { return F::answer(0x77, Bytes(22, 0x3C)); }
};

using Families = ::testing::Types<Reader, Magic>;
class FamilyName {
public:
    template <typename T> static std::string GetName(int) { return std::is_same<T, Reader>() ? "Reader" : "Magic"; }
};
TYPED_TEST_SUITE(FrameWaitTime, Families, FamilyName);

TYPED_TEST(FrameWaitTime, SilenceEndsExactlyAtTheDeadlineWithZeros) {
    const Outcome out = this->wait(Timeline());
    EXPECT_EQ(out.ns, TypeParam::kBoundNs);
    this->ends_at_the_deadline(out);
    EXPECT_EQ(held_bytes(), "");
}

TYPED_TEST(FrameWaitTime, AnAnswerEndsTheWaitTheMomentItsLastByteIsIn) {
    using F = TypeParam;
    const Bytes late = F::answer(0x76, {0x10});
    const Bytes answer = F::answer(0x77, {0x1E, 0x2F});
    const Bytes after = F::notification(9);
    const long long last = 123 * kMs + 456789;
    const Outcome out = this->wait(Timeline()
                                       .arrive(0, concat({{0x5A, 0x5A}, late}))
                                       .arrive(40 * kMs, F::notification(1))
                                       .arrive(last, concat({answer, after})));
    EXPECT_EQ(out.length, static_cast<int>(answer.size()));
    EXPECT_EQ(out.ns, last);
    EXPECT_EQ(to_hex(out.reply), to_hex(this->with_zeros(answer))) << "nothing stale past the answer";
    EXPECT_EQ(held_bytes(), to_hex(concat({{0x5A, 0x5A}, late, F::notification(1), after})))
        << "what the answer's read brought after it is held behind what came before";
    EXPECT_EQ(fuzzline::unread(), 0);
}

// The calls a raw exchange makes: the answer queued whole is read in one read
// after the look that finds it, never a read that finds nothing. One that
// comes at the line's pace is read in a few wakes, not one per byte, and
// still taken within a millisecond of its last byte.
TYPED_TEST(FrameWaitTime, AnAnswerIsReadInAsFewReadsAsTheLineAllows) {
    using F = TypeParam;
    const Bytes answer = this->long_answer();
    const Bytes after = F::notification(3);
    const Outcome whole = this->wait(Timeline().arrive(3 * kMs, concat({answer, after})));
    EXPECT_EQ(whole.length, static_cast<int>(answer.size()));
    EXPECT_EQ(fuzzline::reads(), 1);
    EXPECT_EQ(held_bytes(), to_hex(after));

    tagwell::held::clear();
    Timeline byte_by_byte;
    const long long last = paced(byte_by_byte, answer, kMs);
    const Outcome out = this->wait(byte_by_byte);
    EXPECT_EQ(out.length, static_cast<int>(answer.size()));
    EXPECT_GE(out.ns, last);
    EXPECT_LT(out.ns, last + kMs);
    // An answer could begin inside a frame a stray header announced: the
    // wait sleeps no longer than the shortest frame's line time at a time,
    // less a byte, for the poll to wake at.
    EXPECT_LE(fuzzline::reads(), static_cast<int>(answer.size()) / (F::frames().overhead - 1) + 4)
        << "a wake for each byte";

    // The next held frame alike, but a frame behind a stray header may reach
    // a reader of frames a notification's line time (24 bytes) late: a wake
    // for the first byte, one for the head, then one each 24 bytes at most.
    tagwell::held::clear();
    byte_by_byte.play();
    unsigned char frame[64];
    const long long start = fuzzline::now_ns();
    EXPECT_EQ(tagwell::next_held(F::frames(), frame, sizeof frame, 10), static_cast<int>(answer.size()));
    EXPECT_LT(fuzzline::now_ns() - start, last + kMs);
    EXPECT_LE(fuzzline::reads(), 2 + (static_cast<int>(answer.size()) + 23) / 24) << "a wake for each few bytes";
}

// A class's Read in a loop over a stream paced at the line's rate, as
// readportserial ends (at a frame's end) and as readbuf collects (here a
// frame's length at a time): each frame comes whole in one Read, within a
// notification's line time of its last byte, for a few reads, not one a byte.
TYPED_TEST(FrameWaitTime, AReadLoopTakesAPacedStreamAFrameAtATimeInAFewReads) {
    using F = TypeParam;
    constexpr int kFrames = 8;
    Bytes stream;
    std::vector<long long> last_byte; // when each frame's last byte comes
    for (int n = 0; n < kFrames; ++n) {
        stream = concat({stream, F::notification(n)});
        last_byte.push_back(kMs + static_cast<long long>(stream.size() - 1) * kByteNs);
    }
    const int frame_length = static_cast<int>(F::notification(0).size());
    for (const bool collect : {false, true}) {
        SCOPED_TRACE(collect ? "collecting" : "one read's worth");
        Timeline byte_by_byte;
        paced(byte_by_byte, stream, kMs);
        byte_by_byte.play();
        const long long start = fuzzline::now_ns();
        std::vector<Bytes> chunks;
        std::vector<long long> returned;
        unsigned char into[256];
        const int size = collect ? frame_length : static_cast<int>(sizeof into);
        while (chunks.size() < kFrames && fuzzline::now_ns() - start < 100 * kMs) {
            const int got = tagwell::link::read_paced(F::frames(), into, 0, size, collect);
            if (got <= 0) continue;
            chunks.emplace_back(into, into + got);
            returned.push_back(fuzzline::now_ns() - start);
        }
        ASSERT_EQ(chunks.size(), static_cast<std::size_t>(kFrames));
        for (int n = 0; n < kFrames; ++n) {
            EXPECT_EQ(to_hex(chunks[static_cast<std::size_t>(n)]), to_hex(F::notification(n)));
            EXPECT_GE(returned[static_cast<std::size_t>(n)], last_byte[static_cast<std::size_t>(n)]);
            EXPECT_LE(returned[static_cast<std::size_t>(n)], last_byte[static_cast<std::size_t>(n)] + 24 * kByteNs);
        }
        EXPECT_LE(fuzzline::reads(), 4 * kFrames) << "a wake for each byte";
        // The first frame's bytes are waited for, its head and then its rest;
        // each frame after it is one sleep.
        EXPECT_LE(fuzzline::waits(), 4 + (kFrames - 1)) << "waits for the head, then the rest, of every frame";
    }
}

// A reader of frames that takes a frame ending all the line brought follows
// the stream: it sleeps until the next frame, as long, can be in, and reads
// it whole, a read a frame. What is queued already it takes without
// sleeping; a shorter frame right behind comes within a notification's line
// time of its last byte; and once something was written (a request), the
// answer is taken the moment its last byte is in, as a wait takes it.
TYPED_TEST(FrameWaitTime, AReaderOfFramesFollowsAStreamAReadAFrameAndNeverSleepsForWhatIsThere) {
    using F = TypeParam;
    constexpr int kFrames = 8;
    const Bytes answer = F::answer(0x76, {0x10});
    struct Taken {
        Bytes frame;
        long long at; // from the script's start
    };
    // The script, then frames taken by next_held until count came or 100 ms
    // passed; a quiet 100 ms first, so that no stream goes on from before.
    auto take = [](Timeline line, std::size_t count, const std::function<void()> &between = {}) {
        tagwell::sleep_until(fuzzline::now_ns() + 100 * kMs);
        line.play();
        const long long start = fuzzline::now_ns();
        std::vector<Taken> taken;
        unsigned char into[256];
        while (taken.size() < count && fuzzline::now_ns() - start < 100 * kMs) {
            const int got = tagwell::next_held(F::frames(), into, sizeof into, 10);
            if (got <= 0) continue;
            taken.push_back({Bytes(into, into + got), fuzzline::now_ns() - start});
            if (between) between();
        }
        return taken;
    };
    {
        SCOPED_TRACE("a paced stream");
        Timeline line;
        std::vector<long long> last;
        long long at = kMs;
        for (int n = 0; n < kFrames; ++n) {
            last.push_back(paced(line, F::notification(n), at));
            at = last.back() + kByteNs;
        }
        const std::vector<Taken> taken = take(line, kFrames);
        ASSERT_EQ(taken.size(), static_cast<std::size_t>(kFrames));
        for (std::size_t n = 0; n < taken.size(); ++n) {
            EXPECT_EQ(to_hex(taken[n].frame), to_hex(F::notification(static_cast<int>(n))));
            EXPECT_GE(taken[n].at, last[n]);
            EXPECT_LE(taken[n].at, last[n] + 24 * kByteNs);
        }
        // The first frame's bytes are waited for, its head and then its rest;
        // each frame after it is one sleep, and two reads at most.
        EXPECT_LE(fuzzline::waits(), 3 + (kFrames - 1)) << "waits for the head, then the rest, of every frame";
        EXPECT_LE(fuzzline::reads(), 4 + 2 * (kFrames - 1));
    }
    {
        SCOPED_TRACE("a stream queued whole behind the frame just taken");
        Timeline line;
        const long long last = paced(line, F::notification(0), kMs);
        Bytes rest;
        for (int n = 1; n < kFrames; ++n) rest = concat({rest, F::notification(n)});
        line.arrive(last, rest);
        const std::vector<Taken> taken = take(line, kFrames);
        ASSERT_EQ(taken.size(), static_cast<std::size_t>(kFrames));
        EXPECT_GE(taken[0].at, last);
        for (std::size_t n = 0; n < taken.size(); ++n) {
            EXPECT_EQ(to_hex(taken[n].frame), to_hex(F::notification(static_cast<int>(n))));
            EXPECT_EQ(taken[n].at, taken[0].at) << "no sleep for frames already there";
        }
    }
    {
        SCOPED_TRACE("a shorter frame right behind the stream");
        Timeline line;
        const long long stream_end = paced(line, concat({F::notification(0), F::notification(1)}), kMs);
        const long long last = paced(line, answer, stream_end + kByteNs);
        const std::vector<Taken> taken = take(line, 3);
        ASSERT_EQ(taken.size(), 3u);
        EXPECT_EQ(to_hex(taken[2].frame), to_hex(answer));
        EXPECT_GE(taken[2].at, last);
        EXPECT_LE(taken[2].at, last + 24 * kByteNs);
    }
    {
        SCOPED_TRACE("an answer to a request written behind the stream");
        Timeline line;
        const long long stream_end = paced(line, concat({F::notification(0), F::notification(1)}), kMs);
        const long long last = paced(line, answer, stream_end + 2 * kByteNs);
        const Bytes request = F::answer(0x76, {});
        int frames = 0;
        const std::vector<Taken> taken = take(line, 3, [&] {
            if (++frames == 2) writeport(request.data(), static_cast<int>(request.size()));
        });
        ASSERT_EQ(taken.size(), 3u);
        EXPECT_EQ(to_hex(taken[2].frame), to_hex(answer));
        EXPECT_EQ(taken[2].at, last) << "taken the moment its last byte is in";
    }
}

// An answer whose pieces come within the bound is taken, whatever the gaps;
// one whose last piece comes past it is not, and what came waits for Read.
struct PiecesCase {
    const char *name;
    int pieces;                // 0: one a byte
    long long last_past_bound; // when the last piece comes, from the deadline
    bool taken;
};

const PiecesCase kPieces[] = {
    {"ByteByByteLastJustInside", 0, -1 * kUs, true},
    {"TwoHalvesLastJustInside", 2, -1, true},
    {"ThreePiecesLastJustInside", 3, -1 * kUs, true},
    // Each gap is shorter than the bound; they add up to more.
    {"ByteByByteLastJustOver", 0, kMs, false},
    {"TwoHalvesLastJustOver", 2, kMs, false},
    {"ThreePiecesLastWellOver", 3, 100 * kMs, false},
};

TYPED_TEST(FrameWaitTime, AnAnswerInPiecesIsTakenOnlyWhenItsLastPieceComesWithinTheBound) {
    using F = TypeParam;
    const Bytes answer = this->long_answer();
    for (const PiecesCase &row : kPieces) {
        SCOPED_TRACE(row.name);
        tagwell::held::clear();
        const long long last = F::kBoundNs + row.last_past_bound;
        const Outcome out = this->wait(Timeline().pieces(answer, row.pieces, 0, last));
        if (row.taken) {
            EXPECT_EQ(out.length, static_cast<int>(answer.size()));
            EXPECT_EQ(out.ns, last);
            EXPECT_EQ(to_hex(out.reply), to_hex(this->with_zeros(answer)));
            EXPECT_EQ(held_bytes(), "");
        } else {
            this->ends_at_the_deadline(out);
            // All but the last piece came, in place.
            const std::string held = held_bytes();
            EXPECT_FALSE(held.empty());
            EXPECT_EQ(to_hex(answer).rfind(held, 0), 0u) << held;
            EXPECT_LT(held.size(), to_hex(answer).size());
            EXPECT_TRUE(fuzzline::bytes_left()) << "the last piece is not read";
        }
    }
}

TYPED_TEST(FrameWaitTime, AFloodThatNeverAnswersCannotStretchTheDeadlineAndIsHeldInOrder) {
    using F = TypeParam;
    // A notification every 1/512 of the bound, until three bounds have gone.
    const long long period = F::kBoundNs / 512;
    Timeline flood;
    for (int n = 0; n * period <= 3 * F::kBoundNs; ++n) flood.arrive(n * period, F::notification(n));
    const long dropped = tagwell::held::dropped();
    const Outcome out = this->wait(flood);
    this->ends_at_the_deadline(out);
    // Every notification that came by the end, whole and in order.
    Bytes expected;
    for (int n = 0; n * period <= out.ns; ++n) tagwell::sim::append(expected, F::notification(n));
    EXPECT_EQ(held_bytes(), to_hex(expected));
    EXPECT_EQ(tagwell::held::dropped(), dropped);
}

// A module that streams other frames, or garbage, faster than the library
// reads (each read costs 8 ms of the line's clock, so the backlog only
// grows): past its deadline the wait reads at most the family's longest
// frame more, so it ends within the bound and that frame's line time
// (10 bits a byte at 115200 baud), whatever is still coming.
TYPED_TEST(FrameWaitTime, AFastStreamEndsTheWaitWithinTheBoundAndTheLongestFramesLineTime) {
    using F = TypeParam;
    const long long longest_line_ns = F::frames().longest * 10LL * 1'000'000'000 / 115200;
    const Bytes garbage(84, 0x55);
    for (const bool frames : {true, false}) {
        SCOPED_TRACE(frames ? "other frames" : "garbage");
        tagwell::held::clear();
        Timeline stream;
        stream.slow_reads(0, 8 * kMs);
        int n = 0;
        for (long long at = 0; at <= F::kBoundNs + 500 * kMs; at += kMs) {
            const Bytes burst = frames
                                    ? concat({F::notification(n), F::notification(n + 1), F::notification(n + 2),
                                              F::notification(n + 3), F::notification(n + 4), F::notification(n + 5)})
                                    : garbage;
            n += 6;
            stream.arrive(at, burst);
        }
        const Outcome out = this->wait(stream);
        EXPECT_EQ(out.length, 0);
        EXPECT_GE(out.ns, F::kBoundNs);
        EXPECT_LE(out.ns, F::kBoundNs + longest_line_ns);
        EXPECT_GT(fuzzline::unread(), 0) << "the stream outran the reads";
    }
}

// Signals all through the wait (and past its end): none ends it early, none
// stretches it. Two at an instant make the read after an interrupted poll
// meet one too; so does the read after each piece of an answer.
struct StormCase {
    const char *name;
    long long period;
    int at_once;
    int pieces; // the answer's pieces, the last 1 ms before the deadline; -1: no answer
};

const StormCase kStorms[] = {
    {"EveryMillisecondOverSilence", kMs, 1, -1},
    {"TwoAtATimeOverSilence", 999 * kUs, 2, -1},
    {"DenseOverSilence", 97 * kUs, 1, -1},
    {"EveryMillisecondOverAnAnswerInPieces", kMs, 1, 4},
    {"TwoAtATimeOverAnAnswerByteByByte", 333 * kUs, 2, 0},
};

TYPED_TEST(FrameWaitTime, SignalStormsNeitherEndTheWaitEarlyNorStretchIt) {
    using F = TypeParam;
    const Bytes answer = this->long_answer();
    for (const StormCase &row : kStorms) {
        SCOPED_TRACE(row.name);
        tagwell::held::clear();
        // The Magic bound under the dense storm would take too many events.
        const long long period = row.period * (F::kBoundNs / Reader::kBoundNs);
        Timeline line;
        const long long last = F::kBoundNs - kMs;
        if (row.pieces >= 0) line.pieces(answer, row.pieces, 0, last).signal_after_each_arrival();
        line.storm(period / 3, F::kBoundNs + 50 * kMs, period, row.at_once);
        const Outcome out = this->wait(line);
        if (row.pieces < 0) {
            this->ends_at_the_deadline(out);
            EXPECT_EQ(held_bytes(), "");
        } else {
            EXPECT_EQ(out.length, static_cast<int>(answer.size()));
            EXPECT_EQ(out.ns, last);
            EXPECT_EQ(to_hex(out.reply), to_hex(this->with_zeros(answer)));
        }
    }
}

// A failed read or a hang-up ends the wait when it comes, with what came of
// the answer held for Read in place.
struct LineFault {
    const char *name;
    fuzzline::TimedEvent::Kind kind;
    long long at;    // negative: so long before the deadline
    bool half_first; // half the answer came before the fault, halfway
};

const LineFault kLineFaults[] = {
    {"ReadFailsMidAnswer", fuzzline::TimedEvent::read_fails, 7 * kMs + 3, true},
    {"HangUpMidAnswer", fuzzline::TimedEvent::hang_up, 7 * kMs + 3, true},
    {"ReadFailsAtOnce", fuzzline::TimedEvent::read_fails, 0, false},
    {"HangUpAtOnce", fuzzline::TimedEvent::hang_up, 0, false},
    // Within the read's idle time of the deadline, where the wait polls first.
    {"HangUpNearTheDeadline", fuzzline::TimedEvent::hang_up, -30 * kMs, true},
    {"ReadFailsNearTheDeadline", fuzzline::TimedEvent::read_fails, -30 * kMs, true},
};

TYPED_TEST(FrameWaitTime, AFailedReadOrAHangUpEndsTheWaitAtOnceWithWhatCameHeld) {
    using F = TypeParam;
    const Bytes answer = this->long_answer();
    const Bytes half(answer.begin(), answer.begin() + 10);
    for (const LineFault &row : kLineFaults) {
        SCOPED_TRACE(row.name);
        tagwell::held::clear();
        const long long at = row.at < 0 ? F::kBoundNs + row.at : row.at;
        Timeline line;
        if (row.half_first) line.arrive(at / 2, half);
        line.arrive(at + kMs, Bytes(answer.begin() + 10, answer.end()));
        if (row.kind == fuzzline::TimedEvent::read_fails)
            line.read_fails(at);
        else
            line.hang_up(at);
        const Outcome out = this->wait(line);
        EXPECT_EQ(out.length, 0);
        EXPECT_EQ(out.ns, at);
        EXPECT_EQ(out.reply, this->zeros());
        EXPECT_EQ(held_bytes(), row.half_first ? to_hex(half) : "");
    }
}

// The thread sleeping in poll runs 5 ms after the deadline; what came
// meanwhile is looked at once more, without waiting again.
struct LateCase {
    const char *name;
    int pieces;                // the answer's, the first 1 ms past the deadline
    long long last_past_bound; // the last piece
    bool taken;
};

const LateCase kLate[] = {
    {"WholeAnswerThere", 1, 2 * kMs, true},
    {"AnswerInPiecesThere", 3, 4 * kMs, true},
    {"HalfThere", 2, 9 * kMs, false},
};

TYPED_TEST(FrameWaitTime, AThreadThatWakesPastItsDeadlineTakesAnAnswerAlreadyThere) {
    using F = TypeParam;
    const Bytes answer = this->long_answer();
    for (const LateCase &row : kLate) {
        SCOPED_TRACE(row.name);
        tagwell::held::clear();
        const Outcome out = this->wait(
            Timeline()
                .wakes_late(0, 5 * kMs)
                .pieces(answer, row.pieces, F::kBoundNs + kMs, F::kBoundNs + row.last_past_bound));
        EXPECT_EQ(out.ns, F::kBoundNs + 5 * kMs) << "one look, no further wait";
        if (row.taken) {
            EXPECT_EQ(out.length, static_cast<int>(answer.size()));
            EXPECT_EQ(to_hex(out.reply), to_hex(this->with_zeros(answer)));
        } else {
            EXPECT_EQ(out.length, 0);
            EXPECT_EQ(out.reply, this->zeros());
            EXPECT_EQ(held_bytes(), to_hex(Bytes(answer.begin(), answer.begin() + (answer.size() + 1) / 2)));
        }
    }
}

TYPED_TEST(FrameWaitTime, AnAnswerTooLongForTheBufferIsHeldNotTaken) {
    using F = TypeParam;
    const Bytes longer = F::answer(0x77, Bytes(F::kDataPastTheBuffer, 0x11));
    ASSERT_EQ(longer.size(), 51u);
    const Outcome out = this->wait(Timeline().arrive(0, longer), 50);
    this->ends_at_the_deadline(out);
    EXPECT_EQ(held_bytes(), to_hex(longer));
}

TYPED_TEST(FrameWaitTime, AClosedPortEndsAtOnceWithZerosReadingNothing) {
    g_port = -1;
    const Outcome out = this->wait(Timeline().arrive(0, this->long_answer()), 7);
    EXPECT_EQ(out.length, 0);
    EXPECT_EQ(out.ns, 0);
    EXPECT_EQ(out.reply, this->zeros(7));
    EXPECT_EQ(fuzzline::reads(), 0);
}

// What the wait found, in the call's outcome record: the kind, the request's
// command, and the bytes the line brought.
struct RecordCase {
    const char *name;
    int kind;
    bool damaged; // the answer, its checksum byte flipped
    bool other;   // a frame of another command
    bool fails;   // the read fails
};

const RecordCase kRecords[] = {
    {"Silence", TAGWELL_OUTCOME_NO_ANSWER, false, false, false},
    {"AnswerDamaged", TAGWELL_OUTCOME_BAD_CHECKSUM, true, false, false},
    {"OtherFramesOnly", TAGWELL_OUTCOME_OTHER_FRAMES, false, true, false},
    {"ReadFails", TAGWELL_OUTCOME_LINE_FAILED, false, true, true},
};

TYPED_TEST(FrameWaitTime, TheRecordSaysWhatTheLineBrought) {
    using F = TypeParam;
    for (const RecordCase &row : kRecords) {
        SCOPED_TRACE(row.name);
        tagwell::held::clear();
        tagwell::outcome::begin();
        Timeline line;
        Bytes came;
        if (row.other) tagwell::sim::append(came, F::notification(1));
        if (row.damaged) {
            Bytes answer = F::answer(0x77, {0x10});
            answer[answer.size() - (answer[0] == 0xBB ? 2 : 1)] ^= 0xFF;
            tagwell::sim::append(came, answer);
        }
        if (!came.empty()) line.arrive(kMs, came);
        if (row.fails) line.read_fails(2 * kMs);
        this->wait(line);
        const tagwell_outcome &record = tagwell::outcome::current();
        EXPECT_EQ(record.kind, row.kind);
        EXPECT_EQ(record.command, 0x77);
        EXPECT_EQ(record.received, static_cast<int>(came.size()));
        EXPECT_EQ(record.error, row.fails ? EIO : 0);
    }
    tagwell::outcome::begin();
    const Bytes answer = F::answer(0x77, {0x10});
    this->wait(Timeline().arrive(0, concat({{0x5A}, answer})));
    EXPECT_EQ(tagwell::outcome::current().kind, TAGWELL_OUTCOME_ANSWERED);
    EXPECT_EQ(tagwell::outcome::current().received, static_cast<int>(answer.size()) + 1);
    g_port = -1;
    this->wait(Timeline());
    EXPECT_EQ(tagwell::outcome::current().kind, TAGWELL_OUTCOME_NOT_OPEN);
}

// The shapes add the answer's form: the module's error answer with its code,
// or an answer of a length the method does not take. The error answer ends
// the wait the moment it is in.
TEST(ReplyRecord, TheErrorAnswerEndsTheWaitAtOnceAndGivesItsCode) {
    fuzzline::open_line();
    g_port = fuzzline::kLineFd;
    at_115200();
    struct Row {
        const char *name;
        Bytes answer;
        int (*wait)();
        int kind;
        int code;
    };
    const Row rows[] = {
        {"ReaderErrorAnswer", tagwell::sim::reader_frame(0x01, 0x68, {0x31}),
         [] {
             return tagwell::reader::answer_length({0x68, tagwell::answer_of(17)});
         },
         TAGWELL_OUTCOME_ERROR_FRAME, 0x31},
        {"ReaderWrongForm", tagwell::sim::reader_frame(0x01, 0x68, {0x31, 0x32}),
         [] {
             return tagwell::reader::answer_length({0x68, tagwell::answer_of(17)});
         },
         TAGWELL_OUTCOME_WRONG_FORM, 0},
        {"ReaderStatusIsNoError", tagwell::sim::reader_frame(0x01, 0x76, {0x31}),
         [] {
             return tagwell::reader::answer_length({0x76, tagwell::answer_of(6)});
         },
         TAGWELL_OUTCOME_ANSWERED, 0},
        {"MagicErrorFrame", tagwell::testing::hex("BB 01 FF 00 01 17 18 7E"),
         [] {
             return tagwell::magic::answer_length({0xAA, tagwell::answer_of(8)});
         },
         TAGWELL_OUTCOME_ERROR_FRAME, 0x17},
        {"MagicWrongForm", tagwell::sim::magic_reply(0xAA, {0x01, 0x02}),
         [] {
             return tagwell::magic::answer_length({0xAA, tagwell::answer_of(8)});
         },
         TAGWELL_OUTCOME_WRONG_FORM, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        tagwell::held::clear();
        tagwell::outcome::begin();
        const long long last = 3 * kMs;
        // Behind a stray header on a dirty line; a wrong form is taken only
        // where no incomplete candidate comes before it.
        const Bytes stray = row.kind == TAGWELL_OUTCOME_WRONG_FORM ? Bytes{0x55} : Bytes{0xA0, 0xBB};
        Timeline().arrive(0, stray).arrive(last, row.answer).play();
        const long long start = fuzzline::now_ns();
        EXPECT_EQ(row.wait(), static_cast<int>(row.answer.size()));
        EXPECT_EQ(fuzzline::now_ns() - start, last);
        EXPECT_EQ(tagwell::outcome::current().kind, row.kind);
        EXPECT_EQ(tagwell::outcome::current().code, row.code);
    }
    g_port = -1;
    fuzzline::close_line();
    tagwell::held::clear();
}

} // namespace
