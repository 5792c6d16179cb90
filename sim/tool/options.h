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
    std::string tty = "/dev/ttyMSM0"; // --tty: the module's line
    bool tty_given = false;           // --tty: a plain port, without the terminal's other devices
    bool power_control = false;       // --power-control: the terminal's power device beside --tty
    bool help = false;
    std::vector<std::string> program; // PROGRAM and its arguments
};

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
