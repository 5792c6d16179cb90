#include "sim/tool/replay.h"

#include <algorithm>
#include <utility>

#include "sim/protocol.h"

namespace tagwell::sim::tool {

namespace {

std::string hex(const Bytes &bytes) {
    std::string text;
    char piece[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(piece, sizeof piece, i > 0 ? " %02X" : "%02X", bytes[i]);
        text += piece;
    }
    return text;
}

// The pieces of a scanner's output as requests: a frame whole, other bytes one by one.
template <typename Add> void each_unit(const std::vector<FrameScanner::Piece> &pieces, Add add) {
    for (const FrameScanner::Piece &piece : pieces) {
        if (piece.frame) {
            add(piece.bytes, true);
        } else {
            // Loose bytes are split so that their grouping on arrival does not matter: FE FE in
            // one read gives the same two units as two reads of FE.
            for (std::uint8_t byte : piece.bytes) add(Bytes{byte}, false);
        }
    }
}

} // namespace

std::optional<Family> family_of(const Capture &capture) {
    for (const Packet &packet : capture.packets) {
        if (!packet.outbound) continue;
        for (std::uint8_t byte : packet.bytes) {
            if (byte == protocol::kReaderHeader) return Family::reader;
            if (byte == protocol::kMagicHeader) return Family::magic;
        }
    }
    return std::nullopt;
}

ReplayScript make_script(const Capture &capture, Family family) {
    ReplayScript script;
    script.family = family;
    FrameScanner outbound(family);
    FrameScanner inbound(family);
    const std::uint64_t start = capture.packets.empty() ? 0 : capture.packets.front().time_us;
    // The last request and when its last byte came; whether it has had its answer.
    std::uint64_t since = start;
    bool answered = true;
    for (const Packet &packet : capture.packets) {
        if (packet.outbound) {
            each_unit(outbound.feed(packet.bytes), [&](const Bytes &bytes, bool frame) {
                script.requests.push_back(ReplayRequest{bytes, frame, packet.speed, {}, packet.time_us});
                since = packet.time_us;
                answered = false;
            });
            continue;
        }
        std::vector<ReplayAnswer> &answers = script.requests.empty() ? script.opening : script.requests.back().answers;
        const auto offset = static_cast<std::int64_t>(packet.time_us) - static_cast<std::int64_t>(since);
        answers.push_back(ReplayAnswer{packet.bytes, offset < 0 ? 0 : offset, !answered});
        if (!inbound.feed(packet.bytes).empty()) answered = true;
    }
    return script;
}

std::string describe_request(Family family, bool frame, const Bytes &bytes) {
    if (!frame) return "byte " + hex(bytes) + " (outside a frame)";
    return describe_frame(family, Direction::to_module, bytes) + "   " + hex(bytes);
}

Replay::Replay(ReplayScript script, bool fast, std::function<std::uint64_t()> rate_of, std::FILE *report,
               std::function<void()> diverged, bool loose)
    : script_(std::move(script)), fast_(fast), rate_of_(std::move(rate_of)), report_(report),
      on_diverged_(std::move(diverged)), loose_(loose), incoming_(script_.family) {
    if (loose_) index_ = loose_of(script_);
}

std::size_t Replay::matched() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return next_;
}

std::size_t Replay::unseen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return unseen_;
}

Replay::Loose Replay::loose_of(const ReplayScript &script) {
    // A Magic continuous inventory starts a stream and its stop ends it; a
    // reader module's real-time round ends by itself, with its own answers.
    const auto command = [&](const ReplayRequest &request, std::uint8_t code) {
        return script.family == Family::magic && request.frame && request.bytes.size() > 2 &&
               request.bytes[1] == protocol::kMagicCommand && request.bytes[2] == code;
    };
    constexpr std::uint8_t kStart = 0x27; // MultiInventory
    constexpr std::uint8_t kStop = 0x28;  // StopMultiInventory
    Loose loose;
    const std::size_t count = script.requests.size();
    loose.streams.resize(count);
    loose.in_stream.assign(count, false);
    loose.stops.assign(count, false);
    std::optional<std::size_t> start;
    for (std::size_t i = 0; i < count; ++i) {
        const ReplayRequest &request = script.requests[i];
        loose.occurrences[{request.frame, request.bytes}].push_back(i);
        if (command(request, kStop)) {
            loose.stops[i] = true;
            start.reset();
        } else if (command(request, kStart)) {
            start = i;
        } else if (start) {
            loose.in_stream[i] = true;
        }
        if (!start) continue;
        // The stream's answers keep their times from its start.
        const auto shift = static_cast<std::int64_t>(request.time_us - script.requests[*start].time_us);
        for (const ReplayAnswer &answer : request.answers) {
            if (answer.solicited) continue;
            ReplayAnswer moved = answer;
            moved.offset_us += shift;
            loose.streams[*start].push_back(moved);
        }
    }
    return loose;
}

void Replay::schedule(Due due) {
    const auto later = std::upper_bound(due_.begin(), due_.end(), due.when,
                                        [](Clock::time_point when, const Due &d) { return when < d.when; });
    due_.insert(later, std::move(due));
}

void Replay::answer_with(const std::vector<ReplayAnswer> &answers, bool own_stream, std::vector<Chunk> &chunks) {
    const Clock::time_point now = Clock::now();
    std::int64_t last = 0;
    for (const ReplayAnswer &answer : answers) {
        if (answer.solicited) {
            const std::int64_t gap = fast_ ? 0 : answer.offset_us - last;
            chunks.push_back(Chunk{answer.bytes, std::chrono::duration_cast<milliseconds>(
                                                     std::chrono::microseconds(gap < 0 ? 0 : gap))});
            last = answer.offset_us;
        } else if (own_stream) {
            schedule(Due{now + std::chrono::microseconds(answer.offset_us), answer.bytes});
        }
    }
}

