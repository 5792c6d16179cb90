#include "sim/tool/trace.h"

#include <algorithm>
#include <cstdint>

#include <unistd.h>

#include "sim/protocol.h"

namespace tagwell::sim::tool {

namespace {

using protocol::kHandover;
using protocol::kMagicHeader;
using protocol::kReaderHeader;
using protocol::kStartAnswer;
using protocol::kStartRequest;
using protocol::kSyncAnswer;
using protocol::kSyncRequest;
using protocol::kTransferMark;
constexpr std::uint8_t kMagicEnd = protocol::kMagicEndMark;
// A longer length field is garbage.
constexpr long kLongestFrame = static_cast<long>(protocol::kLongestFrame);
constexpr std::uint8_t kEndMark = protocol::kEndMarker;
constexpr int kEndMarks = static_cast<int>(protocol::kEndMarkers);

std::string hex(const Bytes &bytes, std::size_t from = 0, std::size_t count = SIZE_MAX) {
    std::string text;
    char piece[4];
    // Written as a difference because from + count would wrap with the default count: 7 + SIZE_MAX
    // is 6, and nothing would be printed.
    for (std::size_t i = from; i < bytes.size() && i - from < count; ++i) {
        std::snprintf(piece, sizeof piece, i > from ? " %02X" : "%02X", bytes[i]);
        text += piece;
    }
    return text;
}

std::string code(std::uint8_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X", value);
    return text;
}

std::string named(Family family, std::uint8_t command) {
    // An unknown command gives an empty string and not null, so the first character can be tested
    // directly.
    const char *name = command_name(family, command);
    return (*name ? std::string(name) : std::string("unknown command")) + " (" + code(command) + ")";
}

// The frame must have at least 5 bytes, which describe_frame checks. The EPC of a tag has 7 bytes
// before it and 2 after, hence the size less 9: a frame of 21 bytes holds an EPC of 12. Frames of
// 12 bytes or fewer are shown without a tag.
std::string describe_reader(Direction direction, const Bytes &frame) {
    unsigned sum = 0;
    // The checksum byte is part of the sum and brings its low byte to zero: A0 + 03 + 01 + 72 + EA
    // = 200 hex, which is good.
    for (std::uint8_t byte : frame) sum += byte;
    const std::uint8_t command = frame[3];
    std::string text = named(Family::reader, command) + "  len " + std::to_string(frame[1]) + "  checksum " +
                       ((sum & 0xFF) == 0 ? "good" : "BAD");
    // A real-time inventory's tag: A0 len addr 89 freqAnt pc(2) epc(n) rssi cs.
    if (direction == Direction::from_module && command == 0x89 && frame.size() > 12)
        text += "  tag EPC " + hex(frame, 7, frame.size() - 9) + " rssi " + code(frame[frame.size() - 2]);
    return text;
}

std::string describe_magic(Direction direction, const Bytes &frame) {
    unsigned sum = 0;
    // Leaves out the header, the checksum and the end mark. For BB 00 B7 00 00 B7 7E the sum is 00
    // + B7 + 00 + 00 = B7, equal to the last byte but one.
    for (std::size_t i = 1; i + 2 < frame.size(); ++i) sum += frame[i];
    const bool good = (sum & 0xFF) == frame[frame.size() - 2];
    const std::uint8_t type = frame[1];
    const std::uint8_t command = frame[2];
    std::string text;
    if (command == protocol::kMagicError) {
        // In a frame of 7 bytes frame[5] is already the checksum, so an error code is read only
        // from a longer one; otherwise 00 is shown.
        text = "error " + code(frame.size() > 7 ? frame[5] : 0) + " (FF)";
    } else {
        text = named(Family::magic, command);
    }
    // The type is printed only where it is not the usual one for the direction, an answer from the
    // module or a command to it.
    if (type == protocol::kMagicNotification) {
        text += " notification";
    } else if (direction == Direction::from_module && type != protocol::kMagicAnswer) {
        text += " type " + code(type);
    } else if (direction == Direction::to_module && type != protocol::kMagicCommand) {
        text += " type " + code(type);
    }
    text += "  PL " + std::to_string((frame[3] << 8) | frame[4]) + "  checksum " + (good ? "good" : "BAD");
    // FrameScanner cuts frames by header and length alone, so a wrong last byte first shows up
    // here.
    if (frame[frame.size() - 1] != kMagicEnd) text += "  end mark missing";
    // An inventory notification: BB 02 22 PL rssi pc(2) epc(n) crc(2) cs 7E.
    if (type == protocol::kMagicNotification && command == 0x22 && frame.size() > 12) {
        // The EPC has 8 bytes before it and 4 after (CRC, checksum, end mark): a frame of 24 bytes
        // holds an EPC of 12. The rssi is a signed byte here, so C9 prints as -55.
        text += "  tag EPC " + hex(frame, 8, frame.size() - 12) + " rssi " +
                std::to_string(static_cast<int>(static_cast<std::int8_t>(frame[5])));
    }
    return text;
}

} // namespace

// The name depends on the family as well as the number: 82 is WriteTag for the reader family and
// Lock for the other. An unknown command must go on returning "", since named dereferences the
// result.
const char *command_name(Family family, std::uint8_t command) {
    if (family == Family::reader) {
        switch (command) {
        case 0x60: return "ReadGpioValue";
        case 0x61: return "WriteGpioValue";
        case 0x62: return "SetAntDetector";
        case 0x63: return "GetAntDetector";
        case 0x67: return "SetReaderIdentifier";
        case 0x68: return "GetReaderIdentifier";
        case 0x69: return "SetRfProfile";
        case 0x6A: return "GetRfProfile";
        case 0x70: return "ResetDevice";
        case 0x72: return "GetFirmwareVersion";
        case 0x73: return "SetReaderAddress";
        case 0x74: return "SetWorkAntenna";
        case 0x75: return "GetWorkAntenna";
        case 0x76: return "SetOutputPower";
        case 0x77: return "GetOutputPower";
        case 0x78: return "SetFrequencyRegion";
        case 0x79: return "GetFrequencyRegion";
        case 0x7A: return "SetBeepMode";
        case 0x7B: return "GetReaderTemperature";
        case 0x7C: return "SetDrmMode";
        case 0x7D: return "GetDrmMode";
        case 0x7E: return "GetRFReturnLoss";
        case 0x80: return "Inventory";
        case 0x81: return "ReadTag";
        case 0x82: return "WriteTag";
        case 0x83: return "LockTag";
        case 0x84: return "KillTag";
        case 0x85: return "SetAccessEpcMatch";
        case 0x86: return "GetAccessEpcMatch";
        case 0x89: return "InventoryReal";
        case 0x8A: return "FastSwitchInventory";
        case 0x8B: return "CustomizedInventory";
        case 0x8C: return "SetFastTid";
        case 0x8E: return "GetFastTid";
        case 0x90: return "GetInventoryBuffer";
        case 0x91: return "GetAndResetInventoryBuffer";
        case 0x92: return "GetInventoryBufferTagCount";
        case 0x93: return "ResetInventoryBuffer";
        case 0x94: return "SetBufferDataFrameInterval";
        case 0x95: return "GetBufferDataFrameInterval";
        case 0xB0: return "InventoryISO18000";
        case 0xB1: return "ReadTagISO18000";
        case 0xB2: return "WriteTagISO18000";
        case 0xB3: return "LockTagISO18000";
        case 0xB4: return "QueryTagISO18000";
        default: return "";
        }
    }
    // The switch above returns in every case, so the reader family does not get this far.
    switch (command) {
    case 0x07: return "SetFrequency";
    case 0x0C: return "Select";
    case 0x0D: return "Query";
    case 0x0E: return "SetQuery";
    case 0x12: return "SetSelect";
    case 0x1A: return "SetIOParameter";
    case 0x22: return "Inventory";
    case 0x27: return "MultiInventory";
    case 0x28: return "StopMultiInventory";
    case 0x39: return "ReadLable";
    case 0x49: return "WriteLable";
    case 0x65: return "Kill";
    case 0x82: return "Lock";
    case 0xAA: return "GetChannel";
    case 0xAB: return "SetChannel";
    case 0xAD: return "SetAutoFrequencyHopping";
    case 0xB0: return "SetContinuousCarrier";
    case 0xB6: return "SetTransmissionPower";
    case 0xB7: return "GetTransmissionPower";
    case 0xF0: return "SetParameter";
    case 0xF1: return "GetParameter";
    case 0xF2: return "ScanJammer";
    case 0xF3: return "TestRssi";
    default: return "";
    }
}

// Line A is on at the lower of its two numbers, lines B and C at the higher, so on and off cannot
// be told from odd and even or from the order.
std::string power_name(long argument) {
    switch (argument) {
    case 1: return "IO_A_ON, line A on";
    case 2: return "IO_A_OFF, line A off";
    case 6: return "IO_B_OFF, line B off";
    case 7: return "IO_B_ON, line B on";
    case 8: return "IO_C_OFF, line C off";
    case 9: return "IO_C_ON, line C on";
    default: return "an argument no power line has";
    }
}

// The minimum sizes protect the describers, which index fixed positions from the front and the
// back without checks of their own. A shorter frame is only called too short.
std::string describe_frame(Family family, Direction direction, const Bytes &frame) {
    if (family == Family::reader) return frame.size() >= 5 ? describe_reader(direction, frame) : "too short";
    return frame.size() >= 7 ? describe_magic(direction, frame) : "too short";
}

long FrameScanner::length_at(std::size_t at) const {
    const std::size_t left = pending_.size() - at;
    if (left == 0) return 0;
    const std::uint8_t *front = pending_.data() + at;
    long length = 0;
    if (family_ == Family::reader) {
        if (front[0] != kReaderHeader) return -1;
        if (left < 2) return 0;
        length = 2L + front[1];
        if (length < 5) return -1;
    } else {
        if (front[0] != kMagicHeader) return -1;
        if (left < 5) return 0;
        length = static_cast<long>(protocol::kMagicOverhead) + ((static_cast<long>(front[3]) << 8) | front[4]);
    }
    return length > kLongestFrame ? -1 : length;
}

std::vector<FrameScanner::Piece> FrameScanner::feed(const Bytes &bytes) {
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    std::vector<Piece> pieces;
    // What is taken goes out of pending_ once, at the end: a firmware image
    // is all stray bytes, and each must not move the rest.
    std::size_t at = 0;
    for (;;) {
        const long length = length_at(at);
        if (length < 0) {
            if (pieces.empty() || pieces.back().frame) pieces.push_back(Piece{false, {}});
            pieces.back().bytes.push_back(pending_[at]);
            ++at;
            continue;
        }
        if (length == 0 || pending_.size() - at < static_cast<std::size_t>(length)) break;
        const auto start = pending_.begin() + static_cast<long>(at);
        pieces.push_back(Piece{true, Bytes(start, start + length)});
        at += static_cast<std::size_t>(length);
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(at));
    return pieces;
}

// Leaves the scanner empty, so bytes fed later do not join the ones taken.
Bytes FrameScanner::take_pending() {
    Bytes pending;
    pending.swap(pending_);
    return pending;
}

// Times in the trace count from here. Whether out is a terminal is settled once and decides how
// image_bytes shows its progress.
Trace::Trace(Family family, std::FILE *out, std::size_t image_size)
    : family_(family), out_(out), terminal_(isatty(fileno(out)) != 0), start_(Clock::now()), to_module_(family),
      from_module_(family), image_size_(image_size) {}

void Trace::line(const char *who, const std::string &text) {
    // The progress text on a terminal has no newline while the image is under way, so it is ended
    // first or this line would run on from it.
    if (progress_open_) {
        std::fputc('\n', out_);
        progress_open_ = false;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    std::fprintf(out_, "[sim %7.3f] %-14s %s\n", seconds, who, text.c_str());
    // Flushed at once, so the lines printed so far are not lost in the buffer if the process is
    // killed.
    std::fflush(out_);
}

void Trace::note(const std::string &text) {
    std::lock_guard<std::mutex> lock(mutex_);
    line("sim", text);
}

void Trace::power(const PowerRequest &request) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string text = "ioctl(" + std::string(request.request == 1 ? "IO_SET" : std::to_string(request.request)) +
                       ", " + std::to_string(request.argument) + ")  " + power_name(request.argument);
    line("power", text);
}

void Trace::scan(const std::string &written) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string shown;
    for (char c : written) {
        // Everything but printable ASCII is escaped, which keeps the entry on one line: a newline
        // is shown as \x0A.
        if (c >= 0x20 && c < 0x7F) {
            shown += c;
        } else {
            shown += "\\x" + code(static_cast<std::uint8_t>(c));
        }
    }
    line("power", "\"/dev/scan\" written: \"" + shown + "\"");
}

