#include "sim/tool/options.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "cli/option_value.h"

namespace tagwell::sim::tool {

namespace {

// A whole decimal number from low to high, or false.
bool number(const std::string &text, long low, long high, long &value) {
    if (text.empty() || text.size() > 9) return false;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    value = std::strtol(text.c_str(), nullptr, 10);
    return value >= low && value <= high;
}

// Hexadecimal bytes, optionally separated by ':' or '-' ("A0:04", "a004").
bool hex_bytes(const std::string &text, Bytes &bytes) {
    std::string digits;
    for (char c : text) {
        if (c == ':' || c == '-') continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        digits += c;
    }
    if (digits.empty() || digits.size() % 2 != 0 || digits.size() > 2 * 64) return false;
    bytes.clear();
    for (std::size_t i = 0; i < digits.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::strtoul(digits.substr(i, 2).c_str(), nullptr, 16)));
    return true;
}

const char *const kFaultList =
    "silence, short=N, bad-checksum, pieces=MS[,SIZE], stale[=HEX], extra[=HEX], hangup[=MS], remove-tty[=MS]";

// What stale or extra bytes are without a value: a stray header byte of
// each family and a zero, enough to shift a reply or leave bytes queued.
const Bytes kDefaultStray = {0xA0, 0xBB, 0x00};

// A device of the testbed's /dev: "/dev/NAME", NAME without '/'.
bool tty_path(const std::string &path) {
    const std::string dev = "/dev/";
    if (path.rfind(dev, 0) != 0 || path.size() == dev.size() || path.size() > 64) return false;
    const std::string name = path.substr(dev.size());
    return name.find('/') == std::string::npos && name != "." && name != "..";
}

} // namespace

std::string add_fault(const std::string &option, Fault &fault) {
    const std::size_t equals = option.find('=');
    const std::string name = option.substr(0, equals);
    const bool has_value = equals != std::string::npos;
    const std::string value = has_value ? option.substr(equals + 1) : "";
    auto refuse = [&](const char *why) { return "--fault " + option + ": " + why; };

    if (name == "silence" || name == "bad-checksum") {
        if (has_value) return refuse("takes no value");
        (name == "silence" ? fault.silent : fault.corrupt) = true;
        return "";
    }
    if (name == "short") {
        long n = 0;
        if (!number(value, 1, 50, n)) return refuse("give the bytes to cut off, 1 to 50 (short=2)");
        fault.missing = static_cast<int>(n);
        return "";
    }
    if (name == "pieces") {
        const std::size_t comma = value.find(',');
        long gap = 0;
        long size = 1;
        if (!number(value.substr(0, comma), 0, 1000, gap) ||
            (comma != std::string::npos && !number(value.substr(comma + 1), 1, 50, size)))
            return refuse("give the gap in ms (0 to 1000) and optionally the piece size (pieces=20 or pieces=20,3)");
        fault.gap = milliseconds(gap);
        fault.piece_size = static_cast<int>(size);
        return "";
    }
    if (name == "stale" || name == "extra") {
        Bytes bytes = kDefaultStray;
        if (has_value && !hex_bytes(value, bytes)) return refuse("give 1 to 64 bytes in hexadecimal (stale=A0:04)");
        (name == "stale" ? fault.before : fault.after) = bytes;
        return "";
    }
    if (name == "hangup" || name == "remove-tty") {
        long after = 0;
        if (has_value && !number(value, 0, 600000, after))
            return refuse("give the milliseconds after the program's first write, 0 to 600000 (hangup=100)");
        if (fault.line_end != LineEnd::none) return refuse("the line ends once: give hangup or remove-tty, once");
        fault.line_end = name == "hangup" ? LineEnd::hang_up : LineEnd::remove_tty;
        fault.line_end_after = milliseconds(after);
        return "";
    }
    return "--fault " + option + ": no such fault; the faults are " + kFaultList;
}

