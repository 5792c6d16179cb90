// tagwell-sim as a user runs it: outside umockdev-wrapper, with a probe
// program inside that says what it saw on the simulated line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "tests/support/program_run.h"

namespace {

// A path no other test process uses: ctest runs many at once, and more than
// one build may test at once.
std::string temp_path(const std::string &name) { return ::testing::TempDir() + std::to_string(getpid()) + "_" + name; }

struct SimRun {
    // An exit status of 0 to 255, or 1000 plus the signal number when tagwell-sim itself was
    // killed. It stays -1 when the pipes or the process could not be made, so such a run matches
    // no expected status.
    int status = -1;
    std::string out;
    std::string err;
    bool hung = false; // still running at the deadline, and killed
};

// How long a run may take: far above any run's time on a busy machine.
constexpr int kRunDeadlineSeconds = 60;

// Runs tagwell-sim with arguments, umockdev's preload taken out of the
// environment, and collects its output until it ends (or kills it at the
// deadline).
SimRun run_tool(const std::vector<std::string> &arguments, const std::vector<std::string> &extra_environment = {}) {
    std::vector<std::string> words = {TAGWELL_SIM};
    words.insert(words.end(), arguments.begin(), arguments.end());
    tagwell::testing::ProgramOptions options;
    options.extra_environment = extra_environment;
    options.deadline = std::chrono::seconds(kRunDeadlineSeconds);
    const tagwell::testing::ProgramRun run = tagwell::testing::run_program(std::move(words), options);
    return {run.signal != 0 ? 1000 + run.signal : run.exit_status, run.out, run.err, run.hung};
}

// The same with a simulated module's line unpaced: these runs are about what
// crosses the line, not when.
SimRun run_sim(std::vector<std::string> arguments, const std::vector<std::string> &extra_environment = {}) {
    if (!arguments.empty() && arguments[0] == "--module") arguments.insert(arguments.begin(), "--unpaced");
    return run_tool(arguments, extra_environment);
}

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

struct Ending {
    // The probe's arguments. There must be at least one, since PrintTo takes the last as the row's
    // name in test output.
    std::vector<std::string> probe;
    int status;
};
void PrintTo(const Ending &row, std::ostream *out) { *out << row.probe.back() << " -> " << row.status; }

class ProgramStatus : public ::testing::TestWithParam<Ending> {};

TEST_P(ProgramStatus, IsTagwellSimsStatus) {
    std::vector<std::string> arguments = {"--module", "magic", "--", TAGWELL_SIM_PROBE};
    arguments.insert(arguments.end(), GetParam().probe.begin(), GetParam().probe.end());
    const SimRun run = run_sim(arguments);
    EXPECT_EQ(run.status, GetParam().status) << run.err;
}

// The rows cover both ends of the exit status range, a value between, and a death by signal, which
// is expected as 128 + 15 = 143, the way shells report it.
INSTANTIATE_TEST_SUITE_P(Endings, ProgramStatus,
                         ::testing::Values(Ending{{"exit", "0"}, 0}, Ending{{"exit", "3"}, 3},
                                           Ending{{"exit", "255"}, 255}, Ending{{"signal"}, 128 + SIGTERM}));

TEST(TagwellSim, PutsItselfUnderThePreloadAndTheModuleAnswers) {
    SimRun run = run_sim({"--module", "reader", "--", TAGWELL_SIM_PROBE, "reader"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(has(run.out, "openport: 0")) << run.out;
    // The second byte counts what follows it: 05 stands for 01, 72, two bytes of version and the
    // checksum, which with the first two bytes makes 7.
    EXPECT_TRUE(has(run.out, "firmware version reply: 7 bytes: A0 05 01 72")) << run.out;
    EXPECT_TRUE(has(run.out, "checksum good")) << run.out;

    run = run_sim({"--module", "magic", "--", TAGWELL_SIM_PROBE, "magic"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(has(run.out, "transmit power reply: 9 bytes: BB 01 B7 00 02")) << run.out;
    EXPECT_TRUE(has(run.out, "checksum good")) << run.out;
}

TEST(TagwellSim, TraceNamesTheFramesBothWaysAndThePowerRequests) {
    const SimRun run = run_sim({"--module", "reader", "--trace", "--", TAGWELL_SIM_PROBE, "reader"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The checksum brings the sum of the frame to 0 in its low byte: A0 + 03 + 01 + 72 is 116
    // hexadecimal, and 16 + EA is 100. The spaces between the columns are part of the match.
    EXPECT_TRUE(has(run.err, "lib -> module  GetFirmwareVersion (72)  len 3  checksum good   A0 03 01 72 EA"))
        << run.err;
    EXPECT_TRUE(has(run.err, "module -> lib  GetFirmwareVersion (72)  len 5  checksum good   A0 05 01 72")) << run.err;
    EXPECT_TRUE(has(run.err, "power          ioctl(IO_SET, 9)  IO_C_ON, line C on")) << run.err;
    EXPECT_TRUE(has(run.err, "ended with status 0")) << run.err;
    // The program's own output stays apart from the trace.
    EXPECT_FALSE(has(run.out, "[sim")) << run.out;
}

TEST(TagwellSim, BootLoaderTakesTheFirmwareAndTheTraceShowsItsProgress) {
    // The probe finds the library built with the test image first.
    const SimRun run = run_sim({"--module", "magic", "--boot-loader", "--trace", "--", TAGWELL_SIM_PROBE, "init"},
                               {"LD_LIBRARY_PATH=" TAGWELL_TEST_IMAGE_LIBRARY_DIR});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(has(run.out, "rf_fw_download: 0")) << run.out;
    for (const char *step :
         {"a Magic module in its boot loader", "boot loader: sync answer FF", "boot loader: start answer BF",
          "firmware image 14388 of 14388 bytes 100%", "boot loader: end marker D3 x 6"})
        EXPECT_TRUE(has(run.err, step)) << step << "\n" << run.err;
    std::size_t progress_lines = 0;
    // Each search starts one character past the last match. Without the ++at the same line would
    // be found for ever.
    for (std::size_t at = 0; (at = run.err.find("module  firmware image ", at)) != std::string::npos; ++at)
        ++progress_lines;
    // An upper limit only: the trace must sum the transfer up in a few lines and not write one for
    // each piece received.
    EXPECT_LE(progress_lines, 5u) << run.err;
}

TEST(TagwellSim, BootLoaderTakesTheImageOfTheImageOption) {
    const std::vector<std::string> library = {"LD_LIBRARY_PATH=" TAGWELL_TEST_IMAGE_LIBRARY_DIR};
    SimRun run = run_sim({"--module", "magic", "--boot-loader", "--image", TAGWELL_TEST_IMAGE_FILE, "--trace", "--",
                          TAGWELL_SIM_PROBE, "init"},
                         library);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(has(run.out, "rf_fw_download: 0")) << run.out << run.err;
    EXPECT_TRUE(has(run.err, "firmware image 14388 of 14388 bytes 100%")) << run.err;

    run = run_sim({"--module", "magic", "--boot-loader", "--image", "/nonexistent/image.bin", "--", "true"});
    // The program named here is true, which would end with 0, so the 2 can only be tagwell-sim's
    // own refusal.
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(has(run.err, "image /nonexistent/image.bin: cannot be opened")) << run.err;
}

struct FaultSeen {
    std::string fault;
    std::string seen; // a line of the probe's output
};
void PrintTo(const FaultSeen &row, std::ostream *out) { *out << row.fault; }

class FaultOption : public ::testing::TestWithParam<FaultSeen> {};

TEST_P(FaultOption, ChangesWhatTheProgramSees) {
    const SimRun run = run_sim({"--module", "reader", "--fault", GetParam().fault, "--", TAGWELL_SIM_PROBE, "reader"});
    // A damaged reply does not make the probe fail. It still ends with 0 and tells of the damage
    // in its output, which the next check reads.
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(has(run.out, GetParam().seen)) << run.out;
}

// The undamaged reply is A0 05 01 72 01 08 DF. short=2 cuts the last two bytes, leaving 5;
// bad-checksum turns DF into its complement 20; stale=00 puts a byte in front, so the 7 bytes read
// no longer reach DF. The pieces row expects the reply whole. The line break in each text ties the
// verdict to the line right after the reply.
INSTANTIATE_TEST_SUITE_P(
    Faults, FaultOption,
    ::testing::Values(FaultSeen{"silence", "firmware version reply: 0 bytes:\nchecksum bad"},
                      FaultSeen{"short=2", "firmware version reply: 5 bytes: A0 05 01 72 01\nchecksum bad"},
                      FaultSeen{"bad-checksum", "firmware version reply: 7 bytes: A0 05 01 72 01 08 20\nchecksum bad"},
                      FaultSeen{"stale=00", "firmware version reply: 7 bytes: 00 A0 05 01 72 01 08\nchecksum bad"},
                      FaultSeen{"pieces=30,2",
                                "firmware version reply: 7 bytes: A0 05 01 72 01 08 DF\nchecksum good"}));

TEST(TagwellSim, EndsWithTheProgramWhenItLeftTheModuleWriting) {
    const SimRun run = run_sim({"--module", "reader", "--", TAGWELL_SIM_PROBE, "writer"});
    // Checked first and fatal, because a killed run would otherwise show up only as an unexplained
    // status 1009.
    ASSERT_FALSE(run.hung) << "tagwell-sim still ran " << kRunDeadlineSeconds << " s on\n" << run.out << run.err;
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(has(run.out, "reopened 0")) << run.out;
}

TEST(TagwellSim, ReplayEndsAProgramThatLeftTheCaptureWithItsOwnStatus) {
    const std::string capture = temp_path("tagwell_sim_probe_reader.pcapng");
    SimRun run = run_sim({"--module", "reader", "--record", capture, "--", TAGWELL_SIM_PROBE, "reader"});
    ASSERT_EQ(run.status, 0) << run.err;
    run = run_sim({"--replay", capture, "--fast", "--", TAGWELL_SIM_PROBE, "reader"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(has(run.out, "checksum good")) << run.out;

    // A Magic request where the capture holds a reader one, from a program
    // that ignores the SIGTERM it is sent then.
    const auto start = std::chrono::steady_clock::now();
    run = run_sim({"--replay", capture, "--", TAGWELL_SIM_PROBE, "stubborn"});
    ASSERT_FALSE(run.hung) << run.err;
    EXPECT_EQ(run.status, 90) << run.err;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30))
        << "the program's minute was waited out";
    EXPECT_TRUE(has(run.err, "expected  GetFirmwareVersion (72)")) << run.err;
    EXPECT_TRUE(has(run.err, "came      byte BB (outside a frame), in BB 00 B7 00 00 B7 7E")) << run.err;
}

TEST(TagwellSim, RefusesWhatItCannotRunWithAMessage) {
    SimRun run = run_sim({"--module", "reader", "--", "/nonexistent/program"});
    EXPECT_EQ(run.status, 127);
    EXPECT_TRUE(has(run.err, "tagwell-sim: cannot run /nonexistent/program")) << run.err;

    run = run_sim({"--module", "reader", "--fault", "noise", "--", "true"});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(has(run.err, "no such fault")) << run.err;

    run = run_sim({"--module", "reader", "--record", "/nonexistent/dir/round.pcapng", "--", "true"});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(has(run.err, "--record /nonexistent/dir/round.pcapng: No such file")) << run.err;

    const std::string not_capture = temp_path("tagwell_sim_not_a_capture.pcapng");
    std::ofstream(not_capture) << "E200 0001\n";
    run = run_sim({"--replay", not_capture, "--", "true"});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(has(run.err, "capture " + not_capture + ": not a pcapng file")) << run.err;

    const std::string tags = temp_path("tagwell_sim_bad_tags.txt");
    std::ofstream(tags) << "E200 0001\nE2001 rssi=3\n";
    run = run_sim({"--module", "magic", "--tags", tags, "--", "true"});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(has(run.err, "line 2: the EPC is not hexadecimal bytes")) << run.err;
}

TEST(TagwellSim, HelpSaysWhatItIsForAndTheTagFormat) {
    const SimRun run = run_sim({"--help"});
    EXPECT_EQ(run.status, 0);
    // Help that was asked for goes to standard output, not to the error stream where the refusals
    // go.
    EXPECT_TRUE(has(run.out, "without hardware")) << run.out;
    EXPECT_TRUE(has(run.out, "Tag file:")) << run.out;
    EXPECT_TRUE(has(run.out, "--fault NAME[=VALUE]")) << run.out;
    EXPECT_TRUE(has(run.out, "LD_LIBRARY_PATH=BUILD/firmware/test-image")) << "which library init needs\n" << run.out;
}

} // namespace

namespace {

// The time of the first trace line holding part, in seconds; -1 when none does.
double trace_time(const std::string &trace, const std::string &part) {
    const std::size_t at = trace.find(part);
    if (at == std::string::npos) return -1;
    const std::size_t line = trace.rfind("[sim", at);
    return line == std::string::npos ? -1 : std::atof(trace.c_str() + line + 4);
}

// The image's crossing, from the boot loader's transfer mark to its last byte.
double image_crossing(const std::vector<std::string> &pace) {
    std::vector<std::string> arguments = {"--module", "magic", "--boot-loader", "--trace"};
    arguments.insert(arguments.end(), pace.begin(), pace.end());
    for (const char *word : {"--", TAGWELL_SIM_PROBE, "init"}) arguments.push_back(word);
    const SimRun run = run_tool(arguments, {"LD_LIBRARY_PATH=" TAGWELL_TEST_IMAGE_LIBRARY_DIR});
    EXPECT_EQ(run.status, 0) << run.err;
    const double mark = trace_time(run.err, "transfer mark FD");
    const double last = trace_time(run.err, "firmware image 14388 of 14388 bytes 100%");
    EXPECT_TRUE(mark >= 0 && last >= 0) << run.err;
    return last - mark;
}

// A continuous inventory's bytes a second, as the probe reads them.
double stream_rate(const std::vector<std::string> &pace) {
    std::vector<std::string> arguments = {"--module", "magic"};
    arguments.insert(arguments.end(), pace.begin(), pace.end());
    for (const char *word : {"--", TAGWELL_SIM_PROBE, "stream", "600"}) arguments.push_back(word);
    const SimRun run = run_tool(arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    long bytes = 0;
    long long us = 0;
    EXPECT_EQ(std::sscanf(run.out.c_str(), "stream: %ld bytes in %lld us", &bytes, &us), 2) << run.out;
    return us > 0 ? static_cast<double>(bytes) * 1e6 / static_cast<double>(us) : 0;
}

constexpr double kByteSeconds = 10.0 / 115200; // ten bit times at the library's rate

TEST(PacedLine, AFirmwareLoadTakesTheImagesLineTime) {
    const double line_time = 14388 * kByteSeconds; // 1.249 s
    // Never faster than the line. A busy machine may starve the module's
    // thread and only ever makes it slower; how close the pace comes to
    // the line's is what bench row 9 shows, side by side.
    const double paced = image_crossing({});
    EXPECT_GT(paced, line_time * 0.97);
    EXPECT_LT(paced, line_time * 2) << "far slower than the line: not paced by its rate";
    EXPECT_LT(image_crossing({"--unpaced"}), line_time / 2) << "unpaced, the image crosses at once";
}

TEST(PacedLine, AStreamReadsAtTheLinesLimitOrAtTheModulesOwnPace) {
    // The sample field: two tags of 12-byte EPCs, 24 bytes a notification.
    constexpr double kNotification = 24;
    const double limit = 1 / kByteSeconds; // bytes a second
    // Never faster than the line; slower only as far as a busy machine
    // starves the module's thread, which a CPU hog beside the suite does at
    // will: how near the line's limit the stream comes is bench row 9's.
    const double at_line = stream_rate({"--round-ms", "0", "--tag-ms", "0"});
    EXPECT_GT(at_line, 0);
    EXPECT_LT(at_line, limit * 1.01);
    // A round of 10 ms, then 2 ms for each tag before its notification crosses.
    const double round = 0.010 + 2 * (0.002 + kNotification * kByteSeconds);
    const double expected = 2 * kNotification / round;
    const double by_default = stream_rate({});
    EXPECT_GT(by_default, 0);
    EXPECT_LT(by_default, expected * 1.03);
}

// The simulator's last line on a paced line: what became of the tag answers.
struct LineCounts {
    long sent = -1;
    long read = -1;
    long unread = -1;
    long lost = -1;
};

LineCounts line_counts(const std::string &err) {
    LineCounts counts;
    const std::size_t at = err.find("tagwell-sim: the module sent");
    if (at == std::string::npos) return counts;
    std::sscanf(err.c_str() + at,
                "tagwell-sim: the module sent %ld tag answers: %ld read by the program, %ld left unread in the "
                "line, %ld lost",
                &counts.sent, &counts.read, &counts.unread, &counts.lost);
    return counts;
}

// What a raw pty takes from its master end while nothing reads the other:
// the kernel's buffers, some 20 KB.
long pty_holds() {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return -1;
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw{};
    if (slave < 0 || tcgetattr(slave, &raw) != 0) return -1;
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    const unsigned char notification[24] = {};
    long held = 0;
    for (;;) {
        const ssize_t put = write(master, notification, sizeof notification);
        if (put <= 0) break;
        held += put;
    }
    close(slave);
    close(master);
    return held;
}

TEST(PacedLine, AProgramThatDoesNotReadLosesWhatTheFullLineCannotHold) {
    // The program idles while the module sends three times what the line
    // holds, at the pace the module keeps here: some 5 s at the line's
    // limit, longer where an emulator keeps the module below it.
    const long holds = pty_holds();
    ASSERT_GT(holds, 0);
    const double pace = stream_rate({"--round-ms", "0", "--tag-ms", "0"});
    ASSERT_GT(pace, 0);
    const long idle_ms = std::max(4000L, static_cast<long>(3 * static_cast<double>(holds) / pace * 1000));
    const std::vector<std::string> idle = {"--", TAGWELL_SIM_PROBE, "idle", std::to_string(idle_ms)};
    std::vector<std::string> arguments = {"--module", "magic", "--round-ms", "0", "--tag-ms", "0"};
    arguments.insert(arguments.end(), idle.begin(), idle.end());
    SimRun run = run_tool(arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    const LineCounts counts = line_counts(run.err);
    // Far more than the line holds: some are lost; the line holds the rest,
    // none of them read.
    EXPECT_GT(counts.lost, 0) << run.err;
    EXPECT_GT(counts.unread, 0) << run.err;
    EXPECT_EQ(counts.read, 0) << run.err;
    EXPECT_EQ(counts.read + counts.unread + counts.lost, counts.sent) << run.err;
    EXPECT_TRUE(has(run.err, "(the program did not read them in time)")) << run.err;

    // Unpaced, the module waits for room as before, and nothing is said.
    arguments = {"--module", "magic"};
    arguments.insert(arguments.end(), idle.begin(), idle.end());
    run = run_sim(arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(has(run.err, "on a full line")) << run.err;
}

TEST(PacedLine, WhatAProgramReadIsWhatItsLibraryHandedOverHeldOrDropped) {
    // Rounds of 200 notifications (4.8 KB each) with 40 ms between them.
    const std::string tags = temp_path("tagwell_sim_200_tags.txt");
    {
        std::FILE *file = std::fopen(tags.c_str(), "we");
        ASSERT_NE(file, nullptr);
        for (int tag = 0; tag < 200; ++tag) std::fprintf(file, "3000 1000 2024 0000 %04X 0000 rssi=-50\n", tag);
        std::fclose(file);
    }
    const std::vector<std::string> field = {"--module", "magic", "--tags", tags, "--round-ms", "40", "--tag-ms", "0"};
    // A listener too slow for the stream, beside a getter whose wait holds
    // each round's notifications: the library's ring fills and drops the
    // oldest. Then a reader that keeps up.
    for (const std::vector<std::string> &reader :
         {std::vector<std::string>{"slow", "3000", "5"}, std::vector<std::string>{"quick", "3000"}}) {
        std::vector<std::string> arguments = field;
        arguments.push_back("--");
        arguments.push_back(TAGWELL_SLOW_READER_PROBE);
        arguments.insert(arguments.end(), reader.begin(), reader.end());
        const SimRun run = run_tool(arguments);
        EXPECT_EQ(run.status, 0) << run.err;
        const LineCounts counts = line_counts(run.err);
        long taken = -1;
        long dropped = -1;
        long held = -1;
        ASSERT_EQ(
            std::sscanf(run.out.c_str(), "slow reader: %ld taken, %ld dropped, %ld held", &taken, &dropped, &held), 3)
            << run.out;
        // Every notification the program read from the line its library
        // handed over, dropped on a full ring, or held still at the end.
        EXPECT_EQ(counts.read, taken + dropped + held) << run.out << run.err;
        EXPECT_EQ(counts.read + counts.unread + counts.lost, counts.sent) << run.err;
        // What came after the reading stopped is left in the line.
        EXPECT_GT(counts.unread, 0) << run.err;
        if (reader[0] == "slow") {
            EXPECT_GT(dropped, 0) << run.out;
        } else {
            EXPECT_EQ(dropped, 0) << run.out;
            EXPECT_GT(taken, 0) << run.out;
        }
    }
    std::remove(tags.c_str());
}

} // namespace
