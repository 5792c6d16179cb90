// Writes each row of the table of dirty lines as a line capture, for the
// dissector to split: one inbound packet per piece of the row's stream, a
// millisecond apart.
//   dirty_lines_capture TABLE DIR
// makes DIR/NNN.pcapng for the NNNth row, DIR/all-FAMILY.pcapng with all of
// a family's rows one after another, each on a line of its own (the line
// reopened at another rate between rows, so that one row's end is the end
// of its line), and DIR/rows.txt, a line a capture:
//   NAME|family|title|split
// with the split as the rows give it, items "F hex" and "S hex" (lower-case
// hex without spaces, adjacent stray runs joined) separated by ';'.
#include <cstdio>
#include <string>
#include <vector>

#include "sim/tool/capture.h"
#include "tests/sim/dirty_lines.h"

namespace {

std::string plain_hex(const tagwell::sim::Bytes &bytes) {
    std::string text;
    char two[3];
    for (std::uint8_t byte : bytes) {
        std::snprintf(two, sizeof two, "%02x", byte);
        text += two;
    }
    return text;
}

using tagwell::sim::FrameSplitter;

std::string shown(const std::vector<FrameSplitter::Piece> &split) {
    std::string text;
    for (const FrameSplitter::Piece &piece : split) {
        if (!text.empty()) text += ";";
        text += (piece.frame ? "F " : "S ") + plain_hex(piece.bytes);
    }
    return text;
}

// One capture of rows, each a line of its own; false when it could not be written.
bool write_capture(const std::string &path, const std::vector<const tagwell::testing::DirtyLine *> &rows) {
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::perror(path.c_str());
        return false;
    }
    // The writer closes the file.
    tagwell::sim::tool::CaptureWriter capture(file, "dirty_lines_capture", "/dev/ttyMSM0");
    std::uint64_t time_us = 1000000;
    bool fast = true;
    for (const tagwell::testing::DirtyLine *row : rows) {
        for (const tagwell::sim::Bytes &piece : row->pieces) {
            capture.packet(time_us, false, piece.data(), piece.size(), fast ? 115200 : 9600);
            time_us += 1000;
        }
        fast = !fast;
    }
    if (capture.failed()) std::fprintf(stderr, "%s could not be written\n", path.c_str());
    return !capture.failed();
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: dirty_lines_capture TABLE DIR\n");
        return 2;
    }
    const std::string dir = argv[2];
    std::FILE *index = std::fopen((dir + "/rows.txt").c_str(), "w");
    if (index == nullptr) {
        std::perror("rows.txt");
        return 1;
    }
    const std::vector<tagwell::testing::DirtyLine> rows = tagwell::testing::read_dirty_lines(argv[1]);
    int number = 0;
    for (const tagwell::testing::DirtyLine &row : rows) {
        char name[16];
        std::snprintf(name, sizeof name, "%03d", ++number);
        if (!write_capture(dir + "/" + name + ".pcapng", {&row})) return 1;
        const char *family = row.family == tagwell::sim::Family::reader ? "reader" : "magic";
        std::fprintf(index, "%s|%s|%s|%s\n", name, family, row.title.c_str(), shown(row.split).c_str());
    }
    for (const auto family : {tagwell::sim::Family::reader, tagwell::sim::Family::magic}) {
        const std::string name = family == tagwell::sim::Family::reader ? "reader" : "magic";
        std::vector<const tagwell::testing::DirtyLine *> of_family;
        std::vector<FrameSplitter::Piece> split;
        for (const tagwell::testing::DirtyLine &row : rows) {
            if (row.family != family) continue;
            of_family.push_back(&row);
            split.insert(split.end(), row.split.begin(), row.split.end());
        }
        if (of_family.empty()) continue;
        tagwell::testing::join_stray_runs(split);
        if (!write_capture(dir + "/all-" + name + ".pcapng", of_family)) return 1;
        std::fprintf(index, "all-%s|%s|all %s rows, each on a line of its own|%s\n", name.c_str(), name.c_str(),
                     name.c_str(), shown(split).c_str());
    }
    return std::fclose(index) == 0 ? 0 : 1;
}
