// The one path every reader sender takes: lay out the payload, build the
// frame in messagebuf, write it.
#pragma once

#include <tagwell/reader.h>

#include "common/byte_writer.h"

namespace tagwell::reader {

// A command's payload, laid out field by field through writer. A field that
// does not fit (or a null or negative-length copy) fails the whole payload,
// and send() then refuses the frame.
struct Payload {
    Payload() = default;
    Payload(const Payload &) = delete;
    Payload &operator=(const Payload &) = delete;

    unsigned char bytes[READER_PAYLOAD_MAX];
    ByteWriter writer{bytes, READER_PAYLOAD_MAX};
};

// Builds the frame of command (without payload, or with payload) and writes
// it. Returns what writeport returns, or 0 when the payload failed.
int send(unsigned char address, unsigned char command);
int send(unsigned char address, unsigned char command, const Payload &payload);

} // namespace tagwell::reader
