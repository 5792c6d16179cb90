/*
 * Plays the module's side of a firmware load as a state machine fed with the bytes that arrive. In
 * the boot stage it answers sync and start requests, the former by a policy from sync_answers;
 * then it matches the transfer byte by byte: start mark, image, end markers. A mismatch leads to
 * the failed stage, which answers nothing more. A complete load, or firmware present from the
 * beginning, leads to the firmware stage, where whole frames are gathered. State is changed and
 * queried under mutex_, so another thread can watch a load in progress.
 */
#include "sim/boot_loader.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace tagwell::sim {

namespace {

constexpr std::uint8_t kSyncRequest = 0xFE;
constexpr std::uint8_t kSyncAnswer = 0xFF;
constexpr std::uint8_t kStartRequest = 0xDB;
constexpr std::uint8_t kStartAnswer = 0xBF;
constexpr std::uint8_t kTransferStart = 0xFD;
constexpr std::uint8_t kEndMarker = 0xD3;
constexpr std::size_t kEndMarkerLength = 6;

constexpr std::uint8_t kMagicHeader = 0xBB;
constexpr std::uint8_t kGetParameter = 0xF1;
constexpr std::size_t kLongestFrame = 50;

} // namespace

namespace sync_answers {

// Tries are counted from 1 for each rate: with from = 3 the first two at this rate stay
// unanswered.
SyncAnswers at(speed_t rate, int from) {
    return [rate, from](const SyncTry &request) -> std::optional<std::uint8_t> {
        if (request.rate == rate && request.number_at_rate >= from) return kSyncAnswer;
        return std::nullopt;
    };
}

SyncAnswers always(std::uint8_t answer) {
    return [answer](const SyncTry &) -> std::optional<std::uint8_t> { return answer; };
}

SyncAnswers never() {
    return [](const SyncTry &) -> std::optional<std::uint8_t> { return std::nullopt; };
}

// Odd tries at the rate get the sync answer, even ones get other.
SyncAnswers alternating(speed_t rate, std::uint8_t other) {
    return [rate, other](const SyncTry &request) -> std::optional<std::uint8_t> {
        if (request.rate != rate) return std::nullopt;
        return request.number_at_rate % 2 == 1 ? kSyncAnswer : other;
    };
}

// Entry n - 1 answers try n at the rate. An empty entry means silence, as does running past the
// end of the script.
SyncAnswers script_at(speed_t rate, std::vector<std::optional<std::uint8_t>> script) {
    return [rate, script = std::move(script)](const SyncTry &request) -> std::optional<std::uint8_t> {
        if (request.rate != rate || request.number_at_rate > static_cast<int>(script.size())) return std::nullopt;
        return script[static_cast<std::size_t>(request.number_at_rate - 1)];
    };
}

} // namespace sync_answers

// stage_ is chosen from the member setup_, since the parameter has been moved from; setup_ must
// therefore be initialised before stage_.
BootLoader::BootLoader(const Terminal &terminal, Bytes image, BootLoaderSetup setup, std::string tty)
    : terminal_(terminal), image_(std::move(image)), setup_(std::move(setup)), tty_(std::move(tty)),
      stage_(setup_.firmware_present ? Stage::firmware : Stage::boot) {}

speed_t BootLoader::rate() const { return terminal_.line_settings(tty_).c_cflag & CBAUD; }

std::vector<Bytes> BootLoader::on_receive(const Bytes &received) {
    std::vector<Bytes> answers;
    bool firmware_answered = false;
    for (std::uint8_t byte : received) {
        // Read for each byte, as the host may change the rate between two of them, and before
        // locking, so that terminal_ is not called with mutex_ held.
        speed_t line_rate = rate();
        std::lock_guard<std::mutex> lock(mutex_);
        // Standing before the switch, this leaves out the start request itself and records
        // whatever follows its answer, even after a failed match.
        if (start_answered_) {
            transfer_.push_back(byte);
            if (line_rate != B115200) ++wrong_rate_;
        }
        switch (stage_) {
        case Stage::boot:
            requests_.push_back({byte, line_rate});
            if (auto answer = boot_byte(byte, line_rate)) answers.push_back({*answer});
            break;
        case Stage::transfer_mark:
        case Stage::image:
        case Stage::end_marker:
            transfer_byte(byte);
            break;
        case Stage::failed:
            break;
        case Stage::firmware:
            requests_.push_back({byte, line_rate});
            if (auto answer = firmware_byte(byte)) {
                answers.push_back(*answer);
                firmware_answered = true;
            }
            break;
        }
    }
    transferred_.notify_all();
    // Sleeps without mutex_, so queries still get through; the whole batch of answers is held back
    // with the probe answer.
    if (firmware_answered && setup_.probe_answer_delay.count() > 0)
        std::this_thread::sleep_for(setup_.probe_answer_delay);
    return answers;
}

