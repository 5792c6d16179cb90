// The clock the reply waits keep their deadlines by: CLOCK_MONOTONIC in
// nanoseconds. A function of its own, so that the fuzz build can run the
// waits on the scripted line's virtual time.
#pragma once

namespace tagwell {

long long monotonic_ns();

} // namespace tagwell
