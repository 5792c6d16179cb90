// Signals at a high rate on the thread that calls the library, so that every
// blocking read, write, poll and sleep of the line meets EINTR.
#pragma once

#include <chrono>

#include <time.h>

namespace tagwell::testing {

// While it lives, the calling thread gets a signal every period (a POSIX timer
// aimed at this thread alone, so the JVM's and umockdev's threads are left
// alone), caught by a handler installed without SA_RESTART.
//
// With TAGWELL_SIGNAL_STORM=1 in the environment, every test binary keeps one
// on its main thread from start to exit.
class SignalStorm {
public:
    explicit SignalStorm(std::chrono::microseconds period = std::chrono::milliseconds(1));
    ~SignalStorm();
    SignalStorm(const SignalStorm &) = delete;
    SignalStorm &operator=(const SignalStorm &) = delete;

    // Signals caught so far, by any storm of the process.
    static long delivered();

private:
    timer_t timer_{};
    bool armed_ = false;
};

// Whether the whole-binary storm of TAGWELL_SIGNAL_STORM=1 is on.
bool signal_storm_everywhere();

} // namespace tagwell::testing
