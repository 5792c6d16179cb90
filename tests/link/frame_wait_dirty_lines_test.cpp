// The table of dirty lines (tests/data/dirty_lines.txt) through the native
// wait and the held frames, on the scripted line's timed form: each case's
// pieces arrive a millisecond apart, then the line falls silent.
//   - A wait for a request that no frame of the case answers holds every
//     byte, split as the table says (adjacent stray runs read as one).
//   - next_held hands over the same split, piece by piece, and once the line
//     has been quiet long enough it gives back what stayed incomplete.
//   - For every frame of the case that answers a request, the wait for that
//     request returns it, and holds what came before it as the table splits
//     it.
#include <gtest/gtest.h>

#include <poll.h>
#include <termios.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <tagwell/link.h>

#include "link/call_lock.h"
#include "link/frame_wait.h"
#include "link/held_frames.h"
#include "link/serial.h"
#include "magic/codec.h"
#include "reader/codec.h"
#include "tests/fuzz/scripted_line.h"
#include "tests/support/support.h"

using tagwell::testing::Bytes;
using tagwell::testing::hex;
using tagwell::testing::to_hex;

namespace {

constexpr long long kMs = 1'000'000;

struct Item {
    bool frame; // else a stray run
    Bytes bytes;
};

struct Case {
    std::string family;
    std::string name;
    std::vector<Bytes> pieces;
    std::vector<Item> split;
};

std::string trimmed(const std::string &text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

std::vector<std::string> fields(const std::string &line, char mark) {
    std::vector<std::string> out;
    std::stringstream in(line);
    std::string field;
    while (std::getline(in, field, mark)) out.push_back(trimmed(field));
    return out;
}

std::vector<Case> read_table() {
    std::ifstream file(TAGWELL_SOURCE_DIR "/tests/data/dirty_lines.txt");
    std::vector<Case> cases;
    std::string line;
    while (std::getline(file, line)) {
        if (trimmed(line).empty() || trimmed(line)[0] == '#') continue;
        const std::vector<std::string> parts = fields(line, '|');
        if (parts.size() != 4) {
            ADD_FAILURE() << "not a case: " << line;
            continue;
        }
        Case row{parts[0], parts[1], {}, {}};
        for (const std::string &piece : fields(parts[2], '/')) row.pieces.push_back(hex(piece));
        for (const std::string &item : fields(parts[3], ';')) {
            if (item.size() < 2 || (item[0] != 'F' && item[0] != 'S')) {
                ADD_FAILURE() << row.name << ": not an item: " << item;
                continue;
            }
            row.split.push_back({item[0] == 'F', hex(item.substr(1))});
        }
        cases.push_back(row);
    }
    return cases;
}

const tagwell::FrameTraits &family_of(const Case &row) {
    return row.family == "reader" ? tagwell::reader::kFrames : tagwell::magic::kFrames;
}

// Items as text, adjacent stray runs as one.
std::string merged(const std::vector<Item> &items) {
    std::vector<Item> out;
    for (const Item &item : items) {
        if (!item.frame && !out.empty() && !out.back().frame)
            out.back().bytes.insert(out.back().bytes.end(), item.bytes.begin(), item.bytes.end());
        else if (!item.bytes.empty())
            out.push_back(item);
    }
    std::string text;
    for (const Item &item : out)
        text += std::string(text.empty() ? "" : " ; ") + (item.frame ? "F " : "S ") + to_hex(item.bytes);
    return text;
}

// An entry of the held frames is a frame when it is one whole frame that verifies.
bool is_frame(const tagwell::FrameTraits &family, const Bytes &entry) {
    const int length = static_cast<int>(entry.size());
    return length >= family.head && entry[0] == family.header && family.frame_length(entry.data()) == length &&
           length <= family.longest && family.verifies(entry.data(), length);
}

std::vector<Item> held_entries(const tagwell::FrameTraits &family) {
    std::vector<Item> out;
    static unsigned char entry[tagwell::held::kLongestEntry];
    while (tagwell::held::entries() > 0) {
        const int got = tagwell::held::take_entry(entry, sizeof entry);
        if (got <= 0) break;
        const Bytes bytes(entry, entry + got);
        out.push_back({is_frame(family, bytes), bytes});
    }
    return out;
}

class DirtyLines : public ::testing::Test {
protected:
    void SetUp() override {
        cases = read_table();
        ASSERT_FALSE(cases.empty());
    }
    void TearDown() override {
        g_port = -1;
        fuzzline::close_line();
        tagwell::held::clear();
    }
    static void play(const Case &row) {
        tagwell::held::clear();
        fuzzline::close_line();
        fuzzline::open_line();
        g_port = fuzzline::kLineFd;
        events.clear();
        long long at = 0;
        for (const Bytes &piece : row.pieces) {
            events.push_back({at, fuzzline::TimedEvent::arrive, piece.data(), piece.size()});
            at += kMs;
        }
        fuzzline::timed_script(events.data(), events.size());
    }
    static int wait(const Case &row, const tagwell::Request &request, Bytes &reply) {
        reply.assign(50, 0xA5);
        const int got = tagwell::wait_answer(family_of(row), request, reply.data(), 50, 400);
        reply.resize(static_cast<std::size_t>(got > 0 ? got : 0));
        return got;
    }

    std::vector<Case> cases;
    static std::vector<fuzzline::TimedEvent> events;
};

std::vector<fuzzline::TimedEvent> DirtyLines::events;

TEST_F(DirtyLines, AWaitThatNothingAnswersHoldsTheSplit) {
    for (const Case &row : cases) {
        SCOPED_TRACE(row.family + ": " + row.name);
        const tagwell::FrameTraits &family = family_of(row);
        // A command no frame of the case answers (the Magic error frame answers all).
        int command = -1;
        for (int c = 0; c < 256 && command < 0; ++c) {
            bool answered = false;
            for (const Item &item : row.split)
                answered = answered ||
                           (item.frame && family.answers(item.bytes.data(), static_cast<int>(item.bytes.size()),
                                                         static_cast<unsigned char>(c)));
            if (!answered) command = c;
        }
        if (command < 0) continue;
        play(row);
        Bytes reply;
        EXPECT_EQ(wait(row, {static_cast<unsigned char>(command), ~std::uint64_t{0}}, reply), 0);
        EXPECT_EQ(merged(held_entries(family)), merged(row.split));
        EXPECT_TRUE(tagwell::held::empty()) << "nothing left unsplit at the line's end";
        EXPECT_EQ(fuzzline::unread(), 0);
    }
}

TEST_F(DirtyLines, NextHeldHandsOverTheSplitPieceByPiece) {
    for (const Case &row : cases) {
        SCOPED_TRACE(row.family + ": " + row.name);
        const tagwell::FrameTraits &family = family_of(row);
        play(row);
        std::vector<Item> pieces;
        static unsigned char into[tagwell::held::kLongestEntry];
        for (;;) {
            const int got = tagwell::next_held(family, into, sizeof into, 10);
            ASSERT_GE(got, 0);
            if (got == 0) break;
            const Bytes bytes(into, into + got);
            pieces.push_back({is_frame(family, bytes), bytes});
        }
        // Silence: what is left may still become a frame; at the line's end
        // it splits as the table says.
        static unsigned char rest[tagwell::held::kLongestEntry];
        int count = tagwell::held::take_unsplit(rest, sizeof rest);
        int from = 0;
        while (count > 0) {
            const tagwell::Piece piece = tagwell::first_piece(family, rest + from, count, true, nullptr);
            ASSERT_GT(piece.length, 0);
            pieces.push_back({piece.kind == tagwell::Piece::frame, Bytes(rest + from, rest + from + piece.length)});
            from += piece.length;
            count -= piece.length;
        }
        EXPECT_EQ(merged(pieces), merged(row.split));
    }
}

// A reader of frames with no request, called over and over as the typed API
// calls it: once the line has been quiet past a module's pauses inside a
// frame, a stray header's incomplete candidate gives its bytes back, and the
// frames behind it follow, with nothing left waiting.
TEST_F(DirtyLines, NextHeldGivesBackWhatAQuietLineLeftIncomplete) {
    for (const Case &row : cases) {
        SCOPED_TRACE(row.family + ": " + row.name);
        const tagwell::FrameTraits &family = family_of(row);
        play(row);
        std::vector<Item> pieces;
        static unsigned char into[tagwell::held::kLongestEntry];
        for (int silent = 0; silent < 20;) {
            const int got = tagwell::next_held(family, into, sizeof into, 10);
            ASSERT_GE(got, 0);
            if (got == 0) {
                ++silent;
                continue;
            }
            silent = 0;
            const Bytes bytes(into, into + got);
            pieces.push_back({is_frame(family, bytes), bytes});
        }
        EXPECT_EQ(merged(pieces), merged(row.split));
        EXPECT_TRUE(tagwell::held::empty()) << "nothing left waiting on a quiet line";
    }
}

// Pauses inside a frame shorter than the quiet time span several calls
// without breaking it; a longer one ends what came before it.
TEST_F(DirtyLines, NextHeldKeepsAFrameWhosePiecesPauseAndEndsOneThatStops) {
    const tagwell::FrameTraits &family = tagwell::reader::kFrames;
    const Bytes head = hex("A0 04"), middle = hex("01 77"), tail = hex("1E C6");
    static unsigned char into[tagwell::held::kLongestEntry];
    const auto first_entry = [&](long long gap_ns) {
        tagwell::held::clear();
        fuzzline::close_line();
        fuzzline::open_line();
        g_port = fuzzline::kLineFd;
        events = {{0, fuzzline::TimedEvent::arrive, head.data(), head.size()},
                  {gap_ns, fuzzline::TimedEvent::arrive, middle.data(), middle.size()},
                  {2 * gap_ns, fuzzline::TimedEvent::arrive, tail.data(), tail.size()}};
        fuzzline::timed_script(events.data(), events.size());
        for (int call = 0; call < 50; ++call) {
            const int got = tagwell::next_held(family, into, sizeof into, 10);
            if (got != 0) return got > 0 ? to_hex(Bytes(into, into + got)) : std::string("failed");
        }
        return std::string("nothing");
    };
    EXPECT_EQ(first_entry(35 * kMs), "A0 04 01 77 1E C6");
    EXPECT_EQ(first_entry(60 * kMs), "A0 04");
}

// What a reader of frames read past a frame came before the next Java
// call's request: the answer behind it is handed over as soon as it is in,
// not joined to it and left waiting for the line to fall quiet.
TEST_F(DirtyLines, ARestReadBeforeAJavaCallsRequestIsNoPartOfItsAnswer) {
    const tagwell::FrameTraits &family = tagwell::magic::kFrames;
    const Bytes before = hex("BB 01 B7 00 02 0B B8 7D 7E BB 00");
    const Bytes answer = hex("BB 01 39 00 05 00 E2 80 11 05 B7 7E");
    ASSERT_TRUE(is_frame(family, answer));
    tagwell::held::clear();
    fuzzline::close_line();
    fuzzline::open_line();
    g_port = fuzzline::kLineFd;
    const long long start = fuzzline::now_ns();
    events = {{0, fuzzline::TimedEvent::arrive, before.data(), before.size()},
              {30 * kMs, fuzzline::TimedEvent::arrive, answer.data(), answer.size()}};
    fuzzline::timed_script(events.data(), events.size());
    static unsigned char into[tagwell::held::kLongestEntry];
    ASSERT_EQ(tagwell::next_held(family, into, sizeof into, 10), 9);
    EXPECT_EQ(tagwell::next_held(family, into, sizeof into, 10), 0) << "BB 00 may begin a frame";
    tagwell::link::java_call_began();
    const Bytes request = hex("BB 00 39 00 09 00 00 00 00 02 00 00 00 02 46 7E");
    ASSERT_EQ(writeport(request.data(), static_cast<int>(request.size())), static_cast<int>(request.size()));
    tagwell::link::java_call_ended();
    std::vector<std::string> entries;
    while (entries.size() < 2 && fuzzline::now_ns() - start < 200 * kMs) {
        const int got = tagwell::next_held(family, into, sizeof into, 10);
        if (got > 0) entries.push_back(to_hex(Bytes(into, into + got)));
    }
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], "BB 00");
    EXPECT_EQ(entries[1], to_hex(answer));
    EXPECT_LT(fuzzline::now_ns() - start, 45 * kMs) << "the answer waited for the line to fall quiet";
}

