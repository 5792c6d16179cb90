// Feeds arbitrary replies to both families' verdicts and to ByteReader, and
// checks what they claim against the bytes: a verdict of ok must mean a
// complete reply with a good checksum, and everything handed over must lie
// inside the reply. The reply is the input's tail, exactly as long as it is,
// so that any read past it is caught.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "common/byte_reader.h"
#include "magic/verdict.h"
#include "reader/verdict.h"

namespace {

void check(bool holds) {
    if (!holds) std::abort();
}

bool reader_checksum_holds(const unsigned char *reply, int length) {
    unsigned int sum = 0;
    for (int i = 0; i < length; ++i) sum += reply[i];
    return (sum & 0xFFu) == 0;
}

bool magic_checksum_holds(const unsigned char *reply, int length) {
    unsigned int sum = 0;
    for (int i = 1; i < length - 2; ++i) sum += reply[i];
    return (sum & 0xFFu) == reply[length - 2];
}

void check_span(const tagwell::Span &span, const unsigned char *reply, int length, int from, int count) {
    if (!span) return;
    check(span.bytes == reply + from && span.count == count && from >= 0 && count >= 0 && from + count <= length);
}

void check_value(int value) { check((value >= 0 && value <= 0xFF) || value == RESULT_FAIL); }

// Reads fields as the input's control bytes say; the reader must never hand
// out a pointer outside the reply nor count below 0.
void read_fields(const unsigned char *reply, int size, const unsigned char *steps, int step_count) {
    tagwell::ByteReader reader(reply, size);
    for (int i = 0; i < step_count; ++i) {
        const int step = steps[i];
        const int before = reader.remaining();
        switch (step & 3) {
        case 0: reader.u8(); break;
        case 1: reader.be16(); break;
        case 2: reader.be24(); break;
        default: {
            const int n = (step >> 2) - 8; // -8 to 55
            const unsigned char *at = reader.bytes(n);
            if (at != nullptr) check(n >= 0 && at >= reply && at + n <= reply + size);
        }
        }
        check(reader.remaining() >= 0 && reader.remaining() <= before);
        if (!reader.ok()) check(reader.remaining() == 0 && reader.bytes(0) == nullptr);
    }
}

// The answers in more than one form: whatever the bytes, an ok rests on a
// whole verified frame of one of the forms, and nothing handed over lies
// past it.
void tag_operations(const unsigned char *reply, int received, int room, unsigned char command) {
    namespace reader = tagwell::reader;
    if (reader::judge_inventory(reply, received, command) == tagwell::Verdict::ok)
        check((received == 14 || received == 6) && reply[1] + 2 == received && reply[3] == command &&
              reader_checksum_holds(reply, received));
    if (reader::judge_iso(reply, received, command) != reader::IsoAnswer::failed)
        check((received == 7 || received == 6) && reply[3] == command && reader_checksum_holds(reply, received));
    if (reader::judge_frame(reply, received, command) == tagwell::Verdict::ok) {
        check(received >= 5 && received <= 50 && reader_checksum_holds(reply, received));
        const int count = reader::access_match_count(reply, received, room);
        check(count >= 0 && count <= (room > 0 ? room : 0) && 4 + count <= received);
    }
}

// The frequency region's two forms: a result rests on the whole form,
// verified, and the six bytes handed over lie in the buffer.
void settings_replies(const unsigned char *reply, int received, int capacity, unsigned char command) {
    namespace reader = tagwell::reader;
    const reader::RegionReply region = reader::judge_region_reply(reply, capacity, received, command);
    if (region.result == RESULT_FAIL) {
        check(!region.handed);
        return;
    }
    check(region.handed && region.handed.bytes == reply + 4 && region.handed.count == 6 && 10 <= capacity);
    check(reply[3] == command && reply[1] + 2 == received && reader_checksum_holds(reply, received));
    check(region.result == (received == 11 ? 3 : 6) && (received == 11 || received == 8));
}

// The wait's view of a family: a frame length announced by a head lies within
// the family's bounds, and an answer is a frame of that length and the code.
void traits(const tagwell::FrameTraits &family, const unsigned char *reply, int received, unsigned char command) {
    if (received < family.head) return;
    const int length = family.frame_length(reply);
    check(length == 0 || (length >= family.head && length <= 0x10006));
    if (received >= length && length > 0 && family.answers(reply, length, command))
        check(length <= 50 && reply[0] == family.header);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 4 || size > 4096) return 0;
    // data[0]: family and length; data[1] (bits 0-6), data[2]: the range
    // handed over; data[1] bit 7: the command awaited is data[2], not the
    // reply's own code; data[3]: how many bytes count as received; the rest:
    // the reply.
    const bool magic = (data[0] & 0x80) != 0;
    const int length = (data[0] & 0x7F) - 8; // -8 to 119: past both ends of 3..50
    const int from = static_cast<int>(data[1] & 0x7F) - 8;
    const int count = static_cast<int>(data[2]) - 8;
    const std::size_t code_at = 4 + (magic ? 2u : 3u);
    const unsigned char command = (data[1] & 0x80) != 0 || code_at >= size ? data[2] : data[code_at];
    const unsigned char *reply = data + 4;
    const int available = static_cast<int>(size - 4);
    const int received = data[3] == 0xFF ? available : (data[3] < available ? data[3] : available);

