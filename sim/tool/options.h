// The command line of tagwell-sim, parsed without side effects so that the
// rules can be tested alone.
#pragma once

#include <string>
#include <vector>

#include "sim/line/fault.h"

namespace tagwell::sim::tool {

struct Options {
    Family family = Family::reader;
    bool boot_loader = false;   // the Magic module starts in its boot loader
    std::string image_file;     // empty: the test build's image
    std::string tags_file;      // empty: the module's own sample tags
    Fault fault;                // every --fault merged into one
    std::vector<std::string> fault_names; // as given, for the trace's first line
    bool trace = false;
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

// The text of --help.
const char *usage();

} // namespace tagwell::sim::tool
