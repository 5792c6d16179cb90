// The command line of tagwell, parsed without side effects so that its rules
// can be tested alone.
#pragma once

#include <string>
#include <vector>

namespace tagwell::cli {

enum class Command { none, detect, info, inventory, read, write, power, load_firmware };
enum class Family { unknown, reader, magic };
enum class Power { by_default, on, off };

struct Options {
    Command command = Command::none;
    std::string tty = "/dev/ttyMSM0"; // the terminal's module tty
    bool tty_given = false;
    int rate = 115200;
    Family family = Family::unknown; // unknown: detected
    int address = 0xFF;              // the reader family's broadcast address
    Power power = Power::by_default;
    bool json = false;
    std::string capture_file;
    bool help = false;
    // inventory
    bool watch = false;
    double seconds = 0; // 0: one round (or, with --watch, until interrupted)
    // read / write
    int bank = 3;  // user memory
    int word = 0;  // word address
    int words = 1; // words to read
    std::string password = "00000000";
    std::string data; // write: hexadecimal, whole words
    std::string epc;  // the tag to address (Magic family)
    // power
    int dbm = -1; // -1: read the power
};

struct Parsed {
    Options options;
    std::string error; // empty when the command line is good
};

// argv[1..] of the tool.
Parsed parse(const std::vector<std::string> &arguments);

// Hexadecimal bytes ("E200 3412", "e2:00:34:12"); false when not whole bytes.
bool hex_bytes(const std::string &text, std::vector<unsigned char> &bytes);

// The text of --help: the tool's, or a command's.
const char *usage(Command command);

// Whether the terminal's power control is taken: asked for, or by default
// for the reader family on the terminal's own tty, as openport does, and for
// the firmware load there, whose reset goes through it.
bool takes_power_control(const Options &options, Family family);

} // namespace tagwell::cli
