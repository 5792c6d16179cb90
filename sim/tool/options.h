// The command line of tagwell-sim, parsed without side effects so that the
// rules can be tested alone.
#pragma once

#include <string>
#include <vector>

#include "sim/line/fault.h"

namespace tagwell::sim::tool {

struct Options {
    Family family = Family::reader;
    bool boot_loader = false;             // the Magic module starts in its boot loader
    std::string image_file;               // empty: the test build's image
    std::string tags_file;                // empty: the module's own sample tags
    Fault fault;                          // every --fault merged into one
    std::vector<std::string> fault_names; // as given, for the trace's first line
    bool trace = false;
    bool module_given = false;        // --module, which --replay may leave to the capture
    std::string record_file;          // --record: the capture to write
    std::string replay_file;          // --replay: the capture to answer from
    bool fast = false;                // --fast: recorded answers at once
    bool loose = false;               // --loose: each request answered as the capture answered the same bytes
    bool unpaced = false;             // --unpaced: bytes cross the line at once
    int round_ms = -1;                // --round-ms: an inventory round's own time (-1: the default)
    int tag_ms = -1;                  // --tag-ms: the module's time per tag answered (-1: the default)
    std::string tty = "/dev/ttyMSM0"; // --tty: the module's line
    bool tty_given = false;           // --tty: a plain port, without the terminal's other devices
    bool power_control = false;       // --power-control: the terminal's power device beside --tty
    bool help = false;
    std::vector<std::string> program; // PROGRAM and its arguments
};

// The module's own time the options give: their figures, or the defaults
// (10 ms a round, 2 ms a tag; none at all when unpaced).
struct ModuleTimes {
    int round_ms;
    int tag_ms;
};
ModuleTimes module_times(const Options &options);

struct Parsed {
    Options options;
    std::string error; // empty when the command line is good
};

// argv[1..] of the tool (without the tool's own name).
Parsed parse_options(const std::vector<std::string> &arguments);

// Merges one --fault NAME[=VALUE] into fault; returns an error text, or ""
// when it is understood.
std::string add_fault(const std::string &option, Fault &fault);

// The exit status of tagwell-sim when the program's exchange left the
// capture of --replay (a request other than the capture's, or one missing).
constexpr int kDivergedStatus = 90;

// The text of --help.
const char *usage();

} // namespace tagwell::sim::tool
