// The firmware load's stages on the scripted line's virtual clock: the tries
// of the boot loader's sync and start, their bounds and their waits, with
// the module's answers given as a script of the load's reads. The load runs
// in microseconds whatever it waits, and its times are exact; the whole load
// over a real tty, with its log, stays in download_test.cpp.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <tagwell/firmware.h>
#include <tagwell/link.h>
#include <tagwell/outcome.h>

#include "tests/fuzz/fuzz_image.h"
#include "tests/fuzz/scripted_line.h"
#include "tests/support/rows.h"

using tagwell::testing::RowName;

namespace {

using tagwell::testing::operator<<;
using Script = std::vector<std::uint8_t>;

constexpr long long kMs = 1'000'000;
// A try that meets silence: its 5 ms answer wait, the read's idle time, and
// the 3 ms pause after a miss.
constexpr long long kMissedTryNs = 5 * kMs + fuzzline::kIdleNs + 3 * kMs;

// The module's part, one read at a time.
Script silence(int reads) { return Script(static_cast<std::size_t>(reads), 0xC0); }
Script answer(std::uint8_t byte) { return {0x00, byte}; }
Script operator+(Script first, const Script &second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// The eight probe reads of a module whose firmware does not answer.
const Script kSilentProbe = silence(8);

struct Load {
    int result;
    std::string log; // what the load wrote to stderr: its log lines
    std::vector<std::uint8_t> written;
    long long ns;

    long count(std::uint8_t byte) const { return std::count(written.begin(), written.end(), byte); }
    // 0xFD, the image and the end marker are the last bytes written.
    bool ends_with_the_transfer() const {
        std::vector<std::uint8_t> transfer{0xFD};
        transfer.insert(transfer.end(), fuzzimage::kBytes, fuzzimage::kBytes + fuzzimage::kSize);
        transfer.insert(transfer.end(), 6, 0xD3);
        return written.size() >= transfer.size() &&
               std::equal(transfer.begin(), transfer.end(), written.end() - static_cast<long>(transfer.size()));
    }
};

Load load(const Script &reads) {
    fuzzline::script(reads.data(), reads.size(), nullptr, 0);
    g_port = -1;
    const long long start = fuzzline::now_ns();
    std::fflush(stderr);
    std::FILE *captured = std::tmpfile();
    const int saved = dup(STDERR_FILENO);
    if (captured == nullptr || saved < 0 || dup2(fileno(captured), STDERR_FILENO) < 0) std::abort();
    const int result = rf_fw_download("/dev/ttyMSM0");
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::string log;
    std::rewind(captured);
    for (int c; (c = std::fgetc(captured)) != EOF;) log += static_cast<char>(c);
    std::fclose(captured);
    EXPECT_EQ(g_port, -1) << "the load closes the port";
    EXPECT_FALSE(fuzzline::bytes_left()) << "the load read every answer of its script";
    return {result, log,
            std::vector<std::uint8_t>(fuzzline::written(), fuzzline::written() + fuzzline::written_count()),
            fuzzline::now_ns() - start};
}

// Where the script runs out, the module is silent for good.
struct StageCase {
    const char *name;
    Script reads;
    int result;
    long sync_tries;  // 0xFE written
    long start_tries; // 0xDB written
    bool transfer;
    const char *logged; // a log line of the load, or nullptr
    int stage;          // how far the load got, as the outcome record says
};

class Stages : public ::testing::TestWithParam<StageCase> {};

TEST_P(Stages, TryAsOftenAsTheirBoundsAllow) {
    const StageCase &row = GetParam();
    const Load done = load(row.reads);
    EXPECT_EQ(done.result, row.result);
    EXPECT_EQ(done.count(0xFE), row.sync_tries);
    EXPECT_EQ(done.count(0xDB), row.start_tries);
    EXPECT_EQ(done.count(0xFD), row.transfer ? 1 : 0);
    EXPECT_EQ(done.ends_with_the_transfer(), row.transfer);
    if (row.logged != nullptr) {
        EXPECT_NE(done.log.find(row.logged), std::string::npos) << done.log;
    }
    EXPECT_EQ(done.log.find("ok-- ") != std::string::npos, row.result == TAGWELL_FW_OK && row.transfer);
    tagwell_outcome outcome{};
    EXPECT_EQ(tagwell_last_outcome(&outcome), TAGWELL_OUTCOME_LOAD);
    EXPECT_EQ(outcome.stage, row.stage) << "a result of 0 says loaded or running only with the stage";
}

INSTANTIATE_TEST_SUITE_P(
    Loads, Stages,
    ::testing::Values(
        StageCase{"AnsweredAtOnce", kSilentProbe + answer(0xFF) + answer(0xBF), TAGWELL_FW_OK, 1, 1, true,
                  "trycnts1111 : 0x0 ", TAGWELL_LOAD_LOADED},
        // The eleventh sync try still counts, and the 101st start try.
        StageCase{"LateSyncAndStart", kSilentProbe + silence(10) + answer(0xFF) + silence(100) + answer(0xBF),
                  TAGWELL_FW_OK, 11, 101, true, "trycnts1111 : 0x64 ", TAGWELL_LOAD_LOADED},
        StageCase{"StartNeverAnswered", kSilentProbe + answer(0xFF), TAGWELL_FW_NO_START, 1, 101, false, "recv=ff",
                  TAGWELL_LOAD_NO_START},
        // Eleven sync tries at 9600 baud, eleven fallback tries at 115200.
        StageCase{"SyncNeverAnswered", kSilentProbe, TAGWELL_FW_NO_SYNC, 22, 0, false, "recv=00", TAGWELL_LOAD_NO_SYNC},
        StageCase{"FallbackAnsweredTwice", kSilentProbe + silence(11) + answer(0xFF) + answer(0xFF) + answer(0xBF),
                  TAGWELL_FW_OK, 13, 1, true, nullptr, TAGWELL_LOAD_LOADED},
        // Probe reads that fail count against the answer (-1 each): the load goes on.
        StageCase{"ProbeReadsFail", Script(8, 0xFC) + answer(0xFF) + answer(0xBF), TAGWELL_FW_OK, 1, 1, true,
                  "trycnts1111 : 0x0 ", TAGWELL_LOAD_LOADED},
        StageCase{"ProbeAnswered", answer(0x7E), TAGWELL_FW_OK, 0, 0, false, "return", TAGWELL_LOAD_FIRMWARE_ANSWERED}),
    RowName());

// One more unanswered try costs the try's waits, no more and no less, in
// each stage.
TEST(StageWaits, AnUnansweredTryCostsItsAnswerWaitItsReadAndThePauseAfterAMiss) {
    const Load sync_first = load(kSilentProbe + answer(0xFF) + answer(0xBF));
    const Load sync_second = load(kSilentProbe + silence(1) + answer(0xFF) + answer(0xBF));
    const Load start_second = load(kSilentProbe + answer(0xFF) + silence(1) + answer(0xBF));
    ASSERT_EQ(sync_first.result, TAGWELL_FW_OK);
    ASSERT_EQ(sync_second.result, TAGWELL_FW_OK);
    ASSERT_EQ(start_second.result, TAGWELL_FW_OK);
    EXPECT_EQ(sync_second.ns - sync_first.ns, kMissedTryNs);
    EXPECT_EQ(start_second.ns - sync_first.ns, kMissedTryNs);
}

} // namespace