// count must not exceed image_left_, which would wrap, and image_size_ must not be 0, as it is a
// divisor. to_module sees to both.
void Trace::image_bytes(std::size_t count) {
    image_left_ -= count;
    const std::size_t done = image_size_ - image_left_;
    const int percent = static_cast<int>(done * 100 / image_size_);
    // On a terminal one line counts up; in a file a line at every quarter.
    if (terminal_) {
        // True when these bytes crossed a multiple of 1024: going from 1000 to 1100, 1100 % 1024
        // is 76, less than the 100 added. From 1100 to 1200 it is 176, and nothing is printed. The
        // last bytes are shown in any case.
        if (done % 1024 < count || image_left_ == 0) {
            const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
            std::fprintf(out_, "\r[sim %7.3f] %-14s firmware image %5zu of %zu bytes %3d%%", seconds, "lib -> module",
                         done, image_size_, percent);
            std::fflush(out_);
            progress_open_ = image_left_ != 0;
            if (image_left_ == 0) std::fputc('\n', out_);
        }
        return;
    }
    const int quarter = percent / 25;
    // quarter runs from 0 to 4 and image_shown_ starts at -1, so the first bytes already print a
    // line. 49% is still quarter 1, and 50% begins quarter 2.
    if (quarter != image_shown_) {
        image_shown_ = quarter;
        line("lib -> module", "firmware image " + std::to_string(done) + " of " + std::to_string(image_size_) +
                                  " bytes " + std::to_string(percent) + "%");
    }
}

