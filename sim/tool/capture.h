// Line captures in pcapng, as the library writes them with TAGWELL_CAPTURE
// and tagwell-sim with --record: one section, an interface description per
// line rate (link type 147, the tty, "tagwell serial line", the rate in
// bit/s, microsecond times), and an enhanced packet per chunk that crossed
// the line, its direction in the flags (2 outbound: library to module; 1
// inbound: module to library).
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "sim/line/terminal.h"

namespace tagwell::sim::tool {

struct Packet {
    std::uint64_t time_us = 0; // microseconds since the epoch
    bool outbound = false;     // library to module
    Bytes bytes;
    std::uint64_t speed = 0; // the line rate of its interface in bit/s (0: not given)
};

struct Capture {
    std::vector<Packet> packets;
    std::string application; // shb_userappl
    std::string error;       // empty when the file was a capture of this kind
};

// Reads a capture; a file that is no pcapng of this kind is an error.
Capture read_capture(const std::string &path);

// Writes a capture block by block, each flushed to the file at once, so that
// a capture ends with whole blocks however the program ends.
class CaptureWriter {
public:
    // application: the section's shb_userappl; tty: the interfaces' if_name.
    CaptureWriter(std::FILE *file, std::string application, std::string tty);
    ~CaptureWriter();
    CaptureWriter(const CaptureWriter &) = delete;
    CaptureWriter &operator=(const CaptureWriter &) = delete;

    // A new interface description when speed differs from the last one's.
    void packet(std::uint64_t time_us, bool outbound, const std::uint8_t *bytes, std::size_t count,
                std::uint64_t speed);
    bool failed() const { return failed_; }

private:
    void interface(std::uint64_t speed);
    void block(std::uint32_t type, const Bytes &body);

    std::FILE *file_;
    const std::string tty_;
    std::uint32_t interfaces_ = 0;
    std::uint64_t speed_ = 0;
    bool failed_ = false;
};

// The module's side of a --record: every chunk the terminal moves, stamped
// with the time and the tty's rate as the module's end sees it.
class Recorder : public LineTap {
public:
    Recorder(std::FILE *file, int master, std::string tty);
    void from_library(const std::uint8_t *bytes, std::size_t count) override;
    void to_library(const std::uint8_t *bytes, std::size_t count) override;
    bool failed() const;

private:
    void add(bool outbound, const std::uint8_t *bytes, std::size_t count);
    mutable std::mutex mutex_;
    const int master_;
    CaptureWriter writer_;
};

// Microseconds since the epoch, CLOCK_REALTIME.
std::uint64_t now_us();

} // namespace tagwell::sim::tool
