// Compares two captures of one session frame by frame, as each direction
// reassembles into the family's frames (bytes outside frames one by one):
//   sim_capture_compare MODULE_SIDE LIBRARY_SIDE
// They agree when the library sent the requests the module received and read
// the answers the module wrote, in the same frames and bytes, in order.
#include <cstdio>
#include <string>
#include <vector>

#include "sim/tool/capture.h"
#include "sim/tool/replay.h"
#include "sim/tool/trace.h"

using namespace tagwell::sim;
using namespace tagwell::sim::tool;

namespace {

std::vector<Bytes> pieces(const Capture &capture, Family family, bool outbound) {
    FrameScanner scanner(family);
    std::vector<Bytes> all;
    for (const Packet &packet : capture.packets) {
        if (packet.outbound != outbound) continue;
        for (const FrameScanner::Piece &piece : scanner.feed(packet.bytes)) {
            if (piece.frame) {
                all.push_back(piece.bytes);
            } else {
                for (std::uint8_t byte : piece.bytes) all.push_back(Bytes{byte});
            }
        }
    }
    const Bytes rest = scanner.take_pending();
    if (!rest.empty()) all.push_back(rest);
    return all;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: sim_capture_compare MODULE_SIDE LIBRARY_SIDE\n");
        return 2;
    }
    const Capture module = read_capture(argv[1]);
    const Capture library = read_capture(argv[2]);
    if (!module.error.empty() || !library.error.empty()) {
        std::fprintf(stderr, "sim_capture_compare: %s / %s\n", module.error.c_str(), library.error.c_str());
        return 2;
    }
    const std::optional<Family> family = family_of(module);
    if (!family || family_of(library) != family) {
        std::fprintf(stderr, "sim_capture_compare: the captures are not of one family\n");
        return 1;
    }
    int status = 0;
    for (const bool outbound : {true, false}) {
        const char *what = outbound ? "requests" : "answers";
        const std::vector<Bytes> by_library = pieces(library, *family, outbound);
        const std::vector<Bytes> by_module = pieces(module, *family, outbound);
        std::size_t same = 0;
        while (same < by_library.size() && same < by_module.size() && by_library[same] == by_module[same]) ++same;
        std::printf("%s: the library's %zu and the module's %zu pieces, the first %zu the same\n", what,
                    by_library.size(), by_module.size(), same);
        if (same == by_library.size() && same == by_module.size()) continue;
        status = 1;
        const auto show = [&](const char *side, const std::vector<Bytes> &all) {
            if (same < all.size())
                std::printf("  %s: %s\n", side, describe_request(*family, all[same].size() > 1, all[same]).c_str());
        };
        show("library", by_library);
        show("module ", by_module);
    }
    return status;
}