void Trace::boot_byte_to_module(std::uint8_t byte) {
    switch (byte) {
    case kSyncRequest: line("lib -> module", "boot loader: sync request FE"); break;
    case kHandover: line("lib -> module", "boot loader: handover B5"); break;
    case kStartRequest: line("lib -> module", "boot loader: start request DB"); break;
    case kTransferMark:
        line("lib -> module", "boot loader: transfer mark FD, the firmware image follows");
        // From here to_module counts the bytes it gets, until the whole image has passed.
        image_left_ = image_size_;
        image_shown_ = -1;
        end_marks_ = 0;
        break;
    case kEndMark:
        // Single marks print nothing. The count goes back to zero only at the next transfer mark,
        // so the line comes once in a transfer.
        if (++end_marks_ == kEndMarks) line("lib -> module", "boot loader: end marker D3 x 6");
        break;
    default: break;
    }
}

void Trace::show_to_module(const std::vector<FrameScanner::Piece> &pieces) {
    for (const FrameScanner::Piece &piece : pieces) {
        line("lib -> module",
             piece.frame ? describe_frame(family_, Direction::to_module, piece.bytes) + "   " + hex(piece.bytes)
                         : "stray bytes   " + hex(piece.bytes));
    }
}

void Trace::to_module(const Bytes &bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    // With no image to follow there is no boot loader to watch for, and all bytes go straight to
    // the scanner.
    if (family_ != Family::magic || image_size_ == 0) {
        show_to_module(to_module_.feed(bytes));
        return;
    }
    // A boot loader's bytes come between frames; the image after the
    // transfer mark is counted, whatever its bytes look like.
    for (std::size_t at = 0; at < bytes.size();) {
        if (image_left_ > 0) {
            // The image may end inside a chunk. With 100 bytes left and 106 received, 100 are
            // counted and the last 6 are looked at one by one.
            const std::size_t count = std::min(image_left_, bytes.size() - at);
            image_bytes(count);
            at += count;
            continue;
        }
        const std::uint8_t byte = bytes[at++];
        const bool boot_byte = byte == kSyncRequest || byte == kHandover || byte == kStartRequest ||
                               byte == kTransferMark || byte == kEndMark;
        // The same values can occur inside a frame, so they count as the boot loader's only while
        // the scanner is idle.
        if (boot_byte && to_module_.idle()) {
            boot_byte_to_module(byte);
        } else {
            // Fed one byte at a time, so that idle() is up to date when the next byte is judged.
            show_to_module(to_module_.feed(Bytes{byte}));
        }
    }
}

