// The waits that collect module bytes, over a scripted line: the reader
// family's readbuf, the single reads of the Magic family and of the Read
// methods, the Magic reply collection, and the reply shapes of both families
// that join a wait to its verdict. Whatever the module sends, in whatever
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

#include "magic/reply.h"
#include "magic/reply_shapes.h"
#include "magic/verdict.h"
#include "reader/reply_shapes.h"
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

// The Magic collection: at most length bytes, at the front of Magicbuf, in order.
void magic_wait(int length) {
    const int got = tagwell::magic::wait_reply(length);
    if (length < 3 || length > 50) check(got == 0 && fuzzline::reads() == 0, "an impossible length was waited for");
    check(got >= 0 && got <= (length > 0 ? length : 0), "the collection reports more than the reply");
    check(got == fuzzline::delivered_count(), "the collection took bytes it does not report");
    check(same_as_delivered(Magicbuf, got), "Magicbuf does not hold what the module sent");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 4) return 0;
    // data[0]: what runs; data[1]: the length asked for (-8 to 247);
    // data[2]: the byte at, the sender's count, and the port's state; the
    // rest: the line.
    const int what = data[0] % 12;
    const int length = static_cast<int>(data[1]) - 8;
    const int at = (data[2] & 0x3F) - 4;
    const bool closed = (data[2] & 0x80) != 0;
    fuzzline::script_from(data + 3, size - 3);
    g_port = closed ? -1 : fuzzline::kLineFd;
    if (!closed) fuzzline::open_line();

    switch (what) {
    case 0: collect(readbuf, length, false); break;
    case 1: collect(readbufauto, length, false); break;
    case 2: collect(readportserial, length, true); break;
    case 3: collect(readport, length, true); break;
    case 4: magic_wait(length); break;
    case 5: {
        const bool verified = tagwell::magic::collect_reply(length);
        if (verified)
            check(fuzzline::delivered_count() == length && magic_checksum_holds(fuzzline::delivered(), length),
                  "a Magic reply verified on bytes that did not come or do not check out");
        break;
    }
    case 6: {
        const bool verified = tagwell::reader::verified_reply(length);
        if (verified)
            check(fuzzline::delivered_count() == length && reader_checksum_holds(fuzzline::delivered(), length),
                  "a reader reply verified on bytes that did not come or do not check out");
        break;
    }
    case 7: {
        const int value = tagwell::reader::value_reply(length, at);
        if (value != RESULT_FAIL)
            check(at >= 0 && at < length && fuzzline::delivered_count() == length &&
                      reader_checksum_holds(fuzzline::delivered(), length) && value == fuzzline::delivered()[at],
                  "a reader value that is not the verified reply's byte");
        break;
    }
    case 8: {
        const int value = tagwell::reader::status_reply();
        if (value != RESULT_FAIL)
            check(fuzzline::delivered_count() == 6 && reader_checksum_holds(fuzzline::delivered(), 6) &&
                      value == fuzzline::delivered()[4],
                  "a reader status that is not byte 4 of a verified six-byte reply");
        break;
    }
    case 9: {
        const int value = tagwell::magic::value_reply(length);
        if (value != RESULT_FAIL)
            check(length >= 6 && fuzzline::delivered_count() == length &&
                      magic_checksum_holds(fuzzline::delivered(), length) && value == fuzzline::delivered()[5],
                  "a Magic value that is not byte 5 of a verified reply");
        break;
    }
    case 10: {
        const int sent = at;
        const int status = tagwell::magic::status_reply(sent, 7, length);
        check(status == RESULT_OK || status == RESULT_FAIL, "a Magic status that is neither");
        if (status == RESULT_OK)
            check(sent == 7 && fuzzline::delivered_count() == length &&
                      magic_checksum_holds(fuzzline::delivered(), length),
                  "a Magic status OK without the whole frame out and a verified reply");
        break;
    }
    default: {
        const int power = tagwell::magic::transmission_power_of(Magicbuf, tagwell::magic::wait_reply(9));
        if (power != RESULT_FAIL) {
            const unsigned char *reply = fuzzline::delivered();
            check(fuzzline::delivered_count() == 9 && magic_checksum_holds(reply, 9) && reply[0] == 0xBB &&
                      reply[1] == 0x01 && reply[2] == 0xB7 && power == (reply[5] << 8 | reply[6]),
                  "a transmit power not taken from a whole, verified answer");
        }
    }
    }
    if (closed) check(fuzzline::reads() == 0, "a closed port was read");
    g_port = -1;
    fuzzline::close_line();
    return 0;
}
