#include "tests/sim/dirty_lines.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tagwell::testing {

namespace {

[[noreturn]] void refuse(const std::string &path, int number, const std::string &why) {
    std::fprintf(stderr, "%s:%d: %s\n", path.c_str(), number, why.c_str());
    std::exit(2);
}

std::string trimmed(const std::string &text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::vector<std::string> fields(const std::string &text, char separator) {
    std::vector<std::string> parts;
    std::istringstream in(text);
    std::string part;
    while (std::getline(in, part, separator)) parts.push_back(trimmed(part));
    return parts;
}

bool parse_hex(const std::string &text, sim::Bytes &bytes) {
    std::istringstream in(text);
    std::string word;
    while (in >> word) {
        if (word.size() != 2 || !std::isxdigit(static_cast<unsigned char>(word[0])) ||
            !std::isxdigit(static_cast<unsigned char>(word[1])))
            return false;
        bytes.push_back(static_cast<std::uint8_t>(std::strtoul(word.c_str(), nullptr, 16)));
    }
    return true;
}

} // namespace

void join_stray_runs(std::vector<sim::FrameSplitter::Piece> &pieces) {
    std::vector<sim::FrameSplitter::Piece> joined;
    for (sim::FrameSplitter::Piece &piece : pieces) {
        if (!piece.frame && !joined.empty() && !joined.back().frame) {
            sim::append(joined.back().bytes, piece.bytes);
        } else {
            joined.push_back(std::move(piece));
        }
    }
    pieces.swap(joined);
}

std::vector<DirtyLine> read_dirty_lines(const std::string &path) {
    std::ifstream in(path);
    if (!in) refuse(path, 0, "cannot be read");
    std::vector<DirtyLine> rows;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (trimmed(line).empty() || line[0] == '#') continue;
        const std::vector<std::string> parts = fields(line, '|');
        if (parts.size() != 4) refuse(path, number, "not a row of four fields");
        DirtyLine row;
        if (parts[0] == "reader") {
            row.family = sim::Family::reader;
        } else if (parts[0] == "magic") {
            row.family = sim::Family::magic;
        } else {
            refuse(path, number, "no family " + parts[0]);
        }
        row.title = parts[0] + ": " + parts[1];
        row.name = parts[0] + "_";
        for (char c : parts[1]) row.name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        for (const DirtyLine &earlier : rows) {
            if (earlier.name == row.name) row.name += "_" + std::to_string(number);
        }
        for (const std::string &piece : fields(parts[2], '/')) {
            row.pieces.emplace_back();
            if (!parse_hex(piece, row.pieces.back())) refuse(path, number, "a piece that is no hex: " + piece);
        }
        for (const std::string &item : fields(parts[3], ';')) {
            sim::FrameSplitter::Piece piece{item.rfind("F ", 0) == 0, {}};
            if ((!piece.frame && item.rfind("S ", 0) != 0) || !parse_hex(item.substr(2), piece.bytes))
                refuse(path, number, "an item that is neither F nor S hex: " + item);
            row.split.push_back(std::move(piece));
        }
        join_stray_runs(row.split);
        rows.push_back(std::move(row));
    }
    if (rows.empty()) refuse(path, 0, "holds no row");
    return rows;
}

} // namespace tagwell::testing
