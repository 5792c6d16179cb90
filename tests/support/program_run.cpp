#include "tests/support/program_run.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char **environ;

namespace tagwell::testing {

namespace {

// The test's environment without umockdev's preload, and the extra entries.
std::vector<std::string> environment_outside(const std::vector<std::string> &extra) {
    std::vector<std::string> environment;
    for (char **entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "LD_PRELOAD=", 11) != 0 && std::strncmp(*entry, "UMOCKDEV_", 9) != 0)
            environment.push_back(*entry);
    }
    environment.insert(environment.end(), extra.begin(), extra.end());
    return environment;
}

std::vector<char *> pointers(std::vector<std::string> &words) {
    std::vector<char *> result;
    for (std::string &word : words) result.push_back(word.data());
    result.push_back(nullptr);
    return result;
}

// A raw pty: the master into ends[0], the other end into ends[1].
bool terminal(int ends[2]) {
    ends[0] = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (ends[0] < 0) return false;
    if (grantpt(ends[0]) != 0 || unlockpt(ends[0]) != 0) {
        close(ends[0]);
        return false;
    }
    ends[1] = open(ptsname(ends[0]), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw{};
    if (ends[1] < 0 || tcgetattr(ends[1], &raw) != 0) {
        close(ends[0]);
        if (ends[1] >= 0) close(ends[1]);
        return false;
    }
    cfmakeraw(&raw);
    tcsetattr(ends[1], TCSANOW, &raw);
    return true;
}

} // namespace

ProgramRun run_program(std::vector<std::string> words, const ProgramOptions &options) {
    std::vector<char *> argv = pointers(words);
    std::vector<std::string> environment = environment_outside(options.extra_environment);
    std::vector<char *> envp = pointers(environment);
    ProgramRun run;
    int out[2];
    int err[2];
    if (!(options.on_terminal ? terminal(out) : pipe2(out, O_CLOEXEC) == 0)) return run;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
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
    const auto deadline = std::chrono::steady_clock::now() + options.deadline;
    while (open_ends > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            run.hung = true;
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
                // A pty's master reads EIO once no one holds its other end.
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
    if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    return run;
}

} // namespace tagwell::testing
