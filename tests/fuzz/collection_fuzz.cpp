// The waits that collect module bytes, over a scripted line: the reader
// family's readbuf, the single reads of the Magic family and of the Read
// methods, the frame-driven reply wait of both families with the frames it
// holds for Read, and the reply shapes that join the wait to its verdict. Whatever the module sends, in whatever
// pieces, with whatever silences and failed reads between them:
//   - nothing is written outside the destination (ASan: every destination is
//     exactly as long as the wait is allowed to fill);
//   - what a wait reports it collected is what the module sent, in order, and
//     it never takes more than it asked for (the rest stays queued);
//   - a verified reply, and every value taken from one, rests on bytes that
//     arrived in this call and check out.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <tagwell/link.h>
#include <tagwell/magic.h>
#include <tagwell/reader.h>
#include <tagwell/status.h>

#include "link/frame_wait.h"
#include "link/held_frames.h"
#include "magic/reply_shapes.h"
#include "magic/verdict.h"
#include "reader/reply_shapes.h"
#include "reader/verdict.h"
#include "tests/fuzz/scripted_line.h"

using fuzzline::check;

namespace {

bool same_as_delivered(const unsigned char *bytes, int count) {
    return count >= 0 && count <= fuzzline::delivered_count() &&
           (count == 0 || std::memcmp(bytes, fuzzline::delivered(), static_cast<std::size_t>(count)) == 0);
}

bool reader_checksum_holds(const unsigned char *reply, int length) {
    unsigned sum = 0;
    for (int i = 0; i < length; ++i) sum += reply[i];
    return (sum & 0xFFu) == 0;
}

bool magic_checksum_holds(const unsigned char *reply, int length) {
    unsigned sum = 0;
    for (int i = 1; i < length - 2; ++i) sum += reply[i];
    return (sum & 0xFFu) == reply[length - 2];
}

// A collection of size bytes into a destination of exactly that many.
void collect(int (*wait)(unsigned char *, int), int size, bool once) {
    std::vector<unsigned char> destination(static_cast<std::size_t>(size > 0 ? size : 0));
    const int got = wait(destination.data(), size);
    if (once) {
        check(got == -1 || (got >= 0 && got <= (size > 0 ? size : 0)), "a single read reports a count it cannot have");
    } else {
        check(got >= 0 && got <= (size > 0 ? size : 0), "readbuf reports more than it was asked for");
        check(got == fuzzline::delivered_count(), "readbuf took bytes it does not report");
    }
    if (got > 0) check(same_as_delivered(destination.data(), got), "a read reports bytes the module did not send");
}

// What the waits held for Read, handed over in pieces of piece bytes (the
// last perhaps shorter), as Reads of that size would take them.
std::vector<unsigned char> take_held(int piece) {
    std::vector<unsigned char> held;
    unsigned char chunk[64];
    const int size = piece < 1 ? 1 : (piece > 64 ? 64 : piece);
    for (;;) {
        const int got = tagwell::held::take(chunk, size);
        check(got >= 0 && got <= size, "a take hands over more than it was asked for");
        if (got == 0) break;
        held.insert(held.end(), chunk, chunk + got);
    }
    check(tagwell::held::empty() && tagwell::held::size() == 0, "the held frames are not empty once taken");
    return held;
}

// Whether seen is what the module sent, in order, with the answer of got
// bytes in buf taken out of it somewhere: the bytes held before and after
// it, and the answer itself.
bool same(const unsigned char *a, const unsigned char *b, std::size_t count) {
    return count == 0 || std::memcmp(a, b, count) == 0;
}

bool delivered_around(const std::vector<unsigned char> &held, const unsigned char *answer, int got) {
    const std::size_t all = static_cast<std::size_t>(fuzzline::delivered_count());
    const std::size_t size = static_cast<std::size_t>(got);
    const unsigned char *line = fuzzline::delivered();
    if (held.size() + size != all) return false;
    for (std::size_t k = 0; k <= held.size(); ++k) {
        if (!same(line, held.data(), k)) break;
        if (same(line + k, answer, size) && same(line + k + size, held.data() + k, held.size() - k)) return true;
    }
    return false;
}

// The frame-driven wait of a family for an answer to command (of the
// lengths in the bits of lengths), into a reply buffer of exactly 50 bytes:
// whatever the module sent went either to the answer or, in order around
// it, to the held frames; nothing past the answer is left in the buffer;
// and the answer is a whole frame that verifies and answers command.
void frame_wait(const tagwell::FrameTraits &family, unsigned char command, long bound_ms, int piece) {
    std::vector<unsigned char> reply(50, 0xA5);
    const tagwell::Request request{command, static_cast<std::uint64_t>(piece) * 0x0101010101010101ull};
    const int got = tagwell::wait_answer(family, request, reply.data(), 50, bound_ms);
    check(got >= 0 && got <= 50, "the wait reports an answer the buffer cannot hold");
    for (int i = got; i < 50; ++i) check(reply[static_cast<std::size_t>(i)] == 0, "a stale byte past the answer");
    const std::vector<unsigned char> held = take_held(piece);
    check(delivered_around(held, reply.data(), got),
          "the held frames and the answer are not what the module sent, in order");
    if (got > 0)
        check(family.frame_length(reply.data()) == got && family.answers(reply.data(), got, command) &&
                  family.verifies(reply.data(), got),
              "the wait took a frame that does not answer the call");
}

// The answer a shape took, when it is length bytes of buffer the module sent.
const unsigned char *answer_in(const unsigned char *buffer, int length) {
    const int all = fuzzline::delivered_count();
    if (length <= 0 || length > all || length > 50) return nullptr;
    for (int k = 0; k + length <= all; ++k)
        if (std::memcmp(fuzzline::delivered() + k, buffer, static_cast<std::size_t>(length)) == 0) return buffer;
    return nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 5) return 0;
    // data[0]: what runs; data[1]: the length asked for (-8 to 247);
    // data[2]: the byte at, the sender's count, and the port's state;
    // data[3]: the command the call awaits; the rest: the line.
    const int what = data[0] % 12;
    const int length = static_cast<int>(data[1]) - 8;
    const int at = (data[2] & 0x3F) - 4;
    const bool closed = (data[2] & 0x80) != 0;
    const unsigned char command = data[3];
    fuzzline::script_from(data + 4, size - 4);
    tagwell::held::clear();
    tagwell::forget_stream();
    g_port = closed ? -1 : fuzzline::kLineFd;
    if (!closed) fuzzline::open_line();

