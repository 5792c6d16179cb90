// The firmware load over a scripted line: the probe, the boot loader's sync
// and fallback tries, the handover, the start tries and the transfer, with
// whatever the module answers at each read. Whatever it sends:
//   - the load ends, with the port closed and a result it documents; it
//     reports a transfer as done only when the image and the end marker went
//     out whole;
//   - the image goes out only after the boot loader answered 0xFF and then
//     0xBF, after 0xFD; on a line that takes every byte, whole: 0xFD, every
//     byte of the image, the end marker;
//   - a load that sent nothing after the probe had its probe answered;
//   - nothing is read or written past the exchange's buffers (ASan).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <tagwell/firmware.h>
#include <tagwell/link.h>

#include "sim/protocol.h"
#include "tests/fuzz/fuzz_image.h"
#include "tests/fuzz/scripted_line.h"

using fuzzline::check;

namespace {

constexpr unsigned char kTransferStart = tagwell::protocol::kTransferMark;
constexpr unsigned char kEndMarker = tagwell::protocol::kEndMarker;
constexpr int kEndMarkers = static_cast<int>(tagwell::protocol::kEndMarkers);
constexpr int kTransfer = 1 + fuzzimage::kSize + kEndMarkers;

bool contains(const unsigned char *bytes, int count, unsigned char value) {
    return count > 0 && std::memchr(bytes, value, static_cast<std::size_t>(count)) != nullptr;
}

// Where the image went out whole, in one run of writes: its offset in what
// was written, or -1.
int image_at() {
    const int count = fuzzline::written_count();
    for (int i = 0; i + fuzzimage::kSize <= count; ++i)
        if (std::memcmp(fuzzline::written() + i, fuzzimage::kBytes, fuzzimage::kSize) == 0) return i;
    return -1;
}

// The image at offset at is followed at once by the end marker, the last
// bytes written.
bool image_then_marker(int at) {
    const int end = at + fuzzimage::kSize;
    if (fuzzline::written_count() != end + kEndMarkers) return false;
    for (int i = end; i < end + kEndMarkers; ++i)
        if (fuzzline::written()[i] != kEndMarker) return false;
    return true;
}

// The last kTransfer bytes written are 0xFD, the image and the end marker.
bool ends_with_transfer() {
    const int count = fuzzline::written_count();
    if (count < kTransfer) return false;
    const unsigned char *tail = fuzzline::written() + count - kTransfer;
    if (tail[0] != kTransferStart || std::memcmp(tail + 1, fuzzimage::kBytes, fuzzimage::kSize) != 0) return false;
    for (int i = 1 + fuzzimage::kSize; i < kTransfer; ++i)
        if (tail[i] != kEndMarker) return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 2) return 0;
    // data[0]: the line's set-up; the rest: the line.
    fuzzline::LineSetup setup;
    setup.ttys_missing = (data[0] & 1) != 0;
    setup.settings_fail = (data[0] & 2) != 0;
    setup.configure_fails = (data[0] & 4) != 0;
    const bool left_open = (data[0] & 8) != 0;
    fuzzline::script_from(data + 1, size - 1, setup);
    const bool line_takes_all = data[1] == 0;
    g_port = -1;
    if (left_open) {
        // A port an earlier Open left open is used for the probe as it is.
        fuzzline::open_line();
        g_port = fuzzline::kLineFd;
    }

    const int result = rf_fw_download("/dev/ttyMSM0");

    check(result == TAGWELL_FW_OK || result == TAGWELL_FW_NO_SYNC || result == TAGWELL_FW_NO_START ||
              result == TAGWELL_FW_TRANSFER_FAILED,
          "the load ended with a result it does not document");
    check(g_port == -1 && !fuzzline::line_open(), "the load left the port open");
    const int image = image_at();
    const bool answered = contains(fuzzline::delivered(), fuzzline::delivered_count(), 0xFF) &&
                          contains(fuzzline::delivered(), fuzzline::delivered_count(), 0xBF);
    if (image >= 0) check(answered, "the image went out before the boot loader answered");
    // A transfer reports success only when the image and the end marker went
    // out whole, and failure only after it began.
    const bool whole = image >= 0 && image_then_marker(image);
    if (image >= 0) check((result == TAGWELL_FW_OK) == whole, "the transfer's result is not what went out");
    if (result == TAGWELL_FW_TRANSFER_FAILED) check(answered && !whole, "a transfer failed that went out whole");
    // On a line that takes every byte, the image goes out whole with its end
    // marker or not at all.
    if (line_takes_all) check((image >= 0) == ends_with_transfer(), "the transfer went out, but not whole");
    if (result == TAGWELL_FW_OK && image < 0)
        check(fuzzline::delivered_count() > 0, "a load that sent no image reports success on a silent probe");
    fuzzline::close_line();
    return 0;
}
