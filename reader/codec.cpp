#include <tagwell/link.h>
#include <tagwell/reader.h>

#include "reader/frame.h"

unsigned char messagebuf[READER_FRAME_MAX];
unsigned char buf[READER_FRAME_MAX];

namespace {

constexpr unsigned char kHeader = 0xA0;
// The length byte counts the address, the command and the checksum besides the payload.
constexpr int kLengthOverhead = 3;

// The two's complement of the byte sum, so that a whole frame sums to 0.
unsigned char checksum_of(const unsigned char *frame, int count) {
    unsigned int sum = 0;
    for (int i = 0; i < count; ++i) sum += frame[i];
    return static_cast<unsigned char>(0x100u - (sum & 0xFFu));
}

} // namespace

extern "C" {

void CheckSum(unsigned char *frame, int count) {
    if (frame == nullptr || count < 0) return;
    frame[count] = checksum_of(frame, count);
}

int IsCheckSum(const unsigned char *frame, int count) {
    if (frame == nullptr || count < 0) return 0;
    return frame[count] == checksum_of(frame, count) ? 1 : 0;
}

int MakeMessage(unsigned char address, unsigned char command) {
    return MakeMessageData(address, command, nullptr, 0);
}

int MakeMessageData(unsigned char address, unsigned char command, const unsigned char *payload,
                    int length) {
    // Checked before the first byte is written, so that a refused frame
    // leaves the previous one whole.
    if (length < 0 || length > READER_PAYLOAD_MAX || (length > 0 && payload == nullptr)) return 0;
    tagwell::ByteWriter frame(messagebuf, READER_FRAME_MAX);
    frame.byte(kHeader)
        .byte(static_cast<unsigned long>(length + kLengthOverhead))
        .byte(address)
        .byte(command)
        .copy(payload, length);
    frame.byte(checksum_of(messagebuf, frame.size()));
    return frame.size();
}

} // extern "C"

namespace tagwell::reader {

int send(unsigned char address, unsigned char command) {
    return writeport(messagebuf, MakeMessage(address, command));
}

int send(unsigned char address, unsigned char command, const Payload &payload) {
    if (!payload.writer.ok()) return 0;
    const int length = MakeMessageData(address, command, payload.bytes, payload.writer.size());
    if (length == 0) return 0;
    return writeport(messagebuf, length);
}

} // namespace tagwell::reader
