/*
 * Loads a whole capture into memory and walks it block by block, turning section, interface and
 * packet blocks into a CaptureFile. Each block's framing is checked first, then its fixed fields
 * are read by offset, then its option list is parsed by one shared helper. The first problem found
 * is put in the file's error text and ends the walk, so blocks read before it stay in the result.
 * Callers therefore have to look at the error before they trust the rest.
 */
#include "tests/capture/pcapng_reader.h"

#include <fstream>
#include <iterator>

namespace tagwell::testing {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads width bytes, least significant first, by going from the last byte down: 34 12 gives
// 0x1234. Width may be at most 4, and nothing is bounds-checked here, so the range must lie inside
// the vector.
std::uint32_t le(const Bytes &bytes, std::size_t at, int width) {
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = (value << 8) | bytes[at + static_cast<std::size_t>(i)];
    return value;
}

// The low 32-bit word comes first. Packet times are stored the other way round and cannot be read
// with this.
std::uint64_t le64(const Bytes &bytes, std::size_t at) {
    return le(bytes, at, 4) | (static_cast<std::uint64_t>(le(bytes, at + 4, 4)) << 32);
}

struct Option {
    std::uint16_t code;
    Bytes value;
};

// The options from at to end (the block's trailing length), ending with opt_endofopt.
bool options(const Bytes &bytes, std::size_t at, std::size_t end, std::vector<Option> &found, std::string &error) {
    // Four bytes are the smallest option, a code and a length. An empty option area never enters
    // the loop and ends in the error below, so each block must carry at least the end marker.
    while (at + 4 <= end) {
        const auto code = static_cast<std::uint16_t>(le(bytes, at, 2));
        const std::size_t length = le(bytes, at + 2, 2);
        at += 4;
        if (code == 0) {
            if (length != 0 || at != end) error = "opt_endofopt is not the last option, or has a value";
            return error.empty();
        }
        // Values are padded to a multiple of four while the length field counts only the real
        // bytes: a length of 5 takes up 8. The bound has to be checked on the padded size before
        // the padding is read.
        const std::size_t padded = (length + 3) & ~std::size_t{3};
        if (at + padded > end) {
            error = "option " + std::to_string(code) + " runs past its block";
            return false;
        }
        for (std::size_t i = length; i < padded; ++i) {
            if (bytes[at + i] != 0) {
                error = "option " + std::to_string(code) + " is padded with non-zero bytes";
                return false;
            }
        }
        found.push_back(
            Option{code, Bytes(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + length))});
        at += padded;
    }
    error = "options without opt_endofopt";
    return false;
}

std::string text(const Bytes &value) { return std::string(value.begin(), value.end()); }

} // namespace

CaptureFile read_capture(const std::string &path) {
    CaptureFile file;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        file.error = "cannot open " + path;
        return file;
    }
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t at = 0;
    while (at < bytes.size() && file.error.empty()) {
        // Twelve bytes are the least a block can have: type, length, and the length repeated at
        // the end.
        if (at + 12 > bytes.size()) {
            file.error = "a block cut short at " + std::to_string(at);
            break;
        }
        const std::uint32_t type = le(bytes, at, 4);
        const std::uint32_t total = le(bytes, at + 4, 4);
        // The order matters: the trailing length is read only once the block is known to fit in
        // the file. The minimum of 12 also guarantees that the walk moves forward.
        if (total < 12 || total % 4 != 0 || at + total > bytes.size() || le(bytes, at + total - 4, 4) != total) {
            file.error = "a block's lengths are wrong at " + std::to_string(at);
            break;
        }
        const std::size_t end = at + total - 4;
        std::vector<Option> found;
        // This type value has the same bytes in either byte order, so it is recognised before the
        // order is known. The magic then settles it: a big-endian file would read as 0x4D3C2B1A
        // and is refused.
        if (type == 0x0A0D0D0A) {
            if (total < 28 || le(bytes, at + 8, 4) != 0x1A2B3C4D) {
                file.error = "a section header without the byte-order magic";
                break;
            }
            ++file.sections;
            file.major = static_cast<std::uint16_t>(le(bytes, at + 12, 2));
            file.minor = static_cast<std::uint16_t>(le(bytes, at + 14, 2));
            // Eight FF bytes become -1 here, which in pcapng means that the section's length is
            // not given.
            file.section_length = static_cast<std::int64_t>(le64(bytes, at + 16));
            if (!options(bytes, at + 24, end, found, file.error)) break;
            for (const Option &option : found) {
                if (option.code == 4) file.application = text(option.value);
                if (option.code == 1) file.comment = text(option.value);
            }
        } else if (type == 1) {
            CapturedInterface interface;
            interface.link_type = static_cast<std::uint16_t>(le(bytes, at + 8, 2));
            interface.snap_length = le(bytes, at + 12, 4);
            if (!options(bytes, at + 16, end, found, file.error)) break;
            // Option codes are numbered per block type: 2 is the name here but the flags in a
            // packet. A speed or resolution of the wrong size is ignored and keeps its default.
            for (const Option &option : found) {
                if (option.code == 2) interface.name = text(option.value);
                if (option.code == 3) interface.description = text(option.value);
                if (option.code == 8 && option.value.size() == 8) interface.speed = le64(option.value, 0);
                if (option.code == 9 && option.value.size() == 1) interface.timestamp_resolution = option.value[0];
            }
            file.interfaces.push_back(interface);
        } else if (type == 6) {
            // Example: a 5-byte packet has 28 bytes before its data, 8 of padded data, 8 for the
            // flags option, 4 for the end marker and 4 for the trailing length, 52 in all.
            CapturedPacket packet;
            packet.interface = le(bytes, at + 8, 4);
            // The high word of the time comes first.
            packet.microseconds = (static_cast<std::uint64_t>(le(bytes, at + 12, 4)) << 32) | le(bytes, at + 16, 4);
            const std::uint32_t captured = le(bytes, at + 20, 4);
            packet.original_length = le(bytes, at + 24, 4);
            const std::size_t data = at + 28;
            const std::size_t padded = (captured + 3u) & ~3u;
            if (data + padded > end) {
                file.error = "a packet's data runs past its block";
                break;
            }
            packet.data.assign(bytes.begin() + static_cast<long>(data),
                               bytes.begin() + static_cast<long>(data + captured));
            if (!options(bytes, data + padded, end, found, file.error)) break;
            for (const Option &option : found) {
                if (option.code == 2 && option.value.size() == 4) packet.flags = le(option.value, 0, 4);
            }
            // The number is an index into the interfaces read so far, so a description must come
            // before the packets that use it.
            if (packet.interface >= file.interfaces.size()) {
                file.error = "a packet names interface " + std::to_string(packet.interface) + ", not described before";
                break;
            }
            file.packets.push_back(packet);
        } else {
            file.error = "a block of type " + std::to_string(type) + " the captures do not write";
            break;
        }
        at += total;
    }
    // An empty file gets here with no error and is reported as 0 sections.
    if (file.error.empty() && file.sections != 1) file.error = std::to_string(file.sections) + " sections, not one";
    return file;
}

} // namespace tagwell::testing