Parsed parse_options(const std::vector<std::string> &arguments) {
    Parsed parsed;
    Options &options = parsed.options;
    bool module_given = false;
    std::size_t i = 0;
    auto valued = [&](const std::string &name, std::string &value) {
        return tagwell::cli::option_value(arguments, i, name, value, parsed.error);
    };
    for (; i < arguments.size() && parsed.error.empty(); ++i) {
        const std::string &argument = arguments[i];
        std::string value;
        if (argument == "--") {
            ++i;
            break;
        }
        if (argument == "--help" || argument == "-h") {
            options.help = true;
            return parsed;
        }
        if (argument == "--trace") {
            options.trace = true;
        } else if (argument == "--fast") {
            options.fast = true;
        } else if (argument == "--loose") {
            options.loose = true;
        } else if (argument == "--unpaced") {
            options.unpaced = true;
        } else if (valued("--round-ms", value) || valued("--tag-ms", value)) {
            if (!parsed.error.empty()) break;
            const bool round = argument.rfind("--round-ms", 0) == 0;
            const std::string name = round ? "--round-ms" : "--tag-ms";
            char *end = nullptr;
            const long ms = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || ms < 0 || ms > 1000) {
                parsed.error = name + " " + value + ": give milliseconds, 0 to 1000";
                break;
            }
            (round ? options.round_ms : options.tag_ms) = static_cast<int>(ms);
        } else if (valued("--record", value)) {
            if (!parsed.error.empty()) break;
            if (value.empty()) parsed.error = "--record needs a file";
            options.record_file = value;
        } else if (valued("--replay", value)) {
            if (!parsed.error.empty()) break;
            if (value.empty()) parsed.error = "--replay needs a file";
            options.replay_file = value;
        } else if (valued("--tty", value)) {
            if (!parsed.error.empty()) break;
            if (!tty_path(value)) parsed.error = "--tty " + value + ": give a device as /dev/NAME";
            options.tty = value;
            options.tty_given = true;
        } else if (argument == "--power-control") {
            options.power_control = true;
        } else if (argument == "--boot-loader") {
            options.boot_loader = true;
        } else if (valued("--module", value)) {
            if (!parsed.error.empty()) break;
            if (value == "reader") {
                options.family = Family::reader;
            } else if (value == "magic") {
                options.family = Family::magic;
            } else {
                parsed.error = "--module " + value + ": the modules are reader and magic";
            }
            module_given = true;
        } else if (valued("--image", value)) {
            if (!parsed.error.empty()) break;
            if (value.empty()) parsed.error = "--image needs a file";
            options.image_file = value;
        } else if (valued("--tags", value)) {
            if (!parsed.error.empty()) break;
            if (value.empty()) parsed.error = "--tags needs a file";
            options.tags_file = value;
        } else if (valued("--fault", value)) {
            if (!parsed.error.empty()) break;
            parsed.error = add_fault(value, options.fault);
            options.fault_names.push_back(value);
        } else if (!argument.empty() && argument[0] == '-') {
            parsed.error = argument + ": no such option (see --help)";
        } else {
            // The program starts at the first word that is no option.
            break;
        }
    }
    if (!parsed.error.empty()) return parsed;
    options.program.assign(arguments.begin() + static_cast<std::ptrdiff_t>(std::min(i, arguments.size())),
                           arguments.end());
    options.module_given = module_given;
    const bool replay = !options.replay_file.empty();
    if (replay && (options.boot_loader || !options.tags_file.empty() || !options.fault_names.empty())) {
        parsed.error =
            "--replay answers as its capture does: --boot-loader, --tags and --fault belong to a simulated module";
    } else if (options.power_control && !options.tty_given) {
        parsed.error = "--power-control belongs to --tty (the terminal always has its power device)";
    } else if (options.fast && !replay) {
        parsed.error = "--fast belongs to --replay";
    } else if (options.loose && !replay) {
        parsed.error = "--loose belongs to --replay";
    } else if (replay && (options.round_ms >= 0 || options.tag_ms >= 0 || options.unpaced)) {
        parsed.error = "--replay answers at the capture's pace: --unpaced, --round-ms and --tag-ms belong to a "
                       "simulated module";
    } else if (!module_given && !replay) {
        parsed.error = "--module reader or --module magic is needed";
    } else if (options.boot_loader && options.family != Family::magic) {
        parsed.error = "--boot-loader belongs to --module magic";
    } else if (!options.image_file.empty() && !options.boot_loader) {
        parsed.error = "--image belongs to --boot-loader";
    } else if (options.program.empty()) {
        parsed.error = "no program to run: give it after --";
    }
    return parsed;
}

ModuleTimes module_times(const Options &options) {
    const int round = options.unpaced ? 0 : 10;
    const int tag = options.unpaced ? 0 : 2;
    return {options.round_ms >= 0 ? options.round_ms : round, options.tag_ms >= 0 ? options.tag_ms : tag};
}

