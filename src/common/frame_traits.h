// One description of a frame family: how a frame starts, where its length
// is and how it is read, how long a frame may be, where the command code
// sits, how a frame verifies, and which frame answers a request. Each family
// gives one constant of this type (reader/codec.h, magic/codec.h); the
// codec, the senders, the wait, the verdicts and the reply shapes read their
// limits from it. Every function in it is a pure function of the bytes.
#pragma once

#include <cstdint>

namespace tagwell {

// What a call asks for: its command code and the lengths of the answers the
// method takes (bit n set: an answer of n bytes).
struct Request {
    unsigned char command;
    std::uint64_t lengths;

    constexpr bool takes(int length) const { return length >= 0 && length < 64 && ((lengths >> length) & 1u) != 0; }
};

// The lengths bit of one answer length; none for a length no answer has.
constexpr std::uint64_t answer_of(int length) { return length >= 0 && length < 64 ? std::uint64_t{1} << length : 0; }
// Every answer length from shortest to longest (both below 64).
constexpr std::uint64_t answers_from(int shortest, int longest) {
    std::uint64_t lengths = 0;
    for (int n = shortest; n <= longest; ++n) lengths |= answer_of(n);
    return lengths;
}

struct FrameTraits {
    unsigned char header;
    // Bytes from the header up to and including the length field: reader
    // A0 length (2), Magic BB type code PL(2) (5).
    int head;
    // The longest frame the modules send at all (answers, notifications,
    // tag data), apart from the room a reply is taken into.
    int longest;
    // The receive buffer a reply is taken into: no longer answer is taken.
    int reply_capacity;
    // Offset of the command code.
    int command_at;
    // The bytes of a frame besides its payload; also the shortest frame.
    int overhead;
    // The whole frame's length as its head announces it, or 0 when no frame
    // of the family can start with these head bytes.
    int (*frame_length)(const unsigned char *head);
    // Whether a whole frame of length bytes is intact: its checksum, and the
    // end mark where the family has one.
    bool (*verifies)(const unsigned char *frame, int length);
    // Whether the whole frame of length bytes, within the reply capacity, is
    // the module's answer to command in some form (the error answer among
    // them); its checksum is not judged here.
    bool (*answers)(const unsigned char *frame, int length, unsigned char command);
    // The module's error answer to request: its error code (0 to 255), or -1
    // when the frame is none.
    int (*error_code)(const unsigned char *frame, int length, const Request &request);
};

} // namespace tagwell
