// Another process on the same terminal, holding the module's line through the
// library (line_holder), for the tests of the line's one owner.
#pragma once

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/support.h"

extern char **environ;

namespace tagwell::testing {

// Starts line_holder with the given arguments in the test's own environment
// (umockdev's preload and testbed included, so it opens the same ttys) and
// waits for its open's result. The process holds the line until release() or
// the end of the object.
class OtherProcess {
public:
    explicit OtherProcess(std::vector<std::string> arguments) {
        std::vector<std::string> words = {TAGWELL_LINE_HOLDER};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char *> argv;
        for (std::string &word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        int in[2];
        int out[2];
        if (pipe2(in, O_CLOEXEC) != 0) return;
        if (pipe2(out, O_CLOEXEC) != 0) {
            close(in[0]);
            close(in[1]);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        to_child_ = in[1];
        from_child_ = out[0];
        if (spawned != 0) {
            pid_ = -1;
            return;
        }
        // "opened N\n" (or "ready\n"), within a generous bound (the reader
        // open waits 500 ms).
        first_line_ = next_line();
        opened_ = opened_in(first_line_);
    }
    ~OtherProcess() { release(); }
    OtherProcess(const OtherProcess &) = delete;
    OtherProcess &operator=(const OtherProcess &) = delete;

    // What the other process's open returned; -999 when it said nothing.
    int opened() const { return opened_; }
    // What it said first ("opened N", or "ready" for line_holder tries).
    const std::string &first_line() const { return first_line_; }

    // line_holder tries: the other process tries to open the line now and
    // lets go of it again; what its open returned, -999 when it said nothing.
    int try_open() {
        if (to_child_ < 0 || write(to_child_, "t", 1) != 1) return -999;
        return opened_in(next_line());
    }

    // The other process closes the line and ends; returns its exit status.
    int release() {
        if (to_child_ >= 0) close(to_child_);
        to_child_ = -1;
        if (from_child_ >= 0) close(from_child_);
        from_child_ = -1;
        if (pid_ <= 0) return -1;
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    }

private:
    static int opened_in(const std::string &line) {
        return line.rfind("opened ", 0) == 0 ? std::stoi(line.substr(7)) : -999;
    }

    // The next line the other process says, without its line end; what came
    // of it at the bound or at the pipe's end.
    std::string next_line() {
        const auto end = sim::Clock::now() + scaled(milliseconds(10000));
        while (pending_.find('\n') == std::string::npos && sim::Clock::now() < end && from_child_ >= 0) {
            pollfd ready{from_child_, POLLIN, 0};
            if (poll(&ready, 1, 100) <= 0) continue;
            char chunk[64];
            const ssize_t got = read(from_child_, chunk, sizeof chunk);
            if (got <= 0) break;
            pending_.append(chunk, static_cast<std::size_t>(got));
        }
        const std::size_t line_end = pending_.find('\n');
        std::string line = pending_.substr(0, line_end);
        pending_.erase(0, line_end == std::string::npos ? pending_.size() : line_end + 1);
        return line;
    }

    pid_t pid_ = -1;
    int to_child_ = -1;
    int from_child_ = -1;
    int opened_ = -999;
    std::string first_line_;
    std::string pending_;
};

} // namespace tagwell::testing