const char *usage() {
    return R"(Usage: tagwell-sim --module reader|magic [--boot-loader [--image FILE]] [--tags FILE]
                   [--fault NAME[=VALUE]]... [--unpaced] [--round-ms N] [--tag-ms N]
                   [--record FILE] [--trace] [--tty PATH [--power-control]] -- PROGRAM [ARGS...]
       tagwell-sim --replay FILE [--loose] [--fast] [--module reader|magic] [--record FILE]
                   [--trace] -- PROGRAM [ARGS...]

Runs PROGRAM inside a simulated handheld terminal, so that an app or native
code using libtagwell can be tried without hardware. The terminal's ttys
("/dev/ttyMSM0", "/dev/ttyMT1", "/dev/ttyS4") and its power-control devices
("/dev/msm_io_zel", "/dev/scan") are simulated for PROGRAM and its children;
a simulated UHF module answers on "/dev/ttyMSM0". tagwell-sim exits with
PROGRAM's status (128 + N when a signal N ended it); with 2 when its own
command line, tag file, image or capture is wrong, 127 when PROGRAM cannot
be run, and 90 when PROGRAM left the capture of --replay.

  --module reader   a module of reader frames (header A0)
  --module magic    a Magic module (header BB, end mark 7E)
  --boot-loader     the Magic module starts in its boot loader, without
                    firmware, so that init has something to load. init loads
                    the image the library carries, and libtagwell.so carries
                    one only when built with TAGWELL_FIRMWARE_IMAGE: give
                    PROGRAM the build's variant that carries the test image
                    (LD_LIBRARY_PATH=BUILD/firmware/test-image, or for Java
                    -Djava.library.path=BUILD/firmware/test-image)
  --image FILE      the firmware image the boot loader expects, byte for
                    byte (the one the library carries); without it, the test
                    image of the library's test build
                    (BUILD/firmware/test-image/tagwell-test-firmware-image.bin)
  --tags FILE       the tags in the module's field (format below); without
                    it the module has a few sample tags
  --fault NAME[=VALUE]
                    what goes wrong with every answer of the module; several
                    faults combine:
                      silence         no answer at all
                      short=N         the last N bytes of each answer missing
                      bad-checksum    the checksum of each answer's last frame wrong
                      pieces=MS[,SIZE]
                                      each answer in pieces of SIZE bytes (1),
                                      MS milliseconds apart
                      stale[=HEX]     stray bytes before each answer (A0BB00)
                      extra[=HEX]     stray bytes after each answer (A0BB00)
                      hangup[=MS]     MS milliseconds (0) after PROGRAM first
                                      writes to the line, the module's end
                                      hangs up: PROGRAM's tty reads nothing
                                      and its writes fail (EIO)
                      remove-tty[=MS] the same, and "/dev/ttyMSM0" goes away
                                      as an unplugged adapter: it no longer
                                      opens
  --unpaced        bytes cross the line at once; without it they move at
                    the pace of a UART at the rate the library set on the tty
                    (10 bit times a byte), both ways
  --round-ms N      the module's time for an inventory round before its
                    first answer, in ms (10; 0 with --unpaced)
  --tag-ms N        the module's time for each tag it answers, in ms (2; 0
                    with --unpaced). Both are illustrative figures of the
                    order modules take, so that a session reads about as many
                    tags a second as a real module would
  --record FILE     write every chunk that crosses the line, both ways, with
                    its time, to FILE: a pcapng capture as the library writes
                    with TAGWELL_CAPTURE (Wireshark and tshark open it)
  --replay FILE     the module answers as the capture FILE says the real one
                    did: each request PROGRAM sends must be the capture's next
                    one, byte for byte, and gets the answer the capture holds,
                    at the recorded gaps; what the module wrote of its own
                    accord (an inventory stream) comes at its recorded times.
                    At the first request that differs, or one PROGRAM never
                    sends, tagwell-sim prints what it expected and what came,
                    both decoded, ends PROGRAM and exits with status 90. The
                    module family is the capture's (or --module's)
  --loose           with --replay, for programs whose requests follow time
                    (an inventory loop, a session that runs for a span): each
                    request gets the capture's answer to the same bytes, the
                    recorded ones in their order, the last again when PROGRAM
                    asks more often; a stream (the notifications after a
                    start) comes from its beginning at its recorded pace after
                    each start, until the stop. A request the capture never
                    holds gets silence and a line on stderr; PROGRAM goes on
  --fast            with --replay: each answer at once, not after its gap
  --tty PATH        the module answers on PATH ("/dev/ttyUSB0", any
                    "/dev/NAME") instead, as on a plain Linux machine: the
                    terminal's other ttys and its power-control devices
                    exist but do not open
  --power-control   with --tty: the terminal's power-control devices are
                    there as on the terminal
  --trace           print on stderr every frame in both directions, decoded
                    (command, length, checksum good or bad), and every
                    power-control request; a firmware load shows as progress
  --help            this text

Tag file: one tag per line; '#' starts a comment, blank lines are skipped.
The EPC comes first in hexadecimal (spaces between groups allowed), then any
of these fields:
  tid=HEX  user=HEX     the TID and user memory banks (whole words)
  rssi=N                the signal strength the module reports: -128 to -1
                        (dBm, sent as a signed byte) or 0 to 255 (the byte)
  access=HEX8 kill=HEX8 the access and kill passwords (4 bytes each)
For example:
  # EPC                          fields
  E200 3412 0000 0000 0000 0001  tid=E2003412B802011512345678 user=0000111122223333 rssi=-52
  3000 1111 2222                 rssi=-70
)";
}

} // namespace tagwell::sim::tool
