// Apart from the rest of the support (bytes as text, temporary paths), so that
// tests that link none of the library can use it.
#include <cstdio>
#include <sstream>

#include <unistd.h>

#include "tests/support/support.h"

namespace tagwell::testing {

Bytes hex(const std::string &text) {
    Bytes bytes;
    std::istringstream in(text);
    std::string word;
    while (in >> word) bytes.push_back(static_cast<std::uint8_t>(std::stoul(word, nullptr, 16)));
    return bytes;
}

std::string to_hex(const Bytes &bytes) {
    std::string text;
    char piece[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(piece, sizeof piece, i ? " %02X" : "%02X", bytes[i]);
        text += piece;
    }
    return text;
}

std::string temp_path(const std::string &name) { return ::testing::TempDir() + std::to_string(getpid()) + "_" + name; }

} // namespace tagwell::testing
