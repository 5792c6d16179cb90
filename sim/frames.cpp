/*
 * Builds whole frames of both families as byte vectors; magic_reply puts the data's length in
 * front and leaves the framing to magic_frame.
 */
#include "sim/frames.h"

namespace tagwell::sim {

Bytes reader_frame(std::uint8_t address, std::uint8_t command, const Bytes &data) {
    Bytes frame = {0xA0, static_cast<std::uint8_t>(data.size() + 3), address, command};
    frame.insert(frame.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (std::uint8_t byte : frame) sum += byte;
    // Makes the whole frame sum to 0 modulo 256: a sum of 0x114 gives 0xEC. The outer mask turns
    // 0x100 into 0.
    frame.push_back(static_cast<std::uint8_t>((0x100 - (sum & 0xFF)) & 0xFF));
    return frame;
}

Bytes magic_frame(std::uint8_t type, std::uint8_t command, const Bytes &body) {
    Bytes frame = {0xBB, type, command};
    frame.insert(frame.end(), body.begin(), body.end());
    unsigned sum = 0;
    // Starts at 1 because the header is not part of the sum.
    for (std::size_t i = 1; i < frame.size(); ++i) sum += frame[i];
    frame.push_back(static_cast<std::uint8_t>(sum & 0xFF));
    frame.push_back(0x7E);
    return frame;
}

Bytes magic_reply(std::uint8_t command, const Bytes &data) {
    Bytes body = {static_cast<std::uint8_t>(data.size() >> 8), static_cast<std::uint8_t>(data.size() & 0xFF)};
    body.insert(body.end(), data.begin(), data.end());
    return magic_frame(0x01, command, body);
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes joined;
    for (const Bytes &part : parts) joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

} // namespace tagwell::sim
