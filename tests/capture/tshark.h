// What Wireshark makes of a capture: tshark with the tagwell dissector reads
// the whole file, as someone opening it would.
#pragma once

#include <string>

namespace tagwell::testing {

struct TsharkReading {
    bool read = false;  // tshark read the file to its end, without a malformed packet or a Lua error
    int frames = 0;     // the packets it read
    std::string output; // what it said, for the failure message
};

// Runs tshark outside umockdev's preload, which the test itself runs under.
TsharkReading tshark_read(const std::string &path);

} // namespace tagwell::testing
