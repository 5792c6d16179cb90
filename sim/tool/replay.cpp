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
                script.requests.push_back(ReplayRequest{bytes, frame, packet.speed, {}});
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
               std::function<void()> diverged)
    : script_(std::move(script)), fast_(fast), rate_of_(std::move(rate_of)), report_(report),
      on_diverged_(std::move(diverged)), incoming_(script_.family) {}

std::size_t Replay::matched() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return next_;
}

std::string Replay::expected_text() const {
    if (next_ >= script_.requests.size()) return "nothing more: the capture ends";
    const ReplayRequest &request = script_.requests[next_];
    return describe_request(script_.family, request.frame, request.bytes);
}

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
    if (request.answers.empty()) return;
    const Clock::time_point now = Clock::now();
    std::int64_t last = 0;
    for (const ReplayAnswer &answer : request.answers) {
        if (answer.solicited) {
            const std::int64_t gap = fast_ ? 0 : answer.offset_us - last;
            chunks.push_back(Chunk{answer.bytes, std::chrono::duration_cast<milliseconds>(
                                                     std::chrono::microseconds(gap < 0 ? 0 : gap))});
            last = answer.offset_us;
        } else {
            due_.push_back(Due{now + std::chrono::microseconds(answer.offset_us), answer.bytes});
        }
    }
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
            due_.push_back(Due{now + std::chrono::microseconds(answer.offset_us), answer.bytes});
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
