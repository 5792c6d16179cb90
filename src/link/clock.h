// The clock the reply waits keep their deadlines by: CLOCK_MONOTONIC in
// nanoseconds, read through clock_gettime (which the fuzz build serves from
// its scripted line's own clock).
#pragma once

namespace tagwell {

long long monotonic_ns();

} // namespace tagwell