    switch (what) {
    case 0: collect(readbuf, length, false); break;
    case 1: collect(readbufauto, length, false); break;
    case 2: collect(readportserial, length, true); break;
    case 3: collect(readport, length, true); break;
    case 4: frame_wait(tagwell::reader::kFrames, command, 400, at); break;
    case 5: frame_wait(tagwell::magic::kFrames, command, 2000, at); break;
    case 6: {
        const int value = tagwell::reader::value_byte(command, length, at);
        const unsigned char *reply = answer_in(buf, length);
        if (value != RESULT_FAIL)
            check(at >= 0 && at < length && reply != nullptr && reader_checksum_holds(reply, length) &&
                      reply[0] == 0xA0 && reply[3] == command && value == reply[at],
                  "a reader value that is not the verified answer's byte");
        break;
    }
    case 7: {
        const int value = tagwell::reader::status_byte(command, 0);
        const unsigned char *reply = answer_in(buf, 6);
        if (value != RESULT_FAIL)
            check(reply != nullptr && reader_checksum_holds(reply, 6) && reply[1] == 4 && reply[3] == command &&
                      value == reply[4],
                  "a reader status that is not byte 4 of a verified six-byte answer");
        break;
    }
    case 8: {
        const int value = tagwell::magic::data_byte(command, length);
        const unsigned char *reply = answer_in(Magicbuf, length);
        if (value != RESULT_FAIL)
            check(length >= 6 && reply != nullptr && magic_checksum_holds(reply, length) && reply[1] == 0x01 &&
                      reply[2] == command && value == reply[5],
                  "a Magic value that is not byte 5 of a verified answer to the call");
        break;
    }
    case 9: {
        const int sent = at;
        const int status = tagwell::magic::result_status(command, sent, 7, length);
        const unsigned char *reply = answer_in(Magicbuf, length);
        check(status == RESULT_OK || status == RESULT_FAIL, "a Magic status that is neither");
        if (status == RESULT_OK)
            check(sent == 7 && reply != nullptr && magic_checksum_holds(reply, length) && reply[2] == command,
                  "a Magic status OK without the whole frame out and a verified answer");
        break;
    }
    case 10: {
        const int received = tagwell::magic::answer_length({0xB7, tagwell::answer_of(9)});
        const int power = tagwell::magic::transmission_power_of(Magicbuf, received);
        if (power != RESULT_FAIL) {
            const unsigned char *reply = answer_in(Magicbuf, 9);
            check(reply != nullptr && magic_checksum_holds(reply, 9) && reply[0] == 0xBB && reply[1] == 0x01 &&
                      reply[2] == 0xB7 && power == (reply[5] << 8 | reply[6]),
                  "a transmit power not taken from a whole, verified answer");
        }
        break;
    }
    default: {
        // Whatever a wait held, a take of any size hands it all over, in order.
        const int got = tagwell::reader::answer_length({command, tagwell::answer_of(6)});
        check(delivered_around(take_held(at), buf, got), "a take lost or reordered bytes");
    }
    }
    if (closed) check(fuzzline::reads() == 0, "a closed port was read");
    tagwell::held::clear();
    g_port = -1;
    fuzzline::close_line();
    return 0;
}
