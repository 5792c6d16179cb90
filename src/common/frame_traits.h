// What the one frame-driven wait needs to know of a frame family: how a
// frame starts, where its length is, how long a frame may be, and which
// frame answers a command. Each family gives one constant of this type
// beside its verdicts; every function in it is a pure function of the bytes.
#pragma once

namespace tagwell {

struct FrameTraits {
    unsigned char header;
    // Bytes from the header up to and including the length field: reader
    // A0 length (2), Magic BB type code PL(2) (5).
    int head;
    // The longest frame the family sends at all (answers, notifications,
    // tag data); the longest reply is the receive buffer's size.
    int longest;
    // The whole frame's length as its head announces it, or 0 when no frame
    // of the family can start with these head bytes.
    int (*frame_length)(const unsigned char *head);
    // Whether the whole frame of length bytes is the module's answer to
    // command (its checksum is the verdict's to judge).
    bool (*answers)(const unsigned char *frame, int length, unsigned char command);
};

} // namespace tagwell
