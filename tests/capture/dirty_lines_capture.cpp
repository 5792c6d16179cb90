// Writes each row of the table of dirty lines as a line capture, for the
// dissector to split: one inbound packet per piece of the row's stream, a
// millisecond apart.
//   dirty_lines_capture TABLE DIR
// makes DIR/NNN.pcapng for the NNNth row and DIR/rows.txt, a line a row:
//   NNN|family|title|split
// with the split as the row gives it, items "F hex" and "S hex" (lower-case
// hex without spaces, adjacent stray runs joined) separated by ';'.
#include <cstdio>
#include <string>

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
    int number = 0;
    for (const tagwell::testing::DirtyLine &row : tagwell::testing::read_dirty_lines(argv[1])) {
        char name[16];
        std::snprintf(name, sizeof name, "%03d", ++number);
        const std::string path = dir + "/" + name + ".pcapng";
        std::FILE *file = std::fopen(path.c_str(), "wb");
        if (file == nullptr) {
            std::perror(path.c_str());
            return 1;
        }
        // The writer closes the file.
        tagwell::sim::tool::CaptureWriter capture(file, "dirty_lines_capture", "/dev/ttyMSM0");
        std::uint64_t time_us = 1000000;
        for (const tagwell::sim::Bytes &piece : row.pieces) {
            capture.packet(time_us, false, piece.data(), piece.size(), 115200);
            time_us += 1000;
        }
        if (capture.failed()) {
            std::fprintf(stderr, "%s could not be written\n", path.c_str());
            return 1;
        }
        std::string split;
        for (const tagwell::sim::FrameSplitter::Piece &piece : row.split) {
            if (!split.empty()) split += ";";
            split += (piece.frame ? "F " : "S ") + plain_hex(piece.bytes);
        }
        const char *family = row.family == tagwell::sim::Family::reader ? "reader" : "magic";
        std::fprintf(index, "%s|%s|%s|%s\n", name, family, row.title.c_str(), split.c_str());
    }
    return std::fclose(index) == 0 ? 0 : 1;
}