// A frame the line had begun before a Java call's request, and ends before
// the request goes out or after it, is held whole; the request's answer
// behind it is still found, and nothing of the frame is mistaken for it.
TEST_F(DirtyLines, AFrameBegunBeforeAJavaCallsRequestIsHeldWhole) {
    struct Row {
        const char *name;
        const tagwell::FrameTraits *family;
        const char *frame;
        std::size_t cut;
        long long rest_at_ms; // the frame's rest arrives then; the request goes out at 7 ms
        const char *answer;
        unsigned char command;
    };
    const Row rows[] = {
        {"reader, rest after the request", &tagwell::reader::kFrames, "A0 05 01 72 01 08 DF", 3, 20,
         "A0 04 01 77 1E C6", 0x77},
        {"reader, rest before the request", &tagwell::reader::kFrames, "A0 05 01 72 01 08 DF", 3, 4,
         "A0 04 01 77 1E C6", 0x77},
        {"magic, rest after the request", &tagwell::magic::kFrames,
         "BB 02 22 00 11 C8 30 00 11 22 33 44 55 66 77 88 99 AA BB CC 12 34 A1 7E", 10, 20,
         "BB 01 B7 00 02 0B B8 7D 7E", 0xB7},
        {"magic, rest before the request", &tagwell::magic::kFrames,
         "BB 02 22 00 11 C8 30 00 11 22 33 44 55 66 77 88 99 AA BB CC 12 34 A1 7E", 10, 4, "BB 01 B7 00 02 0B B8 7D 7E",
         0xB7},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Bytes frame = hex(row.frame);
        const Bytes answer = hex(row.answer);
        ASSERT_TRUE(is_frame(*row.family, frame));
        ASSERT_TRUE(is_frame(*row.family, answer));
        const Bytes head(frame.begin(), frame.begin() + static_cast<long>(row.cut));
        const Bytes rest(frame.begin() + static_cast<long>(row.cut), frame.end());
        tagwell::held::clear();
        fuzzline::close_line();
        fuzzline::open_line();
        g_port = fuzzline::kLineFd;
        events = {{0, fuzzline::TimedEvent::arrive, head.data(), head.size()},
                  {row.rest_at_ms * kMs, fuzzline::TimedEvent::arrive, rest.data(), rest.size()},
                  {25 * kMs, fuzzline::TimedEvent::arrive, answer.data(), answer.size()}};
        fuzzline::timed_script(events.data(), events.size());
        static unsigned char into[tagwell::held::kLongestEntry];
        // A reader of frames took the head and found no whole frame yet.
        ASSERT_EQ(tagwell::next_held(*row.family, into, sizeof into, 2), 0);
        pollfd idle{fuzzline::kLineFd, 0, 0};
        ASSERT_EQ(poll(&idle, 1, 5), 0);
        tagwell::link::java_call_began();
        const Bytes request = hex("00 01 02");
        ASSERT_EQ(writeport(request.data(), static_cast<int>(request.size())), static_cast<int>(request.size()));
        Bytes reply(50, 0xA5);
        const int got = tagwell::wait_answer(*row.family,
                                             {row.command, tagwell::answer_of(static_cast<int>(answer.size()))},
                                             reply.data(), 50, 400);
        tagwell::link::java_call_ended();
        ASSERT_EQ(got, static_cast<int>(answer.size()));
        EXPECT_EQ(to_hex(Bytes(reply.begin(), reply.begin() + got)), to_hex(answer));
        ASSERT_EQ(tagwell::next_held(*row.family, into, sizeof into, 0), static_cast<int>(frame.size()));
        EXPECT_EQ(to_hex(Bytes(into, into + frame.size())), to_hex(frame));
        EXPECT_TRUE(tagwell::held::empty());
    }
}

