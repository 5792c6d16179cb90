// tagwell-sim's faults of the line itself, seen from the program: a call in
// flight when the line hangs up or the tty goes ends at once, and the program
// holds none of the simulator's descriptors (a master end it held would keep
// its line from ever hanging up), only what it was started with.
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// A bound stretched by TAGWELL_TIME_SCALE, as the other tests' scaled().
double scaled_ms(long bound_ms) {
    const char *setting = std::getenv("TAGWELL_TIME_SCALE");
    const double scale = setting != nullptr ? std::atof(setting) : 1.0;
    return static_cast<double>(bound_ms) * (scale >= 1.0 ? scale : 1.0);
}

struct Ran {
    int status = -1;
    std::string out;
    std::string err;
};

std::string temp_path(const std::string &name) { return ::testing::TempDir() + std::to_string(getpid()) + "_" + name; }

std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs a program as a shell would, outside umockdev's preload, with exactly
// stdin, stdout, stderr and (when given) the file passed as descriptor 3.
// ASan's runtime is let come after a preload, as tagwell-sim lets it in its
// program: a shared runtime (GCC's) refuses otherwise.
Ran run_program(std::vector<std::string> words, const std::string &passed = "") {
    std::vector<char *> argv;
    for (std::string &word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const char *asan = std::getenv("ASAN_OPTIONS");
    std::string asan_options = "ASAN_OPTIONS=verify_asan_link_order=0";
    if (asan != nullptr && *asan != '\0') asan_options += std::string(":") + asan;
    std::vector<char *> environment;
    for (char **entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "LD_PRELOAD=", 11) != 0 && std::strncmp(*entry, "UMOCKDEV_", 9) != 0 &&
            std::strncmp(*entry, "ASAN_OPTIONS=", 13) != 0)
            environment.push_back(*entry);
    }
    environment.push_back(asan_options.data());
    environment.push_back(nullptr);
    const std::string out_path = temp_path("out");
    const std::string err_path = temp_path("err");
    // Numbers far from 3, so that each dup2 below makes a new descriptor.
    const auto high = [](int fd) {
        const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 100);
        close(fd);
        return moved;
    };
    const int out = high(open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    const int err = high(open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    const int extra = passed.empty() ? -1 : high(open(passed.c_str(), O_RDONLY | O_CLOEXEC));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
    if (extra >= 0) posix_spawn_file_actions_adddup2(&actions, extra, 3);
    posix_spawn_file_actions_addclosefrom_np(&actions, extra >= 0 ? 4 : 3);
    pid_t child = 0;
    Ran result;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    for (const int fd : {out, err, extra}) {
        if (fd >= 0) close(fd);
    }
    if (spawned == 0) {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    }
    result.out = slurp(out_path);
    result.err = slurp(err_path);
    unlink(out_path.c_str());
    unlink(err_path.c_str());
    return result;
}

// The probe's "fd N -> TARGET" lines, by number.
std::map<int, std::string> descriptors(const std::string &out) {
    std::map<int, std::string> found;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find("fd ");
        if (at == std::string::npos || !std::isdigit(static_cast<unsigned char>(line[at + 3]))) continue;
        char *after = nullptr;
        const long number = std::strtol(line.c_str() + at + 3, &after, 10);
        if (std::strncmp(after, " -> ", 4) != 0) continue;
        found[static_cast<int>(number)] = after + 4;
    }
    return found;
}

// A number the probe printed after the given words, or -1.
long said(const std::string &out, const std::string &words) {
    const std::size_t at = out.find(words);
    return at == std::string::npos ? -1 : std::atol(out.c_str() + at + words.size());
}

struct LineEndCase {
    const char *name;
    const char *fault; // nullptr: the line stays
    long after_ms;
};
void PrintTo(const LineEndCase &row, std::ostream *out) { *out << row.name; }

class LineEnd : public ::testing::TestWithParam<LineEndCase> {};

