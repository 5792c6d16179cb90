/*
 * Plays a module byte by byte: a boot loader that answers sync and start requests, takes a
 * transfer and checks it against the expected image, then passes input on to firmware_. stage_
 * carries the progress across calls, so the transfer may be split over several chunks. Other
 * threads read the records through accessors that lock mutex_, and the two wait functions sleep on
 * transferred_, which on_receive_timed notifies once its chunk is processed.
 */
#include "sim/modules/boot_loader.h"

#include <algorithm>
#include <utility>

#include "sim/protocol.h"

namespace tagwell::sim {

namespace {

using protocol::kEndMarker;
using protocol::kHandover;
using protocol::kStartAnswer;
using protocol::kStartRequest;
using protocol::kSyncAnswer;
using protocol::kSyncRequest;
constexpr std::uint8_t kTransferStart = protocol::kTransferMark;
constexpr std::size_t kEndMarkerLength = protocol::kEndMarkers;

} // namespace

namespace sync_answers {

// number_at_rate counts from 1, so a from of 3 leaves the first two tries at this rate unanswered.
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

SyncAnswers alternating(speed_t rate, std::uint8_t other) {
    return [rate, other](const SyncTry &request) -> std::optional<std::uint8_t> {
        if (request.rate != rate) return std::nullopt;
        // Tries 1 and 3 at the rate get kSyncAnswer, tries 2 and 4 get other.
        return request.number_at_rate % 2 == 1 ? kSyncAnswer : other;
    };
}

SyncAnswers script_at(speed_t rate, std::vector<std::optional<std::uint8_t>> script) {
    return [rate, script = std::move(script)](const SyncTry &request) -> std::optional<std::uint8_t> {
        if (request.rate != rate || request.number_at_rate > static_cast<int>(script.size())) return std::nullopt;
        return script[static_cast<std::size_t>(request.number_at_rate - 1)];
    };
}

} // namespace sync_answers

BootLoader::BootLoader(const Terminal &terminal, Bytes image, BootLoaderSetup setup, std::string tty)
    : terminal_(terminal), image_(std::move(image)), sync_(std::move(setup.sync)),
      sync_answer_delay_(setup.sync_answer_delay), start_answered_from_(setup.start_answered_from),
      firmware_delay_(setup.firmware_delay), tty_(std::move(tty)), firmware_(std::move(setup.firmware)),
      stage_(setup.firmware_present ? Stage::firmware : Stage::boot) {}

// Gives a termios speed code such as B115200, not a number of bauds; the mask strips the other
// control flags.
speed_t BootLoader::rate() const { return terminal_.line_settings(tty_).c_cflag & CBAUD; }

std::vector<Chunk> BootLoader::on_receive_timed(const Bytes &received) {
    std::vector<Chunk> answers;
    for (std::size_t i = 0; i < received.size(); ++i) {
        speed_t line_rate = rate();
        // Tested for each byte, as the one before may have completed the transfer, and ahead of
        // the lock, as run_firmware takes mutex_ itself and would deadlock if it were already
        // held.
        if (stage_ == Stage::firmware) {
            // The rest of the chunk is the firmware's: the line rate cannot
            // change within one write.
            std::vector<Chunk> more = run_firmware(Bytes(received.begin() + i, received.end()), line_rate);
            answers.insert(answers.end(), more.begin(), more.end());
            break;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (stage_ == Stage::boot) {
            requests_.push_back({received[i], line_rate});
            if (auto answer = boot_byte(received[i], line_rate)) {
                milliseconds delay = received[i] == kSyncRequest ? sync_answer_delay_ : milliseconds(0);
                answers.push_back({{*answer}, delay});
            }
        } else {
            transfer_byte(received[i], line_rate);
        }
    }
    // The records changed under mutex_, so a waiter cannot miss this. It may return before the
    // answers below have been written to the line.
    transferred_.notify_all();
    return answers;
}

std::vector<Chunk> BootLoader::on_tick() {
    if (stage_ != Stage::firmware) return {};
    return firmware_.on_tick();
}

std::vector<Chunk> BootLoader::run_firmware(const Bytes &received, speed_t line_rate) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (std::uint8_t byte : received) requests_.push_back({byte, line_rate});
    }
    std::vector<Chunk> answers = firmware_.on_receive_timed(received);
    // A chunk's delay starts after the chunk before it, so raising the first shifts the whole
    // answer: delays of 0 and 10 ms with a firmware_delay_ of 30 ms put the chunks at 30 and 40
    // ms.
    if (!answers.empty()) answers.front().delay += firmware_delay_;
    return answers;
}

