// A pause of the exchange (a module's power-up, a reset pulse, a boot
// loader's answer time) that lasts its whole time: a signal that interrupts
// the sleep does not shorten it. Use it in place of usleep().
#pragma once

#include <cerrno>
#include <ctime>

namespace tagwell {

inline void pause_us(long microseconds) {
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    const long long ns = static_cast<long long>(until.tv_nsec) + static_cast<long long>(microseconds) * 1000LL;
    until.tv_sec += static_cast<time_t>(ns / 1000000000LL);
    until.tv_nsec = static_cast<long>(ns % 1000000000LL);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

} // namespace tagwell