void Trace::from_module(const std::vector<Chunk> &chunks) {
    if (chunks.empty()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    Bytes answer;
    milliseconds spread{0};
    for (const Chunk &chunk : chunks) {
        // The chunks are joined before scanning, so an answer written in pieces shows as whole
        // frames. Delays of 0, 5 and 5 ms are noted as "in 3 pieces over 10 ms".
        answer.insert(answer.end(), chunk.bytes.begin(), chunk.bytes.end());
        spread += chunk.delay;
    }
    std::string how;
    if (chunks.size() > 1 && spread.count() > 0)
        how = "   (in " + std::to_string(chunks.size()) + " pieces over " + std::to_string(spread.count()) + " ms)";
    // The same condition as in to_module. The sync and start answers are recognised only as a
    // piece of one byte; next to other loose bytes they are printed as stray.
    const bool boot_loader = family_ == Family::magic && image_size_ > 0;
    for (const FrameScanner::Piece &piece : from_module_.feed(answer)) {
        if (piece.frame) {
            line("module -> lib",
                 describe_frame(family_, Direction::from_module, piece.bytes) + "   " + hex(piece.bytes) + how);
        } else if (boot_loader && piece.bytes.size() == 1 && piece.bytes[0] == kSyncAnswer) {
            line("module -> lib", "boot loader: sync answer FF");
        } else if (boot_loader && piece.bytes.size() == 1 && piece.bytes[0] == kStartAnswer) {
            line("module -> lib", "boot loader: start answer BF, the transfer may begin");
        } else {
            line("module -> lib", "stray bytes   " + hex(piece.bytes) + how);
        }
    }
    // An answer ends here: what is left of a frame is all the module sends.
    Bytes rest = from_module_.take_pending();
    // Emptying the scanner also keeps a cut-off answer from swallowing the start of the next one.
    if (!rest.empty()) line("module -> lib", "incomplete frame   " + hex(rest) + how);
}

} // namespace tagwell::sim::tool
