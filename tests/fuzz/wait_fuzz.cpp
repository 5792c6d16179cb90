// The wait's promise, over any bytes in front of an answer: on the scripted
// line's timed form the input's bytes arrive in pieces, then a whole answer
// to the request. Unless those bytes hold a whole frame that answers the
// request (or a whole frame that runs into the answer and so is a frame of
// its own), the wait returns that answer the moment its last byte is in (or
// within the line time of a shortest frame, as it paces its reads),
// well within its deadline, and holds every byte in front of it for Read,
// in order, nothing else.
//
// Input: byte 0 the family (bit 0), whether the answer comes in two pieces
// (bit 1), and the pieces' size (bits 2-7, plus 1); byte 1 the answer's
// value; the rest the bytes in front of it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <tagwell/link.h>

#include "link/frame_wait.h"
#include "link/held_frames.h"
#include "magic/codec.h"
#include "reader/codec.h"
#include "tests/fuzz/scripted_line.h"

using fuzzline::check;

namespace {

constexpr long long kMs = 1'000'000;
constexpr std::size_t kMostInFront = 4096;

std::vector<unsigned char> reader_answer(unsigned char value) {
    std::vector<unsigned char> frame{0xA0, 0x04, 0x01, 0x77, value};
    unsigned sum = 0;
    for (unsigned char byte : frame) sum += byte;
    frame.push_back(static_cast<unsigned char>(0x100u - (sum & 0xFFu)));
    return frame;
}

std::vector<unsigned char> magic_answer(unsigned char value) {
    std::vector<unsigned char> frame{0xBB, 0x01, 0xB7, 0x00, 0x02, 0x0B, value};
    unsigned sum = 0;
    for (std::size_t i = 1; i < frame.size(); ++i) sum += frame[i];
    frame.push_back(static_cast<unsigned char>(sum));
    frame.push_back(0x7E);
    return frame;
}

// Whether a whole frame that verifies starts in the first front bytes of
// line and either answers request or runs past them.
bool front_holds_a_frame_in_the_way(const tagwell::FrameTraits &family, const std::vector<unsigned char> &line,
                                    std::size_t front, const tagwell::Request &request) {
    for (std::size_t at = 0; at < front; ++at) {
        if (line[at] != family.header || line.size() - at < static_cast<std::size_t>(family.head)) continue;
        const int length = family.frame_length(line.data() + at);
        if (length < family.head || length > family.longest || line.size() - at < static_cast<std::size_t>(length))
            continue;
        if (!family.verifies(line.data() + at, length)) continue;
        if (family.answers(line.data() + at, length, request.command)) return true;
        if (at + static_cast<std::size_t>(length) > front) return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 2 || size - 2 > kMostInFront) return 0;
    const bool magic = (data[0] & 1) != 0;
    const bool answer_in_two = (data[0] & 2) != 0;
    const std::size_t piece = static_cast<std::size_t>(data[0] >> 2) + 1;
    const tagwell::FrameTraits &family = magic ? tagwell::magic::kFrames : tagwell::reader::kFrames;
    const std::vector<unsigned char> answer = magic ? magic_answer(data[1]) : reader_answer(data[1]);
    const tagwell::Request request{answer[static_cast<std::size_t>(family.command_at)],
                                   tagwell::answer_of(static_cast<int>(answer.size()))};
    std::vector<unsigned char> line(data + 2, data + size);
    const std::size_t front = line.size();
    line.insert(line.end(), answer.begin(), answer.end());
    if (front_holds_a_frame_in_the_way(family, line, front, request)) return 0;

    // Everything comes within half the bound.
    const long bound_ms = magic ? 2000 : 400;
    const long long step = bound_ms * kMs / 2 / static_cast<long long>(front / piece + 3);
    std::vector<fuzzline::TimedEvent> events;
    long long at = 0;
    for (std::size_t from = 0; from < front; from += piece, at += step)
        events.push_back(
            {at, fuzzline::TimedEvent::arrive, line.data() + from, front - from < piece ? front - from : piece});
    const std::size_t half = answer_in_two ? answer.size() / 2 : 0;
    if (half > 0) {
        events.push_back({at, fuzzline::TimedEvent::arrive, line.data() + front, half});
        at += step;
    }
    events.push_back({at, fuzzline::TimedEvent::arrive, line.data() + front + half, answer.size() - half});

    tagwell::held::clear();
    fuzzline::open_line();
    g_port = fuzzline::kLineFd;
    fuzzline::timed_script(events.data(), events.size());
    const long long start = fuzzline::now_ns();
    unsigned char reply[50];
    const int got = tagwell::wait_answer(family, request, reply, sizeof reply, bound_ms);
    const long long took = fuzzline::now_ns() - start;
    check(got == static_cast<int>(answer.size()) && std::memcmp(reply, answer.data(), answer.size()) == 0,
          "the answer behind the bytes in front was not found");
    // The scripted line brings a piece at once, faster than its rate (9600
    // baud): a wait that sleeps for the line time of the bytes an answer
    // still needs (at most the family's shortest frame) may wake that much
    // after them, never later, as it would take them on a line at its rate.
    const long long slack = static_cast<long long>(family.overhead) * 10 * 1'000'000'000LL / 9600;
    check(took >= at && took <= at + slack, "the answer was not taken the moment its last byte came");

    std::vector<unsigned char> held;
    unsigned char chunk[256];
    for (int n; (n = tagwell::held::take(chunk, sizeof chunk)) > 0;) held.insert(held.end(), chunk, chunk + n);
    check(held.size() == front && (front == 0 || std::memcmp(held.data(), line.data(), front) == 0),
          "what came in front of the answer is not held whole and in order");

    g_port = -1;
    fuzzline::close_line();
    tagwell::held::clear();
    return 0;
}
