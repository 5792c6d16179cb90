/*
 * Writes the traffic of a serial line to a pcapng file and reads such files back. CaptureWriter
 * starts the file with a section header, describes an interface before the first packet and again
 * whenever the line speed changes, and then adds a block for each packet. read_capture walks the
 * same blocks and returns packets with their time, direction and speed, or an error text. Recorder
 * puts a mutex around one writer, so both directions of the line can be recorded from different
 * threads.
 */
#include "sim/tool/capture.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

#include "sim/line/pacing.h"

#ifndef TAGWELL_VERSION
#error "TAGWELL_VERSION names the project's version"
#endif

namespace tagwell::sim::tool {

namespace {

constexpr std::uint32_t kSectionHeader = 0x0A0D0D0A;
constexpr std::uint32_t kInterfaceDescription = 0x00000001;
constexpr std::uint32_t kEnhancedPacket = 0x00000006;
constexpr std::uint32_t kByteOrderMagic = 0x1A2B3C4D;
constexpr std::uint16_t kLinkTypeUser0 = 147;

constexpr std::uint16_t kEndOfOptions = 0;
constexpr std::uint16_t kComment = 1;
constexpr std::uint16_t kApplication = 4;
constexpr std::uint16_t kInterfaceName = 2;
constexpr std::uint16_t kInterfaceText = 3;
constexpr std::uint16_t kSpeed = 8;
constexpr std::uint16_t kTimeResolution = 9;
// Option codes have a meaning only within their block type: 2 is the name in an interface block
// and the flags in a packet block.
constexpr std::uint16_t kFlags = 2;
constexpr std::uint8_t kMicroseconds = 6;
constexpr std::uint32_t kInbound = 1;
constexpr std::uint32_t kOutbound = 2;

const char kLineText[] = "tagwell serial line";
const char kSectionComment[] = "tagwell " TAGWELL_VERSION " line capture";

// Little-endian fields of a block body.
void u16(Bytes &out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}
void u32(Bytes &out, std::uint32_t value) {
    u16(out, value & 0xFFFFu);
    u16(out, value >> 16);
}
void u64(Bytes &out, std::uint64_t value) {
    u32(out, static_cast<std::uint32_t>(value));
    u32(out, static_cast<std::uint32_t>(value >> 32));
}
// Pads the whole of out, not just the new bytes, so out must be at a multiple of 4 when the field
// starts. Three bytes then gain one zero.
void padded(Bytes &out, const std::uint8_t *bytes, std::size_t count) {
    out.insert(out.end(), bytes, bytes + count);
    while (out.size() % 4 != 0) out.push_back(0);
}
void option(Bytes &out, std::uint16_t code, const void *value, std::size_t length) {
    u16(out, code);
    // The length leaves out the padding, so a reader has to round it up to find the next option.
    u16(out, static_cast<std::uint32_t>(length));
    padded(out, static_cast<const std::uint8_t *>(value), length);
}
void text(Bytes &out, std::uint16_t code, const std::string &value) { option(out, code, value.data(), value.size()); }
void end_of_options(Bytes &out) { option(out, kEndOfOptions, nullptr, 0); }

// Reads little-endian fields of a file's bytes; a read past the end fails.
struct In {
    const Bytes &bytes;
    std::size_t at = 0;
    bool ok = true;
    // The subtraction cannot wrap as long as at starts within the bytes, since it only moves after
    // this check.
    bool has(std::size_t count) const { return ok && count <= bytes.size() - at; }
    std::uint32_t u16() {
        // Yields 0 and leaves ok false, which makes all later reads fail too. A caller can thus
        // read several fields and test ok once.
        if (!has(2)) return ok = false;
        at += 2;
        return static_cast<std::uint32_t>(bytes[at - 2]) | static_cast<std::uint32_t>(bytes[at - 1]) << 8;
    }
    std::uint32_t u32() {
        // The low half is read in a statement of its own because the operands of | have no fixed
        // order of evaluation.
        const std::uint32_t low = u16();
        return low | u16() << 16;
    }
    std::uint64_t u64() {
        const std::uint64_t low = u32();
        return low | static_cast<std::uint64_t>(u32()) << 32;
    }
};

// The options of a block body from at to end, by code (the last of each code).
struct Options {
    std::string application;
    std::uint64_t speed = 0;
    bool has_flags = false;
    std::uint32_t flags = 0;
};

// Does not know the block type, so a 4-byte interface name also lands in flags. Callers must use
// only the fields that belong to their block. Returns false if an option runs past end.
bool read_options(const Bytes &bytes, std::size_t at, std::size_t end, Options &options) {
    while (at + 4 <= end) {
        In in{bytes, at};
        const std::uint32_t code = in.u16();
        const std::uint32_t length = in.u16();
        const std::size_t value = in.at;
        if (code == kEndOfOptions) return true;
        if (value + length > end) return false;
        if (code == kApplication) options.application.assign(bytes.begin() + value, bytes.begin() + value + length);
        if (code == kSpeed && length == 8) options.speed = In{bytes, value}.u64();
        if (code == kFlags && length == 4) {
            options.has_flags = true;
            options.flags = In{bytes, value}.u32();
        }
        // Moves to the next multiple of 4: a value of 5 bytes takes up 8.
        at = value + ((length + 3u) & ~3u);
    }
    // A list without an end marker is accepted if it stops exactly at the end of the block.
    return at == end;
}

} // namespace

// Wall-clock time since 1970 in microseconds, the unit that the interface blocks declare with
// kMicroseconds.
std::uint64_t now_us() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

// Loads the whole file before parsing it. On an error the packets read up to then stay in the
// result, so callers must look at error to know whether it is complete.
Capture read_capture(const std::string &path) {
    Capture capture;
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        capture.error = std::string("cannot be opened: ") + std::strerror(errno);
        return capture;
    }
    Bytes bytes;
    std::uint8_t chunk[65536];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
        bytes.insert(bytes.end(), chunk, chunk + got);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        capture.error = "cannot be read";
        return capture;
    }
    // The speed of each interface in the current section, indexed by the number that packets give.
    // Numbering restarts with each section, so a section header clears it.
    std::vector<std::uint64_t> speeds;
    bool section = false;
    for (std::size_t at = 0; at < bytes.size();) {
        In in{bytes, at};
        const std::uint32_t type = in.u32();
        const std::uint32_t total = in.u32();
        // Tested before the block length, so that a file of another kind is not reported as
        // damaged.
        if (at == 0 && type != kSectionHeader) {
            capture.error = "not a pcapng file";
            return capture;
        }
        // Type, length and repeated length make 12 bytes the least. The bounds are tested before
        // the repeated length is read, which keeps its offset inside the file.
        if (!in.ok || total < 12 || total % 4 != 0 || total > bytes.size() - at ||
            In{bytes, at + total - 4}.u32() != total) {
            capture.error = "a block at byte " + std::to_string(at) + " is cut off or damaged";
            return capture;
        }
        const std::size_t end = at + total - 4;
        Options options;
        if (type == kSectionHeader) {
            if (in.u32() != kByteOrderMagic || in.u16() != 1) {
                capture.error = "not a little-endian pcapng of version 1";
                return capture;
            }
            section = true;
            speeds.clear();
            // Options follow 8 bytes of type and length, 4 of byte order, 4 of version and 8 of
            // section length, 24 in all. An error set here ends the loop at the check below.
            if (!read_options(bytes, at + 24, end, options)) capture.error = "damaged section options";
            capture.application = options.application;
        } else if (!section) {
            capture.error = "not a pcapng file";
            return capture;
        } else if (type == kInterfaceDescription) {
            const std::uint32_t link = in.u16();
            if (link != kLinkTypeUser0) {
                capture.error = "an interface of link type " + std::to_string(link) + ", not 147";
                return capture;
            }
            if (!read_options(bytes, at + 16, end, options)) capture.error = "damaged interface options";
            speeds.push_back(options.speed);
        } else if (type == kEnhancedPacket) {
            const std::uint32_t interface = in.u32();
            const std::uint64_t high = in.u32();
            const std::uint64_t low = in.u32();
            const std::uint32_t captured = in.u32();
            in.u32(); // the original length
            // The packet's bytes follow type, length and five 4-byte fields: 8 + 20 = 28.
            const std::size_t data = at + 28;
            if (interface >= speeds.size() || data + captured > end) {
                capture.error = "a packet at byte " + std::to_string(at) + " has no interface or is cut off";
                return capture;
            }
            const std::size_t after = data + ((captured + 3u) & ~3u);
            // The low two bits of the flags give the direction. Values 0 and 3 name neither one
            // and are refused.
            if (after > end || !read_options(bytes, after, end, options) || !options.has_flags ||
                ((options.flags & 3u) != kInbound && (options.flags & 3u) != kOutbound)) {
                capture.error = "a packet at byte " + std::to_string(at) + " has no direction";
                return capture;
            }
            Packet packet;
            packet.time_us = high << 32 | low;
            packet.outbound = (options.flags & 3u) == kOutbound;
            packet.bytes.assign(bytes.begin() + static_cast<long>(data),
                                bytes.begin() + static_cast<long>(data + captured));
            packet.speed = speeds[interface];
            capture.packets.push_back(std::move(packet));
        }
        if (!capture.error.empty()) return capture;
        // Block types with no branch above are skipped by their length.
        at += total;
    }
    // Only an empty file gets here without a section, as the first block of any other must be a
    // section header.
    if (!section) capture.error = "not a pcapng file";
    return capture;
}