std::optional<std::uint8_t> BootLoader::boot_byte(std::uint8_t byte, speed_t line_rate) {
    if (byte == kSyncRequest) {
        // Both counters go up before use, so the first try is number 1, as script_at's indexing
        // needs.
        SyncTry request{++sync_tries_, ++sync_tries_at_rate_[line_rate], line_rate};
        return setup_.sync(request);
    }
    if (byte == kStartRequest) {
        ++start_tries_;
        // With 2 the first start request is ignored and the second answered; 0 or less means no
        // answer ever.
        if (setup_.start_answered_from <= 0 || start_tries_ < setup_.start_answered_from) return std::nullopt;
        stage_ = Stage::transfer_mark;
        start_answered_ = true;
        return kStartAnswer;
    }
    // 0xB5, the handover, and anything else: taken without an answer.
    return std::nullopt;
}

void BootLoader::transfer_byte(std::uint8_t byte) {
    switch (stage_) {
    case Stage::transfer_mark:
        // An empty image has no byte to compare, so the end markers are expected at once.
        stage_ = byte == kTransferStart ? (image_.empty() ? Stage::end_marker : Stage::image) : Stage::failed;
        position_ = 0;
        break;
    case Stage::image:
        if (byte != image_[position_]) {
            stage_ = Stage::failed;
        } else if (++position_ == image_.size()) {
            stage_ = Stage::end_marker;
            position_ = 0;
        }
        break;
    case Stage::end_marker:
        if (byte != kEndMarker) {
            // position_ now counts markers: the sixth in a row completes the load.
            stage_ = Stage::failed;
        } else if (++position_ == kEndMarkerLength) {
            // The new firmware runs: from now on frames are answered.
            loaded_ = true;
            stage_ = Stage::firmware;
        }
        break;
    default:
        break;
    }
}

std::optional<Bytes> BootLoader::firmware_byte(std::uint8_t byte) {
    // Between frames, bytes are dropped until a header appears.
    if (frame_.empty() && byte != kMagicHeader) return std::nullopt;
    frame_.push_back(byte);
    if (frame_.size() < 5) return std::nullopt;
    // The 7 are header, type, command, two length bytes, checksum and end mark: a payload of 1
    // makes 8 bytes, and 43 is the longest that fits in 50.
    std::size_t length = ((std::size_t{frame_[3]} << 8) | frame_[4]) + 7;
    if (length > kLongestFrame) {
        frame_.clear();
        return std::nullopt;
    }
    if (frame_.size() < length) return std::nullopt;
    bool get_parameter = frame_[2] == kGetParameter;
    frame_.clear();
    if (!get_parameter) return std::nullopt;
    return setup_.probe_answer;
}

std::vector<Arrival> BootLoader::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

// Looks at boot and firmware stage bytes only, so image bytes that happen to equal a request are
// not counted.
int BootLoader::count(std::uint8_t byte, speed_t line_rate) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(std::count_if(requests_.begin(), requests_.end(), [&](const Arrival &arrival) {
        return arrival.byte == byte && arrival.rate == line_rate;
    }));
}

std::vector<speed_t> BootLoader::rates_of(std::uint8_t byte) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<speed_t> rates;
    for (const Arrival &arrival : requests_)
        if (arrival.byte == byte) rates.push_back(arrival.rate);
    return rates;
}

Bytes BootLoader::transfer() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return transfer_;
}

int BootLoader::transfer_bytes_at_wrong_rate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return wrong_rate_;
}

// True at once if count bytes are already recorded, false if the deadline passes first.
bool BootLoader::wait_for_transfer(std::size_t count, milliseconds deadline) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return transferred_.wait_for(lock, deadline, [&] { return transfer_.size() >= count; });
}

bool BootLoader::loaded() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return loaded_;
}

} // namespace tagwell::sim
