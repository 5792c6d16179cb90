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

namespace {

bool verifies(Family family, const std::uint8_t *frame, std::size_t length) {
    unsigned sum = 0;
    if (family == Family::reader) {
        for (std::size_t i = 0; i < length; ++i) sum += frame[i];
        return (sum & 0xFFu) == 0;
    }
    for (std::size_t i = 1; i + 2 < length; ++i) sum += frame[i];
    return (sum & 0xFFu) == frame[length - 2] && frame[length - 1] == protocol::kMagicEndMark;
}

} // namespace

long FrameSplitter::announced(std::size_t at) const {
    const std::uint8_t *front = held_.data() + at;
    const std::size_t left = held_.size() - at;
    std::size_t length = 0;
    std::size_t longest = 0;
    if (family_ == Family::reader) {
        if (front[0] != protocol::kReaderHeader) return -1;
        if (left < protocol::kReaderHead) return 0;
        length = protocol::kReaderHead + front[1];
        if (length < protocol::kReaderOverhead) return -1;
        longest = protocol::kReaderLongestFrame;
    } else {
        if (front[0] != protocol::kMagicHeader) return -1;
        // Modules send answers and notifications; the library sends commands.
        if (left >= 2 && front[1] > protocol::kMagicNotification) return -1;
        if (left < protocol::kMagicHead) return 0;
        length = protocol::kMagicOverhead + (static_cast<std::size_t>(front[3]) << 8 | front[4]);
        longest = protocol::kMagicLongestFrame;
    }
    return length > longest ? -1 : static_cast<long>(length);
}

bool FrameSplitter::whole_frame_at(std::size_t at, long &length) const {
    length = announced(at);
    return length > 0 && held_.size() - at >= static_cast<std::size_t>(length) &&
           verifies(family_, held_.data() + at, static_cast<std::size_t>(length));
}

bool FrameSplitter::whole_frame_behind(std::size_t at) const {
    const std::uint8_t header = family_ == Family::reader ? protocol::kReaderHeader : protocol::kMagicHeader;
    for (std::size_t behind = at + 1; behind < held_.size(); ++behind) {
        long length = 0;
        if (!whole_frame_at(behind, length)) continue;
        const std::size_t end = behind + static_cast<std::size_t>(length);
        if (end == held_.size() || held_[end] == header) return true;
    }
    return false;
}

std::vector<FrameSplitter::Piece> FrameSplitter::settle(bool ending) {
    std::vector<Piece> pieces;
    std::size_t at = 0;
    while (at < held_.size()) {
        long length = 0;
        if (whole_frame_at(at, length)) {
            const auto start = held_.begin() + static_cast<long>(at);
            pieces.push_back(Piece{true, Bytes(start, start + length)});
            at += static_cast<std::size_t>(length);
            continue;
        }
        const bool incomplete = length == 0 || (length > 0 && held_.size() - at < static_cast<std::size_t>(length));
        if (incomplete && !ending && !whole_frame_behind(at)) break;
        if (pieces.empty() || pieces.back().frame) pieces.push_back(Piece{false, {}});
        pieces.back().bytes.push_back(held_[at]);
        ++at;
    }
    held_.erase(held_.begin(), held_.begin() + static_cast<long>(at));
    return pieces;
}

std::vector<FrameSplitter::Piece> FrameSplitter::feed(const Bytes &bytes) {
    append(held_, bytes);
    return settle(false);
}

std::vector<FrameSplitter::Piece> FrameSplitter::finish() { return settle(true); }

} // namespace tagwell::sim