// Takes over the file, which the destructor closes.
CaptureWriter::CaptureWriter(std::FILE *file, std::string application, std::string tty)
    : file_(file), tty_(std::move(tty)) {
    Bytes body;
    u32(body, kByteOrderMagic);
    u16(body, 1);
    u16(body, 0);
    u64(body, ~std::uint64_t{0}); // the section's length is not given
    text(body, kApplication, application);
    text(body, kComment, kSectionComment);
    end_of_options(body);
    block(kSectionHeader, body);
}

CaptureWriter::~CaptureWriter() {
    if (std::fclose(file_) != 0) failed_ = true;
}

void CaptureWriter::block(std::uint32_t type, const Bytes &body) {
    // After a failed write nothing more is written, since blocks behind a partial one could not be
    // found by their lengths.
    if (failed_) return;
    const auto total = static_cast<std::uint32_t>(body.size() + 12);
    Bytes whole;
    u32(whole, type);
    u32(whole, total);
    whole.insert(whole.end(), body.begin(), body.end());
    u32(whole, total);
    // Each block is flushed, so that the blocks written so far are in the file even if the program
    // ends abruptly.
    if (std::fwrite(whole.data(), 1, whole.size(), file_) != whole.size() || std::fflush(file_) != 0) failed_ = true;
}