// The module is silent, so the call is still waiting (it would give up after
// 400 ms of silence) when the line ends after_ms after the request.
TEST_P(LineEnd, EndsTheCallInFlightAtOnceAndTheProgramHoldsNoMasterEnd) {
    const LineEndCase &row = GetParam();
    const std::string passed = temp_path("passed");
    std::ofstream(passed) << "the caller's\n";
    std::vector<std::string> words = {TAGWELL_SIM, "--module", "reader", "--fault", "silence"};
    if (row.fault != nullptr) words.insert(words.end(), {"--fault", row.fault});
    words.insert(words.end(), {"--", TAGWELL_LINE_END_PROBE, "call"});
    const Ran sim = run_program(words, passed);
    // What any program under umockdev's preload holds of its own.
    const Ran bare = run_program({"umockdev-wrapper", TAGWELL_LINE_END_PROBE, "fds"});
    unlink(passed.c_str());
    ASSERT_EQ(sim.status, 0) << sim.out << sim.err;
    ASSERT_EQ(bare.status, 0) << bare.out << bare.err;

    std::map<int, std::string> expected = descriptors(bare.out);
    expected[3] = passed;
    EXPECT_EQ(descriptors(sim.out), expected) << sim.out;
    EXPECT_EQ(sim.out.find("/dev/ptmx"), std::string::npos) << "a pty master end in the program\n" << sim.out;

    ASSERT_EQ(said(sim.out, "openport: "), 0) << sim.out;
    EXPECT_EQ(said(sim.out, "readbuf: "), 0) << sim.out;
    const auto took = static_cast<double>(said(sim.out, "bytes in "));
    if (row.fault == nullptr) {
        EXPECT_EQ(said(sim.out, "hung up: "), 0) << sim.out;
        EXPECT_EQ(said(sim.out, "reopen: "), 0) << sim.out;
        return;
    }
    EXPECT_GE(took, static_cast<double>(row.after_ms)) << "the call ended before the line did\n" << sim.out;
    EXPECT_LT(took, static_cast<double>(row.after_ms) + scaled_ms(150)) << "the call waited on a line that had ended\n"
                                                                        << sim.out;
    EXPECT_EQ(said(sim.out, "hung up: "), 1) << sim.out;
    if (std::string(row.fault).rfind("remove-tty", 0) == 0) {
        EXPECT_EQ(said(sim.out, "reopen: "), -3) << "the tty is gone\n" << sim.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, LineEnd,
                         ::testing::Values(LineEndCase{"TheLineStays", nullptr, 0},
                                           LineEndCase{"HangUp", "hangup=100", 100},
                                           LineEndCase{"RemoveTty", "remove-tty=100", 100},
                                           LineEndCase{"HangUpAtTheFirstWrite", "hangup", 0}),
                         [](const ::testing::TestParamInfo<LineEndCase> &param) { return param.param.name; });

TEST(LineEndOption, IsRefusedWithAMessageWhenItIsNoTime) {
    const struct {
        std::vector<std::string> faults;
        const char *message;
    } rows[] = {
        {{"hangup=soon"}, "--fault hangup=soon: give the milliseconds after the program's first write"},
        {{"remove-tty=600001"}, "--fault remove-tty=600001: give the milliseconds"},
        {{"hangup=-1"}, "--fault hangup=-1: give the milliseconds"},
        {{"hangup", "remove-tty=5"}, "--fault remove-tty=5: the line ends once"},
    };
    for (const auto &row : rows) {
        std::vector<std::string> words = {TAGWELL_SIM, "--module", "reader"};
        for (const std::string &fault : row.faults) words.insert(words.end(), {"--fault", fault});
        words.insert(words.end(), {"--", "true"});
        const Ran sim = run_program(words);
        EXPECT_EQ(sim.status, 2) << row.message;
        EXPECT_NE(sim.err.find(row.message), std::string::npos) << sim.err;
    }
}

} // namespace
