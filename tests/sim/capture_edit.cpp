// Changes one byte of a line capture, as a damaged or another session would
// have it, for the replay tests:
//   sim_capture_edit IN OUT answer|request CODE
// flips the checksum of the first frame of that direction (answer: module to
// library; request: library to module) whose command code is CODE (hex), and
// writes the capture again with every packet as it was otherwise.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sim/protocol.h"
#include "sim/tool/capture.h"
#include "sim/tool/replay.h"
#include "sim/tool/trace.h"

using namespace tagwell::sim;
using namespace tagwell::sim::tool;

int main(int argc, char **argv) {
    if (argc != 5 || (std::strcmp(argv[3], "answer") != 0 && std::strcmp(argv[3], "request") != 0)) {
        std::fprintf(stderr, "usage: sim_capture_edit IN OUT answer|request CODE\n");
        return 2;
    }
    Capture capture = read_capture(argv[1]);
    const std::optional<Family> family = family_of(capture);
    if (!capture.error.empty() || !family) {
        std::fprintf(stderr, "sim_capture_edit: %s: %s\n", argv[1], capture.error.c_str());
        return 2;
    }
    const bool outbound = std::strcmp(argv[3], "request") == 0;
    const auto code = static_cast<std::uint8_t>(std::strtoul(argv[4], nullptr, 16));
    const std::size_t code_at = *family == Family::reader ? 3 : 2;
    const std::size_t checksum_back = *family == Family::reader ? 1 : 2;
    // Where each byte of the direction's stream sits: packet and offset.
    std::vector<std::pair<std::size_t, std::size_t>> places;
    FrameScanner scanner(*family);
    std::size_t scanned = 0; // stream bytes the scanner has given back
    for (std::size_t p = 0; p < capture.packets.size(); ++p) {
        Packet &packet = capture.packets[p];
        if (packet.outbound != outbound) continue;
        for (std::size_t i = 0; i < packet.bytes.size(); ++i) places.emplace_back(p, i);
        for (const FrameScanner::Piece &piece : scanner.feed(packet.bytes)) {
            const std::size_t start = scanned;
            scanned += piece.bytes.size();
            if (!piece.frame || piece.bytes.size() <= code_at || piece.bytes[code_at] != code) continue;
            const auto [at_packet, at_byte] = places[start + piece.bytes.size() - checksum_back];
            capture.packets[at_packet].bytes[at_byte] ^= 0xFF;
            CaptureWriter writer(std::fopen(argv[2], "wb"), capture.application, "/dev/ttyMSM0");
            for (const Packet &each : capture.packets)
                writer.packet(each.time_us, each.outbound, each.bytes.data(), each.bytes.size(), each.speed);
            return writer.failed() ? 1 : 0;
        }
    }
    std::fprintf(stderr, "sim_capture_edit: no %s frame %s in %s\n", argv[3], argv[4], argv[1]);
    return 1;
}
