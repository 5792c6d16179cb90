/*
 * Joins the monotonic clock's seconds and nanoseconds into one count.
 */
#include "link/clock.h"

#include <ctime>

namespace tagwell {

long long monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // 5 s and 7 ns give 5000000007, beyond 32 bits.
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

} // namespace tagwell
