// A program started as a user starts it, outside umockdev's preload (the
// test runs under it; tagwell-sim puts itself under it again), with what it
// prints collected until it ends.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace tagwell::testing {

struct ProgramRun {
    int exit_status = -1; // the status it exited with; -1 when it did not exit
    int signal = 0;       // the signal that ended it, else 0
    bool hung = false;    // still running at the deadline, and killed
    std::string out;
    std::string err;
};

struct ProgramOptions {
    std::vector<std::string> extra_environment; // NAME=VALUE, beside the test's own
    // Standard output on a pty, set raw so that what is written is what is
    // read; a pipe otherwise.
    bool on_terminal = false;
    std::chrono::seconds deadline{60};
};

// words[0] is the program's path, the rest its arguments.
ProgramRun run_program(std::vector<std::string> words, const ProgramOptions &options = {});

} // namespace tagwell::testing
