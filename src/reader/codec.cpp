#include <tagwell/reader.h>

#include "common/byte_writer.h"
#include "reader/codec.h"

unsigned char messagebuf[READER_FRAME_MAX];
unsigned char buf[READER_FRAME_MAX];

using tagwell::reader::checksum_of;
using tagwell::reader::kHeader;
using tagwell::reader::kOverhead;
using tagwell::reader::kUncounted;

extern "C" {

void CheckSum(unsigned char *frame, int count) {
    if (frame == nullptr || count < 0) return;
    frame[count] = checksum_of(frame, count);
}

int IsCheckSum(const unsigned char *frame, int count) {
    if (frame == nullptr || count < 0) return 0;
    return frame[count] == checksum_of(frame, count) ? 1 : 0;
}

int MakeMessage(unsigned char address, unsigned char command) { return MakeMessageData(address, command, nullptr, 0); }

int MakeMessageData(unsigned char address, unsigned char command, const unsigned char *payload, int length) {
    // Checked before the first byte is written, so that a refused frame
    // leaves the previous one whole.
    if (length < 0 || length > READER_PAYLOAD_MAX || (length > 0 && payload == nullptr)) return 0;
    tagwell::ByteWriter frame(messagebuf, READER_FRAME_MAX);
    frame.byte(kHeader)
        .byte(static_cast<unsigned long>(length + kOverhead - kUncounted))
        .byte(address)
        .byte(command)
        .copy(payload, length);
    frame.byte(checksum_of(messagebuf, frame.size()));
    return frame.size();
}

} // extern "C"