void CaptureWriter::interface(std::uint64_t speed) {
    Bytes body;
    u16(body, kLinkTypeUser0);
    u16(body, 0);
    u32(body, 0); // no snapshot length
    text(body, kInterfaceName, tty_);
    text(body, kInterfaceText, kLineText);
    // An unknown speed is left out, and read_capture then gives 0 for it.
    if (speed != 0) {
        u16(body, kSpeed);
        u16(body, 8);
        u64(body, speed);
    }
    option(body, kTimeResolution, &kMicroseconds, 1);
    end_of_options(body);
    block(kInterfaceDescription, body);
    ++interfaces_;
    speed_ = speed;
}

void CaptureWriter::packet(std::uint64_t time_us, bool outbound, const std::uint8_t *bytes, std::size_t count,
                           std::uint64_t speed) {
    if (count == 0) return;
    // Returning to an earlier speed also adds an interface: 115200, 9600, 115200 gives interfaces
    // 0, 1 and 2. Packets therefore refer to the latest one.
    if (interfaces_ == 0 || speed != speed_) interface(speed);
    Bytes body;
    u32(body, interfaces_ - 1);
    u32(body, static_cast<std::uint32_t>(time_us >> 32));
    u32(body, static_cast<std::uint32_t>(time_us));
    u32(body, static_cast<std::uint32_t>(count));
    u32(body, static_cast<std::uint32_t>(count));
    padded(body, bytes, count);
    u16(body, kFlags);
    u16(body, 4);
    u32(body, outbound ? kOutbound : kInbound);
    end_of_options(body);
    block(kEnhancedPacket, body);
}

Recorder::Recorder(std::FILE *file, int master, std::string tty)
    : master_(master), writer_(file, "tagwell-sim " TAGWELL_VERSION, std::move(tty)) {}

void Recorder::from_library(const std::uint8_t *bytes, std::size_t count) { add(true, bytes, count); }
void Recorder::to_library(const std::uint8_t *bytes, std::size_t count) { add(false, bytes, count); }

bool Recorder::failed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return writer_.failed();
}

void Recorder::add(bool outbound, const std::uint8_t *bytes, std::size_t count) {
    const std::uint64_t speed = line_rate(master_);
    std::lock_guard<std::mutex> lock(mutex_);
    // The time is taken under the lock, so that packets from two threads are written in the order
    // of their times.
    writer_.packet(now_us(), outbound, bytes, count, speed);
}

} // namespace tagwell::sim::tool
