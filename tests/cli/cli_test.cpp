// The tagwell command against a simulated module on a plain machine's tty
// (tagwell-sim --tty), run as a user runs it: both families, two rates,
// with and without power control, every command and its --json form, and
// the exit status of each fault.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/rows.h"

extern char **environ;

namespace {

using tagwell::testing::operator<<;

constexpr const char *kTty = "/dev/ttyUSB0";

struct SimRun {
    int status = -1;
    std::string out;
    std::string err;
};

constexpr int kRunDeadlineSeconds = 90;

// Runs tagwell-sim with arguments outside umockdev's preload (it puts itself
// under it) and collects what it prints.
SimRun run_sim(std::vector<std::string> words) {
    words.insert(words.begin(), TAGWELL_SIM);
    std::vector<char *> argv;
    for (std::string &word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    for (char **entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "LD_PRELOAD=", 11) != 0 && std::strncmp(*entry, "UMOCKDEV_", 9) != 0)
            environment.push_back(*entry);
    }
    std::vector<char *> envp;
    for (std::string &entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    int out[2];
    int err[2];
    SimRun run;
    if (pipe(out) != 0 || pipe(err) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    if (spawned != 0) {
        run.err = std::strerror(spawned);
        close(out[0]);
        close(err[0]);
        return run;
    }
    pollfd ends[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string *texts[2] = {&run.out, &run.err};
    int open_ends = 2;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kRunDeadlineSeconds);
    while (open_ends > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(child, SIGKILL);
            break;
        }
        if (poll(ends, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            if (ends[i].fd < 0 || ends[i].revents == 0) continue;
            char chunk[4096];
            const ssize_t got = read(ends[i].fd, chunk, sizeof chunk);
            if (got > 0) {
                texts[i]->append(chunk, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                close(ends[i].fd);
                ends[i].fd = -1;
                --open_ends;
            }
        }
    }
    for (const pollfd &end : ends)
        if (end.fd >= 0) close(end.fd);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

std::string temp_path(const std::string &name) { return ::testing::TempDir() + std::to_string(getpid()) + "_" + name; }

// The tag file both modules answer from.
const char kTags[] = "E200 3412 0000 0000 0000 0001  tid=E2003412B802011512345678 user=0000111122223333 rssi=-52\n"
                     "3000 1111 2222                 rssi=-70\n";

std::string tag_file() {
    const std::string path = temp_path("tags.txt");
    std::ofstream(path) << kTags;
    return path;
}

// One shell session inside tagwell-sim: each step is a tagwell command line
// (after "tagwell"), its output and status marked, so that one simulated
// module serves them all, in order.
std::string script(const std::vector<std::string> &steps) {
    std::string text;
    for (std::size_t i = 0; i < steps.size(); ++i)
        text += "echo '@@" + std::to_string(i) + "'; " + std::string(TAGWELL_CLI) + " " + steps[i] +
                "; echo \"@@rc=$?\"; ";
    return text;
}

struct Step {
    std::string out;
    int status = -1;
};

std::vector<Step> steps_of(const std::string &out) {
    std::vector<Step> steps;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("@@rc=", 0) == 0) {
            if (!steps.empty()) steps.back().status = std::stoi(line.substr(5));
        } else if (line.rfind("@@", 0) == 0) {
            steps.emplace_back();
        } else if (!steps.empty()) {
            steps.back().out += line + "\n";
        }
    }
    return steps;
}

struct Session {
    const char *name;
    const char *family;
    int rate;
    bool power; // the terminal's power devices beside the tty, and tagwell asked to use them
};

class CliSession : public ::testing::TestWithParam<Session> {};

TEST_P(CliSession, AnswersInTextAndJsonWithStatusZero) {
    const Session &session = GetParam();
    const bool reader = std::string(session.family) == "reader";
    const std::string common = std::string("--tty ") + kTty + " --rate " + std::to_string(session.rate) + " --family " +
                               session.family + (session.power ? " --power-control" : "");
    const std::vector<std::string> steps = {
        std::string("detect --tty ") + kTty + " --rate " + std::to_string(session.rate),
        std::string("detect --json --tty ") + kTty + " --rate " + std::to_string(session.rate),
        "info " + common,
        "info --json " + common,
        "inventory " + common,
        "inventory --json " + common,
        "read --bank tid --words 2 " + common,
        "write --data 1234ABCD --word 1 --json " + common,
        "read --json --words 3 " + common,
        "power 20 " + common,
        "power --json " + common,
        "inventory --seconds 1 --json " + common,
    };
    std::vector<std::string> sim = {"--module", session.family, "--tty", kTty, "--tags", tag_file()};
    if (session.power) sim.push_back("--power-control");
    sim.insert(sim.end(), {"--trace", "--", "/bin/sh", "-c", script(steps)});
    const SimRun run = run_sim(sim);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<Step> got = steps_of(run.out);
    ASSERT_EQ(got.size(), steps.size()) << run.out << run.err;
    for (std::size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(got[i].status, 0) << steps[i] << "\n" << run.err;

    const std::string rate = std::to_string(session.rate);
    EXPECT_EQ(got[0].out, std::string(session.family) + "\n");
    EXPECT_EQ(got[1].out,
              std::string("{\"tty\":\"") + kTty + "\",\"rate\":" + rate + ",\"family\":\"" + session.family + "\"}\n");
    EXPECT_NE(got[2].out.find("power_dbm"), std::string::npos) << got[2].out;
    EXPECT_NE(got[3].out.find(std::string("\"family\":\"") + session.family + "\""), std::string::npos);
    EXPECT_NE(got[3].out.find("\"power_dbm\":"), std::string::npos) << got[3].out;
    if (reader) {
        EXPECT_NE(got[3].out.find("\"firmware\":\""), std::string::npos) << got[3].out;
        EXPECT_NE(got[3].out.find("\"temperature\":"), std::string::npos) << got[3].out;
    }
    EXPECT_NE(got[4].out.find("E20034120000000000000001"), std::string::npos) << got[4].out;
    EXPECT_NE(got[4].out.find("300011112222"), std::string::npos) << got[4].out;
    EXPECT_EQ(got[5].out, "{\"epc\":\"E20034120000000000000001\",\"rssi_dbm\":-52,\"count\":1,\"pc\":\"3000\"}\n"
                          "{\"epc\":\"300011112222\",\"rssi_dbm\":-70,\"count\":1,\"pc\":\"1800\"}\n");
    EXPECT_EQ(got[6].out, "epc   E20034120000000000000001\ntid   E2003412\n");
    EXPECT_EQ(got[7].out, "{\"epc\":\"E20034120000000000000001\",\"bank\":\"user\",\"word\":1,\"written_words\":2}\n");
    EXPECT_EQ(got[8].out,
              "{\"epc\":\"E20034120000000000000001\",\"bank\":\"user\",\"word\":0,\"data\":\"00001234ABCD\"}\n");
    EXPECT_EQ(got[9].out, "20 dBm\n");
    EXPECT_EQ(got[10].out, "{\"power_dbm\":20}\n");
    // Rounds for a second: each tag once, seen more than once.
    EXPECT_EQ(got[11].out.find("\"count\":1,"), std::string::npos) << got[11].out;
    EXPECT_NE(got[11].out.find("\"epc\":\"300011112222\""), std::string::npos) << got[11].out;

    // The power control: line C switched on only when asked.
    const bool switched = run.err.find("IO_C_ON") != std::string::npos;
    EXPECT_EQ(switched, session.power) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Sessions, CliSession,
                         ::testing::Values(Session{"reader_9600", "reader", 9600, false},
                                           Session{"reader_57600", "reader", 57600, false},
                                           Session{"reader_115200_powered", "reader", 115200, true},
                                           Session{"magic_9600", "magic", 9600, false},
                                           Session{"magic_57600", "magic", 57600, false},
                                           Session{"magic_115200_powered", "magic", 115200, true}),
                         tagwell::testing::RowName());

TEST(CliInventory, OfTheMagicFamilyAt57600OnTtyUSB0PrintsTheTagFilesTags) {
    const SimRun run = run_sim({"--module", "magic", "--tty", kTty, "--tags", tag_file(), "--", TAGWELL_CLI,
                                "inventory", "--tty", kTty, "--rate", "57600", "--family", "magic", "--json"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "{\"epc\":\"E20034120000000000000001\",\"rssi_dbm\":-52,\"count\":1,\"pc\":\"3000\"}\n"
                       "{\"epc\":\"300011112222\",\"rssi_dbm\":-70,\"count\":1,\"pc\":\"1800\"}\n");
}

// Unpaced, a round's frames reach the line at once and the first read brings
// them all: the tags behind the first, and the summary, are taken all the same.
TEST(CliInventory, OfTheReaderFamilyCountsEveryTagOfARoundThatCameInOneRead) {
    std::string rounds;
    for (int i = 0; i < 10; ++i)
        rounds += std::string(TAGWELL_CLI) + " inventory --json --tty " + kTty + " --rate 115200 --family reader; ";
    const SimRun run = run_sim(
        {"--module", "reader", "--unpaced", "--tty", kTty, "--tags", tag_file(), "--", "/bin/sh", "-c", rounds});
    EXPECT_EQ(run.status, 0) << run.err;
    std::string expected;
    for (int i = 0; i < 10; ++i)
        expected += "{\"epc\":\"E20034120000000000000001\",\"rssi_dbm\":-52,\"count\":1,\"pc\":\"3000\"}\n"
                    "{\"epc\":\"300011112222\",\"rssi_dbm\":-70,\"count\":1,\"pc\":\"1800\"}\n";
    EXPECT_EQ(run.out, expected) << run.err;
}

struct FaultCase {
    const char *name;
    const char *family;
    std::vector<std::string> sim; // tagwell-sim's options beyond the module and tty
    std::string command;          // after "tagwell"
    int status;
    const char *said;        // a part of what tagwell prints on stderr
    std::string before = ""; // a command tagwell runs under
};

class CliFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(CliFaults, EndWithTheirOwnStatus) {
    const FaultCase &fault = GetParam();
    std::vector<std::string> sim = {"--module", fault.family, "--tty", kTty};
    sim.insert(sim.end(), fault.sim.begin(), fault.sim.end());
    sim.insert(sim.end(), {"--", "/bin/sh", "-c", fault.before + " " + TAGWELL_CLI + " " + fault.command});
    const SimRun run = run_sim(sim);
    EXPECT_EQ(run.status, fault.status) << run.out << run.err;
    EXPECT_NE(run.err.find(fault.said), std::string::npos) << run.err;
}

const std::string kOn = std::string("--tty ") + kTty;

INSTANTIATE_TEST_SUITE_P(
    Table, CliFaults,
    ::testing::Values(
        FaultCase{"reader_silent", "reader", {"--fault", "silence"}, "power --family reader " + kOn, 3, "no answer"},
        FaultCase{"magic_silent", "magic", {"--fault", "silence"}, "inventory --family magic " + kOn, 3, "no answer"},
        FaultCase{"nothing_answers_detect", "magic", {"--fault", "silence"}, "detect " + kOn, 3, "no module"},
        FaultCase{"reader_bad_checksum",
                  "reader",
                  {"--fault", "bad-checksum"},
                  "info --family reader " + kOn,
                  4,
                  "no good answer"},
        FaultCase{"magic_short", "magic", {"--fault", "short=2"}, "power --family magic " + kOn, 4, "no good answer"},
        FaultCase{"reader_no_tag", "reader", {"--tags", "/dev/null"}, "read --family reader " + kOn, 1, "(no tag)"},
        FaultCase{"magic_no_tag",
                  "magic",
                  {"--tags", "/dev/null"},
                  "write --data 0001 --family magic " + kOn,
                  1,
                  "answers error"},
        FaultCase{"line_hangs_up",
                  "reader",
                  {"--fault", "hangup=0"},
                  "inventory --seconds 5 --family reader " + kOn,
                  9,
                  "the line failed"},
        // flock(1) holds the tty's lock while tagwell runs, as another owner would.
        // flock(1) holds the tty's lock while tagwell runs, as another owner would.
        FaultCase{"line_busy",
                  "magic",
                  {},
                  "power --family magic " + kOn,
                  5,
                  "the line is busy",
                  std::string("flock ") + kTty},
        FaultCase{"no_such_tty", "reader", {}, "power --family reader --tty /dev/ttyUSB1", 6, "no such tty"},
        FaultCase{"terminal_tty_absent", "reader", {}, "power --family reader", 6, "no such tty"},
        FaultCase{"no_power_control", "reader", {}, "power --power-control " + kOn, 8, "no power-control device"},
        FaultCase{"usage_command", "reader", {}, "scan", 2, "no such command"},
        FaultCase{"usage_option", "reader", {}, "power --family tape " + kOn, 2, "the families are reader and magic"},
        FaultCase{"usage_rate", "reader", {}, "power --rate 1234 --family reader " + kOn, 2, "no such rate"},
        FaultCase{"usage_magic_power", "magic", {}, "power 33 --family magic " + kOn, 2, "0 to 30 dBm"}),
    tagwell::testing::RowName());

std::uint32_t le32(const std::string &bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

// The packets' bytes of a pcapng file, in order, both directions.
std::string packet_bytes(const std::string &file) {
    constexpr std::uint32_t kEnhancedPacket = 6;
    std::string packets;
    for (std::size_t at = 0; at + 12 <= file.size();) {
        const std::uint32_t type = le32(file, at);
        const std::uint32_t length = le32(file, at + 4);
        if (length < 12 || at + length > file.size()) break;
        if (type == kEnhancedPacket && length >= 32) packets += file.substr(at + 28, le32(file, at + 20));
        at += length;
    }
    return packets;
}

TEST(CliCapture, WritesTheSessionAsPcapng) {
    const std::string capture = temp_path("session.pcapng");
    std::remove(capture.c_str());
    const SimRun run = run_sim({"--module", "reader", "--tty", kTty, "--", TAGWELL_CLI, "power", "--family", "reader",
                                "--tty", kTty, "--capture", capture});
    EXPECT_EQ(run.status, 0) << run.err;
    std::ifstream file(capture, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x0A\x0D\x0D\x0A", 4)) << "a section header block";
    // GetOutputPower went out and its answer came in.
    EXPECT_EQ(packet_bytes(bytes), std::string("\xA0\x03\xFF\x77\xE7\xA0\x04\xFF\x77\x1E\xC8", 11));
    std::remove(capture.c_str());
}

TEST(CliHelp, EveryCommandHasItsOwn) {
    const char *const commands[] = {"detect", "info", "inventory", "read", "write", "power"};
    std::string script = std::string(TAGWELL_CLI) + " --help";
    for (const char *command : commands) script += std::string("; ") + TAGWELL_CLI + " " + command + " --help";
    const SimRun run = run_sim({"--module", "reader", "--tty", kTty, "--", "/bin/sh", "-c", script});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Exit status: 0 done"), std::string::npos);
    for (const char *command : commands)
        EXPECT_NE(run.out.find(std::string("Usage: tagwell ") + command), std::string::npos) << command;
}

} // namespace