void Replay::answer_loosely(const Unit &unit, std::vector<Chunk> &chunks) {
    const std::pair<bool, Bytes> key{unit.frame, Bytes(unit.bytes, unit.bytes + unit.size)};
    const auto found = index_.occurrences.find(key);
    if (found == index_.occurrences.end()) {
        ++unseen_;
        std::fprintf(report_, "tagwell-sim: a request the capture never holds, left unanswered: %s\n",
                     describe_request(script_.family, unit.frame, key.second).c_str());
        std::fflush(report_);
        return;
    }
    std::size_t &asked = index_.asked[key];
    const std::size_t i = found->second[std::min(asked, found->second.size() - 1)];
    ++asked;
    ++next_;
    const ReplayRequest &request = script_.requests[i];
    if (!index_.streams[i].empty()) {
        // A start: its stream again from the beginning, in place of what was still due.
        due_.clear();
        answer_with(request.answers, false, chunks);
        const Clock::time_point now = Clock::now();
        for (const ReplayAnswer &answer : index_.streams[i])
            schedule(Due{now + std::chrono::microseconds(answer.offset_us), answer.bytes});
        return;
    }
    if (index_.stops[i]) due_.clear();
    answer_with(request.answers, !index_.in_stream[i], chunks);
}

std::string Replay::expected_text() const {
    if (next_ >= script_.requests.size()) return "nothing more: the capture ends";
    const ReplayRequest &request = script_.requests[next_];
    return describe_request(script_.family, request.frame, request.bytes);
}

// Reports only once. next_ counts from 0, hence the + 1: an extra request after a capture of five
// is reported as 6 of 5. The callback runs with mutex_ held, so it must not call a method that
// takes the lock; diverged() is free to use.
void Replay::diverge(const std::string &expected, const std::string &came) {
    if (diverged_.exchange(true)) return;
    std::fprintf(report_,
                 "tagwell-sim: the program left the capture at its request %zu of %zu\n"
                 "  expected  %s\n"
                 "  came      %s\n",
                 next_ + 1, script_.requests.size(), expected.c_str(), came.c_str());
    std::fflush(report_);
    due_.clear();
    if (on_diverged_) on_diverged_();
}

std::string Replay::came_text(const Unit &unit, const Bytes &received) const {
    std::string came = describe_request(script_.family, unit.frame, Bytes(unit.bytes, unit.bytes + unit.size));
    if (!unit.frame && received.size() > 1) {
        constexpr std::size_t kShown = 32;
        came += ", in " +
                hex(Bytes(received.begin(), received.begin() + static_cast<long>(std::min(received.size(), kShown)))) +
                (received.size() > kShown ? " ..." : "");
    }
    return came;
}

void Replay::match(const Unit &unit, const Bytes &received, std::vector<Chunk> &chunks) {
    if (diverged_) return;
    if (loose_) return answer_loosely(unit, chunks);
    // Every byte of a firmware image comes through here: what came is put
    // in words only when it left the capture, so that the module keeps pace
    // with the line even where every step is slow (an emulator, a sanitizer).
    if (next_ >= script_.requests.size()) return diverge(expected_text(), came_text(unit, received));
    const ReplayRequest &request = script_.requests[next_];
    if (request.frame != unit.frame || !(unit == request.bytes))
        return diverge(expected_text(), came_text(unit, received));
    // A frame at another rate than recorded is another exchange; the boot
    // loader's single bytes meet rate changes on their way, and are not held to it.
    if (unit.frame && request.speed != 0) {
        const std::uint64_t rate = rate_of_();
        if (rate != 0 && rate != request.speed)
            return diverge(expected_text() + " at " + std::to_string(request.speed) + " bit/s",
                           came_text(unit, received) + " at " + std::to_string(rate) + " bit/s");
    }
    ++next_;
    answer_with(request.answers, true, chunks);
}

std::vector<Chunk> Replay::on_receive_timed(const Bytes &received) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Chunk> chunks;
    for (const FrameScanner::Piece &piece : incoming_.feed(received)) {
        if (piece.frame) {
            match(Unit{piece.bytes.data(), piece.bytes.size(), true}, received, chunks);
            continue;
        }
        for (std::size_t i = 0; i < piece.bytes.size() && !diverged_; ++i)
            match(Unit{piece.bytes.data() + i, 1, false}, received, chunks);
    }
    return chunks;
}

std::vector<Chunk> Replay::on_tick() {
    std::lock_guard<std::mutex> lock(mutex_);
    const Clock::time_point now = Clock::now();
    if (!started_) {
        started_ = true;
        for (const ReplayAnswer &answer : script_.opening)
            schedule(Due{now + std::chrono::microseconds(answer.offset_us), answer.bytes});
    }
    std::vector<Chunk> chunks;
    while (!diverged_ && !due_.empty() && due_.front().when <= now) {
        chunks.push_back(Chunk{std::move(due_.front().bytes), milliseconds(0)});
        due_.pop_front();
    }
    return chunks;
}

bool Replay::finish() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (diverged_) return false;
    if (loose_) return true;
    const Bytes pending = incoming_.take_pending();
    if (!pending.empty()) {
        diverge(expected_text(), "the start of a frame, " + hex(pending) + ", and then the program ended");
        return false;
    }
    if (next_ < script_.requests.size()) {
        diverge(expected_text(), "nothing: the program ended");
        return false;
    }
    return true;
}

} // namespace tagwell::sim::tool
