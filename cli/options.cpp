#include "cli/options.h"

#include <cctype>
#include <cstdlib>

#include "cli/option_value.h"

namespace tagwell::cli {

namespace {

bool number(const std::string &text, long low, long high, long &value) {
    if (text.empty() || text.size() > 9) return false;
    int base = 10;
    std::string digits = text;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        digits = text.substr(2);
    }
    for (char c : digits) {
        if (base == 10 ? !std::isdigit(static_cast<unsigned char>(c)) : !std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    }
    value = std::strtol(digits.c_str(), nullptr, base);
    return value >= low && value <= high;
}

struct Named {
    const char *name;
    Command command;
};
constexpr Named kCommands[] = {{"detect", Command::detect},
                               {"info", Command::info},
                               {"inventory", Command::inventory},
                               {"read", Command::read},
                               {"write", Command::write},
                               {"power", Command::power},
                               {"load-firmware", Command::load_firmware}};

bool bank_of(const std::string &text, int &bank) {
    const char *const names[] = {"reserved", "epc", "tid", "user"};
    for (int i = 0; i < 4; ++i) {
        if (text == names[i]) {
            bank = i;
            return true;
        }
    }
    long value = 0;
    if (!number(text, 0, 3, value)) return false;
    bank = static_cast<int>(value);
    return true;
}

} // namespace

bool hex_bytes(const std::string &text, std::vector<unsigned char> &bytes) {
    std::string digits;
    for (char c : text) {
        if (c == ':' || c == '-' || c == ' ') continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        digits += c;
    }
    if (digits.size() % 2 != 0) return false;
    bytes.clear();
    for (std::size_t i = 0; i < digits.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(std::strtoul(digits.substr(i, 2).c_str(), nullptr, 16)));
    return true;
}

Parsed parse(const std::vector<std::string> &arguments) {
    Parsed parsed;
    Options &o = parsed.options;
    std::string &error = parsed.error;
    std::size_t i = 0;
    if (i < arguments.size() && (arguments[i] == "--help" || arguments[i] == "-h" || arguments[i] == "help")) {
        o.help = true;
        if (arguments[i] == "help" && i + 1 < arguments.size()) {
            for (const Named &named : kCommands)
                if (arguments[i + 1] == named.name) o.command = named.command;
        }
        return parsed;
    }
    if (i >= arguments.size()) {
        error = "give a command: detect, info, inventory, read, write, power or load-firmware";
        return parsed;
    }
    for (const Named &named : kCommands)
        if (arguments[i] == named.name) o.command = named.command;
    if (o.command == Command::none) {
        error = arguments[i] + ": no such command; the commands are detect, info, inventory, read, write, power, "
                               "load-firmware";
        return parsed;
    }
    ++i;
    auto valued = [&](const std::string &name, std::string &value) {
        return option_value(arguments, i, name, value, error);
    };
    const bool tags = o.command == Command::read || o.command == Command::write;
    bool power_value = false;
    for (; i < arguments.size() && error.empty(); ++i) {
        const std::string &argument = arguments[i];
        std::string value;
        long n = 0;
        if (argument == "--help" || argument == "-h") {
            o.help = true;
            return parsed;
        } else if (argument == "--json") {
            o.json = true;
        } else if (argument == "--power-control") {
            o.power = Power::on;
        } else if (argument == "--no-power-control") {
            o.power = Power::off;
        } else if (argument == "--watch" && o.command == Command::inventory) {
            o.watch = true;
        } else if (valued("--tty", value)) {
            if (!error.empty()) break;
            if (value.empty()) error = "--tty needs a path";
            o.tty = value;
            o.tty_given = true;
        } else if (valued("--rate", value)) {
            if (!error.empty()) break;
            if (!number(value, 1, 4000000, n)) error = "--rate " + value + ": give the rate in bit/s (115200)";
            o.rate = static_cast<int>(n);
        } else if (valued("--family", value)) {
            if (!error.empty()) break;
            if (value == "reader")
                o.family = Family::reader;
            else if (value == "magic")
                o.family = Family::magic;
            else
                error = "--family " + value + ": the families are reader and magic";
        } else if (valued("--address", value)) {
            if (!error.empty()) break;
            if (!number(value, 0, 255, n)) error = "--address " + value + ": give the reader address, 0 to 255";
            o.address = static_cast<int>(n);
        } else if (valued("--capture", value)) {
            if (!error.empty()) break;
            if (value.empty()) error = "--capture needs a file";
            o.capture_file = value;
        } else if (o.command == Command::inventory && valued("--seconds", value)) {
            if (!error.empty()) break;
            if (!number(value, 1, 86400, n)) error = "--seconds " + value + ": give whole seconds, 1 to 86400";
            o.seconds = static_cast<double>(n);
        } else if (tags && valued("--bank", value)) {
            if (!error.empty()) break;
            if (!bank_of(value, o.bank))
                error = "--bank " + value + ": the banks are reserved, epc, tid, user (0 to 3)";
        } else if (tags && valued("--word", value)) {
            if (!error.empty()) break;
            if (!number(value, 0, 65535, n)) error = "--word " + value + ": give the word address, 0 to 65535";
            o.word = static_cast<int>(n);
        } else if (o.command == Command::read && valued("--words", value)) {
            if (!error.empty()) break;
            if (!number(value, 1, 255, n)) error = "--words " + value + ": give the words to read, 1 to 255";
            o.words = static_cast<int>(n);
        } else if (tags && valued("--password", value)) {
            if (!error.empty()) break;
            std::vector<unsigned char> bytes;
            if (!hex_bytes(value, bytes) || bytes.size() != 4)
                error = "--password " + value + ": give 4 bytes in hexadecimal";
            o.password = value;
        } else if (tags && valued("--epc", value)) {
            if (!error.empty()) break;
            std::vector<unsigned char> bytes;
            if (!hex_bytes(value, bytes) || bytes.empty() || bytes.size() % 2 != 0 || bytes.size() > 31)
                error = "--epc " + value + ": give the EPC in hexadecimal, whole words";
            o.epc = value;
        } else if (o.command == Command::write && valued("--data", value)) {
            if (!error.empty()) break;
            std::vector<unsigned char> bytes;
            if (!hex_bytes(value, bytes) || bytes.empty() || bytes.size() % 2 != 0 || bytes.size() > 32)
                error = "--data " + value + ": give 1 to 16 words in hexadecimal";
            o.data = value;
        } else if (o.command == Command::power && !power_value && !argument.empty() && argument[0] != '-') {
            if (!number(argument, 0, 33, n)) error = argument + ": give the power in whole dBm, 0 to 33";
            o.dbm = static_cast<int>(n);
            power_value = true;
        } else {
            error = argument + ": no such option of this command (see tagwell " +
                    std::string(kCommands[static_cast<int>(o.command) - 1].name) + " --help)";
        }
    }
    if (!error.empty()) return parsed;
    if (o.command == Command::write && o.data.empty()) error = "write needs --data HEX";
    if (o.power == Power::on && o.command == Command::detect)
        error = "detect asks without power control: power the module first";
    if (o.command == Command::load_firmware && o.family == Family::reader)
        error = "load-firmware loads a Magic module's firmware: the reader family has no boot loader here";
    return parsed;
}

bool takes_power_control(const Options &options, Family family) {
    if (options.power != Power::by_default) return options.power == Power::on;
    return (family == Family::reader || options.command == Command::load_firmware) && !options.tty_given;
}

} // namespace tagwell::cli
