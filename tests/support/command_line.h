// The tools' command lines in their tests: a line split into words, and a
// table of lines a parser must refuse.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

namespace tagwell::testing {

// The words of line, as a shell splits a line without quotes.
inline std::vector<std::string> words(const std::string &line) {
    std::istringstream in(line);
    std::vector<std::string> result;
    for (std::string word; in >> word;) result.push_back(word);
    return result;
}

struct Refused {
    const char *line;
    const char *error; // a part of the error the parser gives
};

// Every row's line is refused, with an error that holds the row's part.
template <typename Parse, std::size_t N> void expect_refused(const Refused (&rows)[N], Parse parse) {
    for (const Refused &row : rows) {
        const auto parsed = parse(words(row.line));
        EXPECT_NE(parsed.error.find(row.error), std::string::npos) << row.line << ": " << parsed.error;
    }
}

} // namespace tagwell::testing
