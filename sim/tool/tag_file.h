// The tag file of tagwell-sim: the tags a simulated module holds in its field.
//
//   # EPC                          fields
//   E200 3412 0000 0000 0000 0001  tid=E2003412B8020115 user=00001111 rssi=-52
//
// An empty file is an empty field. One tag per line, the EPC first in hexadecimal (groups may be separated by
// spaces), then any of tid=HEX, user=HEX, rssi=N, access=HEX8, kill=HEX8.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/line/terminal.h"

namespace tagwell::sim::tool {

struct TagEntry {
    Bytes epc;
    std::optional<Bytes> tid;  // the module's own derived TID when absent
    std::optional<Bytes> user; // the module's own user bank when absent
    std::optional<std::uint8_t> rssi;
    std::optional<std::array<std::uint8_t, 4>> access_password;
    std::optional<std::array<std::uint8_t, 4>> kill_password;
};

struct TagFile {
    std::vector<TagEntry> tags;
    std::string error; // "line 3: ..." when the text is not a tag file
};

TagFile parse_tag_file(const std::string &text);
// Reads and parses the file at path; a file that cannot be read is an error.
TagFile read_tag_file(const std::string &path);

} // namespace tagwell::sim::tool