std::optional<std::uint8_t> BootLoader::boot_byte(std::uint8_t byte, speed_t line_rate) {
    if (byte == kSyncRequest) {
        // After two tries at B9600, the first at B115200 is number 3 overall but number 1 at its
        // rate.
        SyncTry request{++sync_tries_, ++sync_tries_at_rate_[line_rate], line_rate};
        std::optional<std::uint8_t> answer = sync_(request);
        // The answer goes out no sooner than this, and the exchange reopens
        // the port no sooner than 5 ms after it.
        if (answer) sync_answered_at_ = Clock::now() + sync_answer_delay_;
        return answer;
    }
    // Only the first handover after an answered sync is considered. With a sync at T and a 20 ms
    // answer delay, its rate is kept if it is processed before T + 25 ms; later, the port may
    // already be open at another rate. handover_seen_ is set in both cases, so a later handover
    // cannot supply the rate instead.
    if (byte == kHandover && sync_answered_at_ && !handover_seen_) {
        handover_seen_ = true;
        if (Clock::now() < *sync_answered_at_ + milliseconds(5)) handover_rate_ = line_rate;
    }
    if (byte == kStartRequest) {
        ++start_tries_;
        // With start_answered_from_ at 3, the first two start requests stay unanswered, whatever
        // their rate, and the third opens the transfer; 0 or less refuses them all.
        if (start_answered_from_ <= 0 || start_tries_ < start_answered_from_) return std::nullopt;
        stage_ = Stage::transfer_mark;
        return kStartAnswer;
    }
    // 0xB5, the handover, and anything else: taken without an answer.
    return std::nullopt;
}

// Runs with mutex_ held by on_receive_timed. The byte is recorded before it is judged, so
// transfer_ also holds what arrives after a mismatch; a wrong rate is counted but does not fail
// the transfer.
void BootLoader::transfer_byte(std::uint8_t byte, speed_t line_rate) {
    transfer_.push_back(byte);
    if (line_rate != B115200) ++wrong_rate_;
    switch (stage_) {
    case Stage::transfer_mark:
        // An empty image goes straight to the end markers, because image_[0] would not exist.
        stage_ = byte != kTransferStart ? Stage::failed : image_.empty() ? Stage::end_marker : Stage::image;
        position_ = 0;
        break;
    case Stage::image:
        if (byte != image_[position_]) {
            stage_ = Stage::failed;
        } else if (++position_ == image_.size()) {
            stage_ = Stage::end_marker;
            // position_ counts the end markers next, so it must start again from 0.
            position_ = 0;
        }
        break;
    case Stage::end_marker:
        if (byte != kEndMarker) {
            stage_ = Stage::failed;
        } else if (++position_ == kEndMarkerLength) {
            // The new firmware starts: from now on it answers the frames.
            loaded_ = true;
            stage_ = Stage::firmware;
        }
        break;
    default: break;
    }
}

std::vector<Arrival> BootLoader::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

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

std::optional<speed_t> BootLoader::handover_rate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return handover_rate_;
}

Bytes BootLoader::transfer() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return transfer_;
}

int BootLoader::transfer_bytes_at_wrong_rate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return wrong_rate_;
}

bool BootLoader::loaded() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return loaded_;
}

bool BootLoader::wait_for_count(std::uint8_t byte, speed_t line_rate, int count, milliseconds deadline) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // Counted here because count() would lock mutex_ a second time. Transfer bytes go to
    // transfer_, not requests_, and so do not count.
    return transferred_.wait_for(lock, deadline, [&] {
        return std::count_if(requests_.begin(), requests_.end(), [&](const Arrival &arrival) {
                   return arrival.byte == byte && arrival.rate == line_rate;
               }) >= count;
    });
}

// Counts bytes whether right or wrong, so true does not mean the image was accepted; loaded()
// tells that.
bool BootLoader::wait_for_transfer(std::size_t count, milliseconds deadline) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return transferred_.wait_for(lock, deadline, [&] { return transfer_.size() >= count; });
}

} // namespace tagwell::sim
