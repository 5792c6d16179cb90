#include "sim/line/frames.h"

namespace tagwell::sim {

// Each frame is reserved at its full size and then appended to: inserting
// into a vector built from a brace list makes GCC 11 and 12 at -O3 warn
// about the copy that follows.
namespace {
void append(Bytes &to, const Bytes &from) { to.insert(to.end(), from.begin(), from.end()); }
} // namespace

Bytes reader_frame(std::uint8_t address, std::uint8_t command, const Bytes &data) {
    Bytes frame;
    frame.reserve(data.size() + 5);
    frame.push_back(0xA0);
    frame.push_back(static_cast<std::uint8_t>(data.size() + 3));
    frame.push_back(address);
    frame.push_back(command);
    append(frame, data);
    unsigned sum = 0;
    for (std::uint8_t byte : frame) sum += byte;
    frame.push_back(static_cast<std::uint8_t>((0x100 - (sum & 0xFF)) & 0xFF));
    return frame;
}

Bytes magic_frame(std::uint8_t type, std::uint8_t command, const Bytes &body) {
    Bytes frame;
    frame.reserve(body.size() + 5);
    frame.push_back(0xBB);
    frame.push_back(type);
    frame.push_back(command);
    append(frame, body);
    unsigned sum = 0;
    for (std::size_t i = 1; i < frame.size(); ++i) sum += frame[i];
    frame.push_back(static_cast<std::uint8_t>(sum & 0xFF));
    frame.push_back(0x7E);
    return frame;
}

Bytes magic_reply(std::uint8_t command, const Bytes &data) {
    Bytes body;
    body.reserve(data.size() + 2);
    body.push_back(static_cast<std::uint8_t>(data.size() >> 8));
    body.push_back(static_cast<std::uint8_t>(data.size() & 0xFF));
    append(body, data);
    return magic_frame(0x01, command, body);
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes joined;
    for (const Bytes &part : parts) append(joined, part);
    return joined;
}

} // namespace tagwell::sim
