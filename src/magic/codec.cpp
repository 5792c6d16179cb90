#include <tagwell/magic.h>

#include "common/byte_writer.h"
#include "magic/checksum.h"
#include "magic/constants.h"

using tagwell::ByteWriter;
using namespace tagwell::magic;

unsigned char Magicmessagebuf[kBufferSize];
unsigned char Magicbuf[kBufferSize];

namespace {

// Appends the checksum of everything laid out so far, then the end mark.
void close_frame(ByteWriter &frame) { frame.byte(sum_after_header(Magicmessagebuf, frame.size())).byte(kEndMark); }

} // namespace

void MagicCheckSum(unsigned char *frame, int n) {
    if (frame == nullptr || n < 0) return;
    frame[n] = sum_after_header(frame, n);
}

int MagicIsCheckSum(const unsigned char *frame, int n) {
    if (frame == nullptr || n < 0) return 0;
    return sum_after_header(frame, n) == frame[n] ? 1 : 0;
}

int MagicMakeMessage(unsigned char command) {
    ByteWriter frame(Magicmessagebuf, kBufferSize);
    frame.byte(kHeader).byte(kCommandFrame).byte(command);
    close_frame(frame);
    return frame.size();
}

int MagicMakeMessageData(unsigned char command, const unsigned char *payload, int n) {
    // Refused before the first byte is laid out, so the last frame built stays whole.
    if (n < 0 || n > kMaxPayload || (n > 0 && payload == nullptr)) return 0;
    ByteWriter frame(Magicmessagebuf, kBufferSize);
    frame.byte(kHeader).byte(kCommandFrame).byte(command).copy(payload, n);
    close_frame(frame);
    return frame.ok() ? frame.size() : 0;
}
