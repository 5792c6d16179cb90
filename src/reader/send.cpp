/*
 * Builds frames in messagebuf and writes them to the line; a failed payload is refused before the
 * build, so messagebuf keeps the frame it held.
 */
#include "reader/send.h"

#include <tagwell/link.h>

namespace tagwell::reader {

int send(unsigned char address, unsigned char command) { return writeport(messagebuf, MakeMessage(address, command)); }

int send(unsigned char address, unsigned char command, const Payload &payload) {
    if (!payload.writer.ok()) return 0;
    const int length = MakeMessageData(address, command, payload.bytes, payload.writer.size());
    if (length == 0) return 0;
    return writeport(messagebuf, length);
}

} // namespace tagwell::reader
