// The fields of a received frame's payload, taken out one after the other,
// multi-byte values high byte first. A read past the end fails the reader
// once; from then on every read gives 0, nullptr or no bytes and ok() is
// false, so that a module takes all its fields and checks once at the end.
#pragma once

#include <cstdint>

#include "common/byte_reader.h"
#include "sim/line/terminal.h"

namespace tagwell::sim {

// The 4 bytes at bytes, high byte first.
inline std::uint32_t be32_at(const std::uint8_t *bytes) {
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

class Fields {
public:
    explicit Fields(const Bytes &payload) : reader_(payload.data(), static_cast<int>(payload.size())) {}

    std::uint8_t u8() { return static_cast<std::uint8_t>(reader_.u8()); }
    unsigned be16() { return reader_.be16(); }
    std::uint32_t be24() { return static_cast<std::uint32_t>(reader_.be24()); }
    std::uint32_t be32() {
        const std::uint8_t *at = take(4);
        return at == nullptr ? 0 : be32_at(at);
    }
    // The next count bytes in place, or nullptr when they are not all there.
    const std::uint8_t *take(std::size_t count) {
        return count > static_cast<std::size_t>(reader_.remaining()) ? fail() : reader_.bytes(static_cast<int>(count));
    }
    // The same as a copy; no bytes when they are not all there.
    Bytes bytes(std::size_t count) {
        const std::uint8_t *at = take(count);
        return at == nullptr ? Bytes() : Bytes(at, at + count);
    }
    Bytes rest() { return bytes(remaining()); }
    Fields &skip(std::size_t count) {
        take(count);
        return *this;
    }

    std::size_t remaining() const { return static_cast<std::size_t>(reader_.remaining()); }
    bool ok() const { return reader_.ok(); }
    bool done() const { return reader_.ok() && reader_.remaining() == 0; }

private:
    const std::uint8_t *fail() {
        reader_.skip(-1);
        return nullptr;
    }
    tagwell::ByteReader reader_;
};

} // namespace tagwell::sim
