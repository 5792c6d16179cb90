#include "cli/options.h"

namespace tagwell::cli {

namespace {

const char kTool[] = R"(Usage: tagwell COMMAND [OPTIONS]
       tagwell COMMAND --help

A quick look at a UHF RFID module of the reader family (header A0) or the
Magic family (header BB), on the terminal's tty or on any Linux serial port,
without writing a program.

Commands:
  detect        which family answers on the line
  info          firmware, output power, region, temperature (where the family has them)
  inventory     the tags in the field: EPC, count, best RSSI
  read          words of a tag's memory bank
  write         words into a tag's memory bank
  power [DBM]   the output power: read it, or set it
  load-firmware load the library's firmware image into a Magic module

Options of every command:
  --tty PATH          the module's tty (/dev/ttyMSM0, the terminal's)
  --rate N            the line's rate in bit/s: 9600 to 921600 (115200)
  --family reader|magic
                      the module's family; without it, the family that
                      answers detect's questions
  --address N         the reader family's reader address, 0 to 255 (255,
                      which every reader module answers)
  --power-control     switch the module on through the terminal's power
                      device (the default for the reader family on the
                      terminal's own tty, as openport does)
  --no-power-control  touch no power device (the default with --tty, and for
                      the Magic family)
  --json              one JSON object per line, for scripts
  --capture FILE      write every byte on the line, both ways, to FILE as a
                      pcapng capture (as TAGWELL_CAPTURE does)
  --help              this text, or the command's

Exit status: 0 done; 1 the module answered with an error (no tag, a tag's
error, a refused setting); 2 a wrong command line; 3 no answer (silence);
4 a bad answer (damaged, in the wrong form, or only other frames); 5 the
line is busy (another process holds the tty); 6 no such tty; 7 permission
denied on the tty; 8 no power-control device; 9 the line failed; 10 the
module needs a reset into its boot loader; 11 this build carries no
firmware image.
)";

const char kDetect[] = R"(Usage: tagwell detect [--tty PATH] [--rate N] [--json]

Asks on the line in each family's terms, with commands that change nothing
and send no RF: the reader family's firmware version (at the broadcast
address), then the Magic family's transmit power. Prints the family that
answered ("reader" or "magic"); with --json {"tty":..,"rate":..,"family":..}.
No power device is touched. Exit status 3 when neither family answers.
)";

const char kInfo[] = R"(Usage: tagwell info [--tty PATH] [--rate N] [--family reader|magic] [--address N]
                    [--power-control | --no-power-control] [--json] [--capture FILE]

Prints what the module says of itself. Reader family: firmware version,
output power (dBm), frequency region, temperature (degrees C). Magic family:
firmware ("running" when it answers the firmware load's probe: the family
has no version command), transmit power (dBm), channel, Q setting, the
module's parameter bytes.
With --json one object. Every question is asked; the exit status is that of
the first one that went unanswered.
)";

const char kInventory[] = R"(Usage: tagwell inventory [--watch] [--seconds N] [--tty PATH] [--rate N]
                         [--family reader|magic] [--address N] [--json] [--capture FILE]

Runs inventory rounds (reader family: real-time inventory 89; Magic family:
single inventory 22) and prints each unique EPC with the times it was seen
and its best RSSI in dBm. One round by default; --seconds N runs rounds for
N seconds; --watch keeps running them (until Ctrl-C, or for --seconds),
redrawing the table in place on a terminal. With --json one object per tag:
{"epc":"E200...","rssi_dbm":-52,"count":3,"pc":"3000"}; with --watch, one
each time a tag's count or best RSSI changes. No tag in the field is no
error: nothing is printed (or "no tags" on a terminal) and the status is 0.
)";

const char kRead[] = R"(Usage: tagwell read [--bank reserved|epc|tid|user] [--word N] [--words N]
                    [--password HEX8] [--epc HEX] [common options]

Reads --words words (1) from word address --word (0) of the bank (user) of
the first tag that answers, with the access password (00000000). The Magic
family takes --epc to address one tag; the reader family reads the tag that
answers first. Prints the tag's EPC and the words in hexadecimal; with --json
{"epc":..,"bank":..,"word":..,"data":..}. Exit status 1 when the module
reports no tag or the tag's error.
)";

const char kWrite[] = R"(Usage: tagwell write --data HEX [--bank reserved|epc|tid|user] [--word N]
                     [--password HEX8] [--epc HEX] [common options]

Writes the words of --data (1 to 16 whole words in hexadecimal) from word
address --word (0) of the bank (user) of the first tag that answers (the
Magic family: the tag of --epc when given). Prints the tag's EPC; with
--json {"epc":..,"written_words":..}. Exit status 1 when the module reports
no tag or the tag's error (a wrong password, a locked bank, ...).
)";

const char kPower[] = R"(Usage: tagwell power [DBM] [common options]

Without DBM prints the module's output power in dBm; with DBM (0 to 33 for
the reader family, 0 to 30 for the Magic family) sets it. With --json
{"power_dbm":..}.
)";

const char kLoadFirmware[] =
    R"(Usage: tagwell load-firmware [--tty PATH] [--rate N] [--power-control | --no-power-control]
                             [--json] [--capture FILE]

Loads the library's firmware image into a Magic module through its boot
loader. The module's running firmware is asked first, at --rate: when it
answers, nothing is loaded. Otherwise, with the power control (the default
on the terminal's own tty), the module is reset into its boot loader
through the terminal's power device; without it (the default with --tty) no
power device is touched, and the module must be in its boot loader already.
The boot loader is woken at 9600 bit/s (or 115200), then the image goes out
at 115200, with a progress bar on a terminal. The module's power is left on.
Prints "loaded N bytes" or "the firmware answers: nothing loaded"; with
--json {"result":"loaded"|"firmware_answers","sent":..,"image_bytes":..}.
Exit status 3 when the boot loader does not answer after a reset; 10 when
it does not answer and nothing here could reset the module (reset it into
its boot loader, then load again); 9 when the line stopped taking the
image; 11 when this build carries no image.
)";

} // namespace

const char *usage(Command command) {
    switch (command) {
    case Command::detect: return kDetect;
    case Command::info: return kInfo;
    case Command::inventory: return kInventory;
    case Command::read: return kRead;
    case Command::write: return kWrite;
    case Command::power: return kPower;
    case Command::load_firmware: return kLoadFirmware;
    case Command::none: break;
    }
    return kTool;
}

} // namespace tagwell::cli
