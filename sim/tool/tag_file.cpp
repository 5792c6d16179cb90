/*
 * Parses the text of a tag file line by line into entries, or gives one error that names the line.
 * read_tag_file loads the text for parse_tag_file, which strips comments and hands each remaining
 * line to parse_line; that splits off the fields and has words, password and rssi check them.
 * These helpers return an empty string for success, and any other text travels up until the line
 * number is put before it. The first error empties the list, so the caller gets the tags or an
 * error, not both.
 */
#include "sim/tool/tag_file.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tagwell::sim::tool {

namespace {

// Longest banks the simulated tags take: an EPC of 31 words is the most its
// PC can describe, but no EPC longer than 30 bytes fits the modules' frames
// with its PC, CRC and RSSI.
constexpr std::size_t kLongestEpc = 30;
constexpr std::size_t kLongestTid = 32;
// In bytes, like the limits above: 128 bytes are 64 words, or 256 digits in the file.
constexpr std::size_t kLongestUser = 128;

bool hex(const std::string &digits, Bytes &bytes) {
    if (digits.empty() || digits.size() % 2 != 0) return false;
    for (char c : digits) {
        // strtoul alone would accept a sign or a space and stop quietly at a bad digit, so every
        // character is checked first. bytes stays untouched when the check fails.
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    }
    bytes.clear();
    for (std::size_t i = 0; i < digits.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::strtoul(digits.substr(i, 2).c_str(), nullptr, 16)));
    return true;
}

// A bank of whole 16-bit words, at most longest bytes.
std::string words(const std::string &name, const std::string &digits, std::size_t longest, Bytes &bytes) {
    if (!hex(digits, bytes)) return name + " is not hexadecimal bytes: " + digits;
    if (bytes.size() % 2 != 0) return name + " must be whole words (an even number of bytes): " + digits;
    if (bytes.size() > longest) return name + " is longer than " + std::to_string(longest) + " bytes";
    return "";
}

std::string password(const std::string &name, const std::string &digits, std::array<std::uint8_t, 4> &value) {
    Bytes bytes;
    if (!hex(digits, bytes) || bytes.size() != 4) return name + " must be 4 bytes in hexadecimal: " + digits;
    std::copy(bytes.begin(), bytes.end(), value.begin());
    return "";
}

// Accepts the signed and the unsigned way to write the same byte: -52 and 204 are both stored as
// CC.
std::string rssi(const std::string &text, std::uint8_t &value) {
    std::size_t start = !text.empty() && text[0] == '-' ? 1 : 0;
    bool digits = text.size() > start && text.size() <= start + 3;
    for (std::size_t i = start; digits && i < text.size(); ++i)
        digits = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
    // At most three digits get as far as strtol, so it cannot overflow, and 1000 is a value no
    // such text can give; the range check then refuses it.
    const long number = digits ? std::strtol(text.c_str(), nullptr, 10) : 1000;
    if (number < -128 || number > 255) return "rssi must be -128 to 255: " + text;
    value = static_cast<std::uint8_t>(number & 0xFF);
    return "";
}

// One line's fields into tag; returns what is wrong with them.
std::string parse_line(const std::string &line, TagEntry &tag) {
    std::istringstream words_of_line(line);
    std::string word;
    std::string epc_digits;
    bool fields_started = false;
    while (words_of_line >> word) {
        const std::size_t equals = word.find('=');
        if (equals == std::string::npos) {
            // Without this, the second group of "user=0000 1111" would be added to the EPC.
            if (fields_started) return "the EPC comes before the fields: " + word;
            epc_digits += word;
            continue;
        }
        fields_started = true;
        const std::string key = word.substr(0, equals);
        const std::string value = word.substr(equals + 1);
        std::string error;
        if (key == "tid") {
            // The optional must hold a value before it is dereferenced. A field given twice keeps
            // its last value.
            tag.tid.emplace();
            error = words("tid", value, kLongestTid, *tag.tid);
        } else if (key == "user") {
            tag.user.emplace();
            error = words("user", value, kLongestUser, *tag.user);
        } else if (key == "rssi") {
            tag.rssi.emplace();
            error = rssi(value, *tag.rssi);
        } else if (key == "access") {
            tag.access_password.emplace();
            error = password("access", value, *tag.access_password);
        } else if (key == "kill") {
            tag.kill_password.emplace();
            error = password("kill", value, *tag.kill_password);
        } else {
            error = "no such field: " + key + " (the fields are tid, user, rssi, access, kill)";
        }
        if (!error.empty()) return error;
    }
    if (epc_digits.empty()) return "no EPC before the fields";
    // Checked only once joined, so a single group may have an odd number of digits: "E20 03412" is
    // read as E2003412.
    std::string error = words("the EPC", epc_digits, kLongestEpc, tag.epc);
    return error;
}

} // namespace

TagFile parse_tag_file(const std::string &text) {
    TagFile file;
    std::istringstream lines(text);
    std::string line;
    // Blank and comment lines are counted too, so the number matches the one an editor shows.
    for (int number = 1; std::getline(lines, line); ++number) {
        const std::size_t comment = line.find('#');
        if (comment != std::string::npos) line.erase(comment);
        // The \r makes an empty line of a file with CRLF line ends count as blank.
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        TagEntry tag;
        std::string error = parse_line(line, tag);
        if (!error.empty()) {
            file.tags.clear();
            file.error = "line " + std::to_string(number) + ": " + error;
            return file;
        }
        file.tags.push_back(std::move(tag));
    }
    return file;
}

TagFile read_tag_file(const std::string &path) {
    std::ifstream in(path);
    if (!in) {
        TagFile file;
        file.error = "cannot be read";
        return file;
    }
    std::ostringstream text;
    // An empty file inserts nothing and sets the stream's fail bit, but str() still gives "",
    // which parses to no tags and no error.
    text << in.rdbuf();
    return parse_tag_file(text.str());
}

} // namespace tagwell::sim::tool