// A stray header announces more than ever comes; a whole frame that ends
// what came behind it is handed over as soon as it is in, not after the
// line has fallen quiet.
TEST_F(DirtyLines, NextHeldHandsOverAFrameBehindAStrayHeaderAtOnce) {
    struct Row {
        const tagwell::FrameTraits &family;
        Bytes stray, frame;
    };
    const Row rows[] = {{tagwell::reader::kFrames, hex("A0 BB 00"), hex("A0 04 01 77 1E C6")},
                        {tagwell::magic::kFrames, hex("BB 00"), hex("BB 01 B7 00 02 0B B8 7D 7E")},
                        {tagwell::magic::kFrames, hex("BB 01 FF 00"), hex("BB 01 B7 00 02 0B B8 7D 7E")}};
    static unsigned char into[tagwell::held::kLongestEntry];
    for (const Row &row : rows) {
        SCOPED_TRACE(to_hex(row.stray));
        ASSERT_TRUE(is_frame(row.family, row.frame));
        tagwell::held::clear();
        fuzzline::close_line();
        fuzzline::open_line();
        g_port = fuzzline::kLineFd;
        // At 115200 baud, as the library sets the line: the wait paces its
        // reads by the tty's rate.
        termios rate{};
        rate.c_cflag = B115200;
        tcsetattr(fuzzline::kLineFd, TCSANOW, &rate);
        const long long start = fuzzline::now_ns();
        events = {{0, fuzzline::TimedEvent::arrive, row.stray.data(), row.stray.size()},
                  {kMs, fuzzline::TimedEvent::arrive, row.frame.data(), row.frame.size()}};
        fuzzline::timed_script(events.data(), events.size());
        std::vector<std::string> entries;
        while (entries.size() < 2 && fuzzline::now_ns() - start < 200 * kMs) {
            const int got = tagwell::next_held(row.family, into, sizeof into, 10);
            if (got > 0) entries.push_back(to_hex(Bytes(into, into + got)));
        }
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0], to_hex(row.stray));
        EXPECT_EQ(entries[1], to_hex(row.frame));
        EXPECT_LT(fuzzline::now_ns() - start, 5 * kMs) << "the frame waited for the line to fall quiet";

        // A class's Read alike hands the bytes over as they came, the frame
        // as soon as it ends what came, not when the stray's length is in.
        const long long read_start = fuzzline::now_ns();
        fuzzline::timed_script(events.data(), events.size());
        Bytes came;
        while (came.size() < row.stray.size() + row.frame.size() && fuzzline::now_ns() - read_start < 200 * kMs) {
            const int got = tagwell::link::read_paced(row.family, into, 0, 256, false);
            if (got > 0) came.insert(came.end(), into, into + got);
        }
        EXPECT_EQ(to_hex(came), to_hex(row.stray) + " " + to_hex(row.frame));
        EXPECT_LT(fuzzline::now_ns() - read_start, 5 * kMs) << "Read waited for the stray's length";
    }
}

