// The order of the sync and fallback tries, over answers given in advance.
#include <gtest/gtest.h>

#include "tests/support/rows.h"

#include <random>
#include <string>

#include "firmware/sync_schedule.h"

using tagwell::testing::operator<<;

using tagwell::testing::RowName;

using tagwell::firmware::SyncSchedule;
using Next = SyncSchedule::Next;

namespace {

using tagwell::testing::operator<<;

std::string times(const std::string &part, int count) {
    std::string whole;
    for (int i = 0; i < count; ++i) whole += part;
    return whole;
}

struct Trace {
    std::string tries; // 's' for a sync try, 'f' for a fallback try
    Next end;
    int reopens;
};

// Runs the schedule with the k-th try answered when answers[k] is '1';
// every try past the end of answers is missed. The kind of each try follows
// from what the schedule answered before it: a reopen starts the fallback
// tries, and an answered try that is not handed over was a fallback try that
// earned one more sync try.
Trace run(const std::string &answers) {
    SyncSchedule schedule;
    Trace result{"", Next::try_again, 0};
    char kind = 's';
    for (std::size_t k = 0; k < 1000; ++k) {
        result.tries += kind;
        bool answered = k < answers.size() && answers[k] == '1';
        Next next = schedule.after(answered);
        if (next == Next::handover || next == Next::give_up) {
            result.end = next;
            return result;
        }
        if (next == Next::fallback) {
            ++result.reopens;
            kind = 'f';
        } else if (answered) {
            kind = 's';
        }
    }
    ADD_FAILURE() << "the schedule never ends";
    return result;
}

struct ScheduleCase {
    const char *name;
    std::string answers;
    std::string tries;
    Next end;
    int reopens;
};
class Schedule : public ::testing::TestWithParam<ScheduleCase> {};

} // namespace

TEST_P(Schedule, TriesInOrderAndEnds) {
    const ScheduleCase &row = GetParam();
    Trace result = run(row.answers);
    EXPECT_EQ(result.tries, row.tries);
    EXPECT_EQ(result.end, row.end);
    EXPECT_EQ(result.reopens, row.reopens);
}

const std::string kSyncMissed = times("0", 11);
const std::string kSyncTries = times("s", 11);

INSTANTIATE_TEST_SUITE_P(
    Answers, Schedule,
    ::testing::Values(ScheduleCase{"FirstTry", "1", "s", Next::handover, 0},
                      ScheduleCase{"EleventhSyncTry", times("0", 10) + "1", kSyncTries, Next::handover, 0},
                      ScheduleCase{"Never", "", kSyncTries + times("f", 11), Next::give_up, 1},
                      // An answered fallback try earns one sync try, without a reopen.
                      ScheduleCase{"FallbackThenSync", kSyncMissed + "11", kSyncTries + "fs", Next::handover, 1},
                      // A missed return reopens; the answered fallback try used up no try.
                      ScheduleCase{"ReturnMissed", kSyncMissed + times("0", 10) + "1011",
                                   kSyncTries + times("f", 11) + "sfs", Next::handover, 2},
                      // The fallback count goes on where it stood after a return.
                      ScheduleCase{"FallbackCountKept", kSyncMissed + times("0", 5) + "10",
                                   kSyncTries + times("f", 6) + "s" + times("f", 6), Next::give_up, 2},
                      ScheduleCase{"EleventhReturn", kSyncMissed + times("10", 10) + "11", kSyncTries + times("fs", 11),
                                   Next::handover, 11},
                      // Eleven returns missed: given up at once, without another reopen.
                      ScheduleCase{"BoundOnReturns", kSyncMissed + times("10", 11) + times("1", 100),
                                   kSyncTries + times("fs", 11), Next::give_up, 11}),
    RowName());

// Whatever the boot loader answers, the tries end: at most 11 sync tries, 10
// missed fallback tries and 11 returns of an answered fallback try and a
// missed sync try (the 11th missed fallback try ends it too).
TEST(ScheduleBound, EndsWithinFortyThreeTriesWhateverTheAnswers) {
    std::mt19937 random(12);
    std::size_t longest = 0;
    for (int sequence = 0; sequence < 20000; ++sequence) {
        std::string answers(60, '0');
        // Mostly answered, so that the returns are used up as well.
        int answered_percent = sequence % 100;
        for (char &answer : answers) answer = static_cast<int>(random() % 100) < answered_percent ? '1' : '0';
        answers.replace(0, 11, times("0", 11));
        longest = std::max(longest, run(answers).tries.size());
    }
    EXPECT_LE(longest, 43u);
}
