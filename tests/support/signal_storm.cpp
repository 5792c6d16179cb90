/*
 * Interrupts one thread periodically with a real-time signal whose handler only counts. Each storm
 * owns a POSIX timer, while the handler and the counter are shared by the whole process. A storm
 * for the entire run is created during static initialization when the environment asks for it, and
 * is never deleted.
 */
#include "tests/support/signal_storm.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <signal.h>
#include <unistd.h>

namespace tagwell::testing {

namespace {

// A real-time signal that neither the JVM, umockdev nor the sanitizers use.
int storm_signal() { return SIGRTMIN + 4; }

std::atomic<long> g_delivered{0};

// It can interrupt the thread at any instruction, so it must stay free of locks, allocation and
// stdio.
void on_storm_signal(int) { g_delivered.fetch_add(1, std::memory_order_relaxed); }

void install_handler() {
    struct sigaction action {};
    action.sa_handler = on_storm_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: interrupted calls fail with EINTR
    if (sigaction(storm_signal(), &action, nullptr) != 0) {
        std::perror("signal storm: sigaction");
        std::abort();
    }
}

bool storm_requested() {
    const char *setting = std::getenv("TAGWELL_SIGNAL_STORM");
    return setting != nullptr && std::strcmp(setting, "1") == 0;
}

} // namespace

SignalStorm::SignalStorm(std::chrono::microseconds period) {
    // The handler comes before the timer, because the default action of a real-time signal ends
    // the process.
    install_handler();
    sigevent event{};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = storm_signal();
    // The target is the constructing thread, so a storm must be created on the thread it is to
    // disturb.
    event._sigev_un._tid = gettid();
    if (timer_create(CLOCK_MONOTONIC, &event, &timer_) != 0) {
        std::perror("signal storm: timer_create");
        std::abort();
    }
    const long ns = static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(period).count());
    itimerspec every{};
    every.it_interval.tv_sec = ns / 1000000000L;
    every.it_interval.tv_nsec = ns % 1000000000L;
    // The first signal comes after one full period: 1 ms gives 0 s and 1000000 ns in both fields.
    // A period of zero would leave the timer disarmed.
    every.it_value = every.it_interval;
    if (timer_settime(timer_, 0, &every, nullptr) != 0) {
        std::perror("signal storm: timer_settime");
        std::abort();
    }
    armed_ = true;
}

SignalStorm::~SignalStorm() {
    if (armed_) timer_delete(timer_);
}

long SignalStorm::delivered() { return g_delivered.load(std::memory_order_relaxed); }

namespace {
// The whole-binary storm, from before main() to exit.
SignalStorm *g_everywhere = storm_requested() ? new SignalStorm() : nullptr;
} // namespace

bool signal_storm_everywhere() { return g_everywhere != nullptr; }

} // namespace tagwell::testing
