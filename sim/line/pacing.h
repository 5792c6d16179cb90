// The pace of a simulated line: when the bytes a module writes go out, and
// when the bytes the library wrote have reached the module.
//
// Unpaced, a module's chunk goes out once its delay has passed, whole.
// Paced, bytes move as over a real UART at the tty's current rate (10 bit
// times a byte, from the termios the library set, read again for every
// chunk): an answer goes out a byte at a time, each once its last bit would
// be out, and what the library wrote counts as arrived once its bytes would
// have crossed. The deadlines are absolute, so that jitter does not add up.
//
// A Pacer lives on the thread that moves the module's bytes; every wait
// ends early, in steps of at most 5 ms, once stop is set.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "sim/line/terminal.h"

namespace tagwell::sim {

// The line rate of a termios speed code in bit/s; 0 for one it does not know.
std::uint64_t bits_per_second(unsigned code);
// The output rate the tty's settings give, in bit/s; 0 when unknown.
std::uint64_t line_rate(int fd);
// Ten bit times (start, 8 data, stop) at the tty's output rate; zero for a
// rate the table does not know, which leaves the line unpaced.
Clock::duration byte_time(int fd);

class Pacer {
public:
    // Writes count module bytes to the line, at once.
    using Put = std::function<void(const std::uint8_t *bytes, std::size_t count)>;

    // fd: the module's end of the tty, whose rate sets the pace.
    Pacer(int fd, bool paced, const std::atomic<bool> &stop, Put put);

    // Waits until due; false when stopped first.
    bool wait_until(Clock::time_point due);
    // count bytes were just read from the library: waits until they would
    // have crossed the line (at once unpaced); false when stopped first.
    bool arrived(std::size_t count);
    // Writes a module's chunks in order, each after its delay; stops early
    // when stopped. written, when given, is told of each chunk once it is out
    // (the chunk a stop cut short as well).
    void write_out(const std::vector<Chunk> &chunks, const std::function<void(const Chunk &)> &written = {});

private:
    // Writes bytes from due on, each once its last bit is out; all bytes that
    // are due go in one write.
    void pace_out(const Bytes &bytes, Clock::time_point due);

    const int fd_;
    const bool paced_;
    const std::atomic<bool> &stop_;
    const Put put_;
    // When each direction of the line is free again.
    Clock::time_point out_free_{};
    Clock::time_point in_free_{};
};

} // namespace tagwell::sim
