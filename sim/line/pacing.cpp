#include "sim/line/pacing.h"

#include <algorithm>
#include <thread>
#include <utility>

#include <sys/prctl.h>
#include <termios.h>

namespace tagwell::sim {

std::uint64_t bits_per_second(unsigned code) {
    static const struct {
        speed_t code;
        std::uint64_t baud;
    } rates[] = {
        {B1200, 1200},   {B2400, 2400},     {B4800, 4800},     {B9600, 9600},     {B19200, 19200},   {B38400, 38400},
        {B57600, 57600}, {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B921600, 921600},
    };
    for (const auto &rate : rates) {
        if (rate.code == code) return rate.baud;
    }
    return 0;
}

std::uint64_t line_rate(int fd) {
    termios settings{};
    return tcgetattr(fd, &settings) == 0 ? bits_per_second(cfgetospeed(&settings)) : 0;
}

Clock::duration byte_time(int fd) {
    const std::uint64_t baud = line_rate(fd);
    if (baud == 0) return Clock::duration::zero();
    return std::chrono::nanoseconds(10'000'000'000LL / static_cast<long long>(baud));
}

Pacer::Pacer(int fd, bool paced, const std::atomic<bool> &stop, Put put)
    : fd_(fd), paced_(paced), stop_(stop), put_(std::move(put)) {
    // Sleeps of a few tens of microseconds must end on time.
    if (paced_) prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

// The wait sleeps, never spins: a thread that spins (or yields) beside a
// busy machine's other work is scheduled as one of them and falls behind by
// whole time slices, sending bursts where the line sends bytes; one that
// sleeps is woken on time. A sleep overruns by a few microseconds at most,
// and the bytes it overran go out together.
bool Pacer::wait_until(Clock::time_point due) {
    for (auto now = Clock::now(); !stop_ && now < due; now = Clock::now())
        std::this_thread::sleep_for(std::min<Clock::duration>(due - now, milliseconds(5)));
    return !stop_;
}

bool Pacer::arrived(std::size_t count) {
    if (!paced_) return !stop_;
    // Bytes read within a byte time of the line going free were waiting:
    // they follow back to back.
    const Clock::duration each = byte_time(fd_);
    const auto now = Clock::now();
    // At 115200 baud, 4 bytes read on an idle line at T are due at T + 347 µs; a read 50 µs after
    // that is timed from there, not from its own start.
    in_free_ = (now - in_free_ < each ? in_free_ : now) + each * static_cast<long>(count);
    return wait_until(in_free_);
}

void Pacer::pace_out(const Bytes &bytes, Clock::time_point due) {
    const Clock::duration each = byte_time(fd_);
    const Clock::time_point start = std::max(due, out_free_);
    out_free_ = start + each * static_cast<long>(bytes.size());
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        if (!wait_until(start + each * static_cast<long>(sent + 1))) return;
        // A late wake-up sends the backlog together: with 1 byte sent and 3 byte times gone, 2
        // bytes go out. A byte time of zero cannot be a divisor, so everything is due at once.
        const auto done = each.count() == 0 ? bytes.size() : static_cast<std::size_t>((Clock::now() - start) / each);
        const std::size_t upto = std::min(bytes.size(), std::max(done, sent + 1));
        put_(bytes.data() + sent, upto - sent);
        sent = upto;
    }
}

void Pacer::write_out(const std::vector<Chunk> &chunks, const std::function<void(const Chunk &)> &written) {
    for (const Chunk &answer : chunks) {
        const auto now = Clock::now();
        if (paced_) {
            // Bytes that are ready within a byte time of the line going free
            // follow back to back, as from a UART's queue.
            const bool queued = now - out_free_ < byte_time(fd_);
            pace_out(answer.bytes, (queued ? out_free_ : now) + answer.delay);
        } else if (wait_until(now + answer.delay)) {
            put_(answer.bytes.data(), answer.bytes.size());
        }
        // A chunk that a stop cut short is told too: some of it may have crossed.
        if (written) written(answer);
        if (stop_) break;
    }
}

} // namespace tagwell::sim