TEST_F(DirtyLines, EachAnswerIsFoundWhereverItStartsAndWhatCameBeforeIsHeld) {
    int answers = 0;
    for (const Case &row : cases) {
        const tagwell::FrameTraits &family = family_of(row);
        for (std::size_t k = 0; k < row.split.size(); ++k) {
            const Item &item = row.split[k];
            const int length = static_cast<int>(item.bytes.size());
            if (!item.frame || length > family.reply_capacity) continue;
            const unsigned char command = item.bytes[static_cast<std::size_t>(family.command_at)];
            if (!family.answers(item.bytes.data(), length, command)) continue;
            bool earlier = false;
            for (std::size_t j = 0; j < k; ++j)
                earlier = earlier ||
                          (row.split[j].frame && family.answers(row.split[j].bytes.data(),
                                                                static_cast<int>(row.split[j].bytes.size()), command));
            if (earlier) continue;
            SCOPED_TRACE(row.family + ": " + row.name + ", frame " + std::to_string(k));
            ++answers;
            play(row);
            Bytes reply;
            EXPECT_EQ(wait(row, {command, tagwell::answer_of(length)}, reply), length);
            EXPECT_EQ(to_hex(reply), to_hex(item.bytes));
            // What came before the answer is held first, as the table splits it.
            std::vector<Item> held = held_entries(family);
            std::vector<Item> before(row.split.begin(), row.split.begin() + static_cast<long>(k));
            const std::string expected = merged(before);
            std::string got = merged(held);
            EXPECT_EQ(got.substr(0, expected.size()), expected);
        }
    }
    EXPECT_GT(answers, 10);
}

} // namespace
