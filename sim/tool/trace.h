// The trace of tagwell-sim: every frame that crosses the line, both ways,
// decoded by name, every power-control request, and the boot loader's bytes
// with a progress line for the firmware image.
//
//   [sim   0.105] lib -> module  GetFirmwareVersion (72)  len 3  checksum good   A0 03 01 72 EA
//   [sim   0.106] module -> lib  GetFirmwareVersion (72)  len 5  checksum good   A0 05 01 72 01 08 DF
//   [sim   0.000] power          ioctl(IO_SET, 9) IO_C_ON, line C on
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "sim/line/fault.h"
#include "sim/line/terminal.h"

namespace tagwell::sim::tool {

enum class Direction { to_module, from_module };

// The name of a command code in a family ("GetFirmwareVersion"), or "" for
// a code the family does not have.
const char *command_name(Family family, std::uint8_t code);
// The name of a power-control argument ("IO_C_ON, line C on").
std::string power_name(long argument);

// One whole frame, decoded: name and code, frame type, length, checksum
// (good or bad), and for inventory answers the tag they carry.
std::string describe_frame(Family family, Direction direction, const Bytes &frame);

// Splits a byte stream into the family's frames; bytes that start none come
// out as stray runs. Incomplete frames wait for more bytes.
class FrameScanner {
public:
    struct Piece {
        bool frame; // false: stray bytes
        Bytes bytes;
    };
    explicit FrameScanner(Family family) : family_(family) {}
    std::vector<Piece> feed(const Bytes &bytes);
    // What is pending (an incomplete frame), taken out.
    Bytes take_pending();
    bool idle() const { return pending_.empty(); }

private:
    // The length of the frame at pending_[at]: 0 while unknown, -1 when no frame starts there.
    long length_at(std::size_t at) const;
    Family family_;
    Bytes pending_;
};

class Trace {
public:
    // image_size: the bytes of a firmware image that follow the boot
    // loader's transfer mark (0: the module has no boot loader).
    Trace(Family family, std::FILE *out, std::size_t image_size);

    void to_module(const Bytes &bytes);
    // One answer, as the chunks the module writes.
    void from_module(const std::vector<Chunk> &chunks);
    void power(const PowerRequest &request);
    void scan(const std::string &written);
    void note(const std::string &text);

private:
    void line(const char *who, const std::string &text);
    void show_to_module(const std::vector<FrameScanner::Piece> &pieces);
    void boot_byte_to_module(std::uint8_t byte);
    void image_bytes(std::size_t count);

    std::mutex mutex_;
    const Family family_;
    std::FILE *const out_;
    const bool terminal_;
    const Clock::time_point start_;
    FrameScanner to_module_;
    FrameScanner from_module_;
    // Firmware image transfer: bytes still to come, and the quarter last shown.
    const std::size_t image_size_;
    std::size_t image_left_ = 0;
    int image_shown_ = -1;
    int end_marks_ = 0;
    bool progress_open_ = false;
};

} // namespace tagwell::sim::tool