    if (magic) {
        const tagwell::Verdict verdict = tagwell::magic::judge_reply(reply, received, length, command);
        if (verdict == tagwell::Verdict::ok)
            check(length >= 7 && length <= 50 && received == length && magic_checksum_holds(reply, length) &&
                  reply[0] == 0xBB && reply[1] == 0x01 && reply[2] == command &&
                  (reply[3] << 8 | reply[4]) + 7 == length && reply[length - 1] == 0x7E);
        if (verdict == tagwell::Verdict::bad_checksum)
            check(!magic_checksum_holds(reply, received) || reply[received - 1] != 0x7E);
        if (verdict == tagwell::Verdict::error_frame)
            check(reply[2] == 0xFF && magic_checksum_holds(reply, received) && reply[received - 1] == 0x7E);
        check_value(tagwell::magic::value_of(reply, received, length, command, from));
        const tagwell::Span span = tagwell::magic::verified_span(reply, received, length, command, from, count);
        if (span) check(verdict == tagwell::Verdict::ok);
        check_span(span, reply, length, from, count);
        // A power is taken only from a whole, verified BB 01 B7 answer.
        const int power = tagwell::magic::transmission_power_of(reply, received);
        if (power != RESULT_FAIL)
            check(received == 9 && magic_checksum_holds(reply, 9) && reply[0] == 0xBB && reply[1] == 0x01 &&
                  reply[2] == 0xB7 && power == (reply[5] << 8 | reply[6]));
        traits(tagwell::magic::kFrames, reply, received, command);
    } else {
        const tagwell::Verdict verdict = tagwell::reader::judge_reply(reply, received, length, command);
        if (verdict == tagwell::Verdict::ok)
            check(length >= 5 && length <= 50 && received == length && reader_checksum_holds(reply, length) &&
                  reply[0] == 0xA0 && reply[1] + 2 == length && reply[3] == command);
        if (verdict == tagwell::Verdict::bad_checksum) check(!reader_checksum_holds(reply, received));
        check(verdict != tagwell::Verdict::error_frame);
        check_value(tagwell::reader::value_of(reply, received, length, command, from));
        const tagwell::Span span = tagwell::reader::verified_span(reply, received, length, command, from, count);
        if (span) check(verdict == tagwell::Verdict::ok);
        check_span(span, reply, length, from, count);
        tag_operations(reply, received, count, command);
        settings_replies(reply, received, available, command);
        traits(tagwell::reader::kFrames, reply, received, command);
    }
    read_fields(reply, received, data + 1, 3);
    return 0;
}
