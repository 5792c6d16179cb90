// Makes a line capture that holds one of each case the dissector must tell
// apart, by driving the library against a module played by hand:
//   capture_fixture FILE           (under umockdev-wrapper)
//   capture_fixture --noise FILE   bytes of no meaning both ways, in chunks
//                                  of every size, with frame headers among them
// Each step's answer is sent before the library reads it, and read whole, so
// that the chunks are the same in every run.
#include <tagwell/link.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "sim/line/terminal.h"

namespace {

using tagwell::sim::Bytes;
using tagwell::sim::Terminal;
using std::chrono::milliseconds;

const milliseconds kArrival(2000);

Bytes reader_frame(std::uint8_t command, Bytes data, bool bad_checksum = false) {
    Bytes frame = {0xA0, static_cast<std::uint8_t>(data.size() + 3), 0x01, command};
    frame.insert(frame.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (std::uint8_t byte : frame) sum += byte;
    frame.push_back(static_cast<std::uint8_t>((0x100 - (sum & 0xFF) + (bad_checksum ? 1 : 0)) & 0xFF));
    return frame;
}

Bytes magic_frame(std::uint8_t type, std::uint8_t command, Bytes data) {
    Bytes frame = {0xBB, type, command, static_cast<std::uint8_t>(data.size() >> 8),
                   static_cast<std::uint8_t>(data.size())};
    frame.insert(frame.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (std::size_t i = 1; i < frame.size(); ++i) sum += frame[i];
    frame.push_back(static_cast<std::uint8_t>(sum));
    frame.push_back(0x7E);
    return frame;
}

Bytes part(const Bytes &bytes, std::size_t from, std::size_t count) {
    return Bytes(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(from + count));
}

bool failed = false;

void check(bool ok, const char *what) {
    if (!ok) {
        std::fprintf(stderr, "capture_fixture: %s\n", what);
        failed = true;
    }
}

void write(const Bytes &bytes) {
    check(writeport(bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size()),
          "a write fell short");
}

// The module sends bytes, and the library reads them all.
void answer(Terminal &terminal, const Bytes &bytes) {
    terminal.send(bytes);
    unsigned char into[64];
    check(readbuf(into, static_cast<int>(bytes.size())) == static_cast<int>(bytes.size()), "a read fell short");
}

// The library writes bytes, and the module takes them all.
void ask(Terminal &terminal, const Bytes &bytes) {
    write(bytes);
    check(terminal.receive(bytes.size(), kArrival).size() == bytes.size(), "the module did not get a request");
}

// Pseudo-random bytes, the same in every run, often a frame header.
Bytes noise(unsigned &state, std::size_t count) {
    Bytes bytes;
    for (std::size_t i = 0; i < count; ++i) {
        state = state * 1103515245u + 12345u;
        const auto value = static_cast<std::uint8_t>(state >> 16);
        bytes.push_back(value % 5 == 0 ? 0xA0 : value % 7 == 0 ? 0xBB : value);
    }
    return bytes;
}

int noise_capture(Terminal &terminal) {
    check(openportserial("/dev/ttyMSM0", TAGWELL_RATE_115200) == 0, "the line did not open");
    unsigned state = 1;
    for (std::size_t size = 1; size <= 48; ++size) {
        ask(terminal, noise(state, size));
        answer(terminal, noise(state, 49 - size));
    }
    closeport();
    return failed ? 1 : 0;
}

} // namespace

int main(int argc, char **argv) {
    const bool noisy = argc == 3 && std::string(argv[1]) == "--noise";
    if (argc != 2 && !noisy) {
        std::fprintf(stderr, "usage: capture_fixture [--noise] FILE\n");
        return 2;
    }
    setenv("TAGWELL_CAPTURE", argv[argc - 1], 1);
    Terminal terminal;
    if (noisy) return noise_capture(terminal);
    check(openportserial("/dev/ttyMSM0", TAGWELL_RATE_115200) == 0, "the line did not open");

    // 1-2: a request in two writes.
    const Bytes version = reader_frame(0x72, {});
    write(part(version, 0, 3));
    ask(terminal, part(version, 3, 2));
    // 3-4: stray bytes, then the answer in two chunks.
    const Bytes version_answer = reader_frame(0x72, {0x01, 0x08});
    Bytes stray_then_start = {0x00, 0x11};
    const Bytes start = part(version_answer, 0, 3);
    stray_then_start.insert(stray_then_start.end(), start.begin(), start.end());
    answer(terminal, stray_then_start);
    answer(terminal, part(version_answer, 3, 4));
    // 5-6: an answer with a bad checksum.
    ask(terminal, reader_frame(0x77, {}));
    answer(terminal, reader_frame(0x77, {0x1E}, true));
    // 7-8: a real-time inventory's tag.
    ask(terminal, reader_frame(0x89, {0x01}));
    answer(terminal, reader_frame(0x89, {0x1C, 0x30, 0x00, 0xE2, 0x80, 0x68, 0x94, 0x00, 0x00, 0x50, 0x12, 0x34, 0x56,
                                         0x78, 0x9A, 0x4D}));
    // 9-11: a Magic inventory answered by an error frame and a notification.
    ask(terminal, magic_frame(0x00, 0x22, {}));
    answer(terminal, magic_frame(0x01, 0xFF, {0x15}));
    answer(terminal, magic_frame(0x02, 0x22,
                                 {0xD0, 0x30, 0x00, 0xE2, 0x80, 0x68, 0x94, 0x00, 0x00, 0x50, 0x12, 0x34, 0x56, 0x78,
                                  0x9A, 0x12, 0x34}));
    // 12-13: the start of an answer whose rest never came, then a whole one.
    const Bytes power = magic_frame(0x01, 0xB7, {0x07, 0xD0});
    answer(terminal, part(power, 0, 4));
    answer(terminal, power);
    // 14-15: two reader tags in one chunk, one RSSI byte on each of the
    // module's scales: 44 (-61 dBm) and BA (-70 dBm).
    ask(terminal, reader_frame(0x89, {0x01}));
    Bytes tags = reader_frame(0x89, {0x1C, 0x30, 0x00, 0xE2, 0x80, 0x68, 0x94, 0x00, 0x00, 0x50, 0x12, 0x34, 0x56, 0x78,
                                     0x9A, 0x44});
    const Bytes second = reader_frame(0x89, {0x1C, 0x30, 0x00, 0xE2, 0x80, 0x68, 0x94, 0x00, 0x00, 0x50, 0x12, 0x34,
                                             0x56, 0x78, 0x9B, 0xBA});
    tags.insert(tags.end(), second.begin(), second.end());
    answer(terminal, tags);
    closeserial();

    // 16-19: the boot loader at 9600 baud: a sync answer that is not FF, then FF.
    check(openportserial("/dev/ttyMSM0", TAGWELL_RATE_9600) == 0, "the line did not open at 9600 baud");
    ask(terminal, {0xFE});
    answer(terminal, {0x00});
    ask(terminal, {0xFE});
    answer(terminal, {0xFF});
    closeport();
    return failed ? 1 : 0;
}
