// A strict reader of the line captures, for the tests: it takes a file apart
// block by block and refuses anything that is not well-formed pcapng (block
// lengths that differ or are not a multiple of four, options that run past
// their block or lack their end, padding that is not zero).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tagwell::testing {

struct CapturedInterface {
    std::uint16_t link_type = 0;
    std::uint32_t snap_length = 0;
    std::string name;
    std::string description;
    std::uint64_t speed = 0;
    int timestamp_resolution = -1;
};

struct CapturedPacket {
    std::uint32_t interface = 0;
    std::uint64_t microseconds = 0;
    std::uint32_t original_length = 0;
    std::uint32_t flags = 0;
    std::vector<std::uint8_t> data;
};

struct CaptureFile {
    std::string error; // empty when the whole file read well
    int sections = 0;
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    std::int64_t section_length = 0;
    std::string application;
    std::string comment;
    std::vector<CapturedInterface> interfaces;
    std::vector<CapturedPacket> packets;
};

CaptureFile read_capture(const std::string &path);

} // namespace tagwell::testing
