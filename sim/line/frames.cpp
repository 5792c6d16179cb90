/*
 * Builds simulated frames from small big-endian writers that append to a byte vector. The wider
 * writers are made of put_be16, and magic_reply uses it for the length it places before the data.
 * Both frame builders append their checksum last but for the Magic end mark, because it covers the
 * bytes already in place.
 */
#include "sim/line/frames.h"

#include "sim/protocol.h"

namespace tagwell::sim {

void put_be16(Bytes &out, unsigned long value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8 & 0xFFu));
    out.push_back(static_cast<std::uint8_t>(value & 0xFFu));
}

void put_be24(Bytes &out, unsigned long value) {
    out.push_back(static_cast<std::uint8_t>(value >> 16 & 0xFFu));
    // put_be16 masks away the byte just written: 0x123456 goes out as 12, then 34 56.
    put_be16(out, value);
}

void put_be32(Bytes &out, unsigned long value) {
    put_be16(out, value >> 16);
    put_be16(out, value);
}

Bytes be16(unsigned long value) {
    Bytes out;
    put_be16(out, value);
    return out;
}

Bytes be32(unsigned long value) {
    Bytes out;
    put_be32(out, value);
    return out;
}

void append(Bytes &out, const Bytes &more) {
    for (std::uint8_t byte : more) out.push_back(byte);
}

Bytes reader_frame(std::uint8_t address, std::uint8_t command, const Bytes &data) {
    Bytes frame;
    frame.reserve(data.size() + protocol::kReaderOverhead);
    frame.push_back(protocol::kReaderHeader);
    // Counts address, command and checksum besides the data, so at most 252 data bytes fit.
    frame.push_back(static_cast<std::uint8_t>(data.size() + 3));
    frame.push_back(address);
    frame.push_back(command);
    append(frame, data);
    unsigned sum = 0;
    for (std::uint8_t byte : frame) sum += byte;
    // A sum of 0x114 gives 0xEC; a low byte of 0 gives 0, not 0x100.
    frame.push_back(static_cast<std::uint8_t>((0x100 - (sum & 0xFF)) & 0xFF));
    return frame;
}

Bytes magic_frame(std::uint8_t type, std::uint8_t command, const Bytes &body) {
    Bytes frame;
    frame.reserve(body.size() + protocol::kMagicOverhead - 2);
    frame.push_back(protocol::kMagicHeader);
    frame.push_back(type);
    frame.push_back(command);
    append(frame, body);
    unsigned sum = 0;
    // The header at index 0 stays out of the sum.
    for (std::size_t i = 1; i < frame.size(); ++i) sum += frame[i];
    frame.push_back(static_cast<std::uint8_t>(sum & 0xFF));
    frame.push_back(protocol::kMagicEndMark);
    return frame;
}

Bytes magic_reply(std::uint8_t command, const Bytes &data) {
    Bytes body;
    body.reserve(data.size() + 2);
    put_be16(body, data.size());
    append(body, data);
    return magic_frame(protocol::kMagicAnswer, command, body);
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes joined;
    for (const Bytes &part : parts) append(joined, part);
    return joined;
}

} // namespace tagwell::sim
