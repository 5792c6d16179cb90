// tagwell-sim --replay: a module that answers as a capture says the real one
// did. Each direction of the capture is reassembled into its family's frames
// (bytes outside frames, such as the boot loader's, count one by one); every
// request the program sends must be the capture's next one, byte for byte,
// and gets the inbound chunks the capture holds after it: its answer at the
// recorded gaps (at once with --fast), what the module wrote of its own
// accord (an inventory stream) at the recorded times after the request.
//
// Loose, for programs whose requests follow time: each request gets the
// answer the capture holds to the same bytes (the recorded occurrences in
// their order, the last again when the program asks more often), a stream
// comes from its beginning after each start request until the stop, and a
// request the capture never holds gets silence and a line on the report.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/line/fault.h"
#include "sim/line/terminal.h"
#include "sim/tool/capture.h"
#include "sim/tool/trace.h"

namespace tagwell::sim::tool {

struct ReplayAnswer {
    Bytes bytes;
    std::int64_t offset_us = 0; // after the request's last byte
    bool solicited = false;     // up to the end of the request's first answer frame (or byte)
};

struct ReplayRequest {
    Bytes bytes;
    bool frame = false;      // false: one byte outside the family's frames
    std::uint64_t speed = 0; // the line rate it came at (0: not recorded)
    std::vector<ReplayAnswer> answers;
    std::uint64_t time_us = 0; // when its last byte came, on the capture's clock
};

struct ReplayScript {
    Family family = Family::reader;
    std::vector<ReplayAnswer> opening; // inbound before the first request, after the first packet
    std::vector<ReplayRequest> requests;
};

// The family of a capture's frames: that of the first outbound byte that is
// a frame header; nullopt when no such byte is there.
std::optional<Family> family_of(const Capture &capture);

ReplayScript make_script(const Capture &capture, Family family);

// A request or a byte as the trace names it, with its bytes:
// "GetFirmwareVersion (72)  len 3  checksum good   A0 03 01 72 EA", or "byte FE (outside a frame)".
std::string describe_request(Family family, bool frame, const Bytes &bytes);

class Replay : public Module {
public:
    // rate_of: the line rate the program set, in bit/s, when a request comes.
    // diverged: called once, on the peer thread, after the report went to report.
    Replay(ReplayScript script, bool fast, std::function<std::uint64_t()> rate_of, std::FILE *report,
           std::function<void()> diverged, bool loose = false);

    std::vector<Chunk> on_receive_timed(const Bytes &received) override;
    std::vector<Chunk> on_tick() override;

    // Once the program ended: a request the capture holds and the program
    // never sent is a divergence too. True when the program's exchange was
    // the capture's, whole.
    bool finish();
    bool diverged() const { return diverged_; }
    // Requests matched so far (loose: answered from the capture).
    std::size_t matched() const;
    // Loose: requests the capture never holds.
    std::size_t unseen() const;

private:
    // A request as it came: a frame whole, or one byte outside the frames.
    struct Unit {
        const std::uint8_t *bytes;
        std::size_t size;
        bool frame;
        bool operator==(const Bytes &recorded) const {
            return recorded.size() == size && std::equal(recorded.begin(), recorded.end(), bytes);
        }
    };
    struct Due {
        Clock::time_point when;
        Bytes bytes;
    };
    // received: the chunk the unit came in, shown when a byte outside a frame diverges.
    void match(const Unit &unit, const Bytes &received, std::vector<Chunk> &chunks);
    void diverge(const std::string &expected, const std::string &came);
    // What came, in words, for the report of a divergence.
    std::string came_text(const Unit &unit, const Bytes &received) const;
    std::string expected_text() const;
    // Loose: answers a request from the capture's answers to the same bytes.
    void answer_loosely(const Unit &unit, std::vector<Chunk> &chunks);
    // The request's recorded answers: the solicited ones as chunks at their
    // gaps, the rest due at their offsets from now.
    void answer_with(const std::vector<ReplayAnswer> &answers, bool own_stream, std::vector<Chunk> &chunks);
    void schedule(Due due);

    // What loose answers come from, per request of the capture.
    struct Loose {
        std::map<std::pair<bool, Bytes>, std::vector<std::size_t>> occurrences; // of each distinct request
        std::map<std::pair<bool, Bytes>, std::size_t> asked;                    // how often it came
        std::vector<std::vector<ReplayAnswer>> streams;                         // what a start brings until its stop
        std::vector<bool> in_stream; // its unsolicited answers belong to a stream
        std::vector<bool> stops;
    };
    static Loose loose_of(const ReplayScript &script);

    const ReplayScript script_;
    const bool fast_;
    const std::function<std::uint64_t()> rate_of_;
    std::FILE *const report_;
    const std::function<void()> on_diverged_;
    const bool loose_;
    Loose index_;
    std::size_t unseen_ = 0;

    mutable std::mutex mutex_;
    std::size_t next_ = 0;
    std::atomic<bool> diverged_{false};
    bool started_ = false;
    std::deque<Due> due_;
    FrameScanner incoming_;
};

} // namespace tagwell::sim::tool
