/*
 * Stores a reader's settings and answers the commands that set or read them. answer() cuts the
 * payload out of a frame, takes the lock and lets answer_command() work on the state. The result
 * has three forms: frames to send, an empty list for silence, and nullopt for a command that
 * belongs elsewhere. A reset sets a deadline kept beside the state, and both answer() and
 * restarting() compare the clock with it.
 */
#include "sim/modules/reader_settings.h"

#include <algorithm>

#include "sim/line/fields.h"
#include "sim/line/frames.h"

namespace tagwell::sim {

namespace {

// A reader frame: A0, length, address, command, payload, checksum.
constexpr std::size_t kFrameOverhead = 5;
// Must equal the size of State::identifier, since a payload of this length is copied straight into
// that array.
constexpr std::size_t kIdentifierBytes = 12;
constexpr std::uint8_t kAntennas = 4;

enum Command : std::uint8_t {
    read_gpio = 0x60,
    write_gpio = 0x61,
    set_antenna_detector = 0x62,
    get_antenna_detector = 0x63,
    set_identifier = 0x67,
    get_identifier = 0x68,
    set_rf_profile = 0x69,
    get_rf_profile = 0x6A,
    reset_device = 0x70,
    get_firmware_version = 0x72,
    set_reader_address = 0x73,
    set_work_antenna = 0x74,
    get_work_antenna = 0x75,
    set_output_power = 0x76,
    get_output_power = 0x77,
    set_frequency_region = 0x78,
    get_frequency_region = 0x79,
    set_beep_mode = 0x7A,
    get_temperature = 0x7B,
    set_drm_mode = 0x7C,
    get_drm_mode = 0x7D,
    get_return_loss = 0x7E,
    set_fast_tid = 0x8C,
    get_fast_tid = 0x8E,
};

} // namespace

ReaderSettings::ReaderSettings() : ReaderSettings(State{}) {}

ReaderSettings::ReaderSettings(State state) : state_(std::move(state)) {}

void ReaderSettings::edit(const std::function<void(State &)> &change) {
    // Held while change runs and not recursive, so the callback must not call back into this
    // object's locking methods.
    std::lock_guard<std::mutex> hold(mutex_);
    change(state_);
}

ReaderSettings::State ReaderSettings::snapshot() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return state_;
}

bool ReaderSettings::restarting() const {
    std::lock_guard<std::mutex> hold(mutex_);
    // The deadline starts at the clock's epoch, so this is false until the first reset.
    return Clock::now() < restart_ends_;
}

std::optional<std::vector<Bytes>> ReaderSettings::answer(const Bytes &frame) {
    // The command byte and the payload range below need at least these five bytes. The checksum is
    // not verified here; that is left to the caller.
    if (frame.size() < kFrameOverhead) return std::nullopt;
    const Bytes payload(frame.begin() + 4, frame.end() - 1);
    std::lock_guard<std::mutex> hold(mutex_);
    // The command runs before the silence test, so a frame with no settings command still yields
    // nullopt during a restart.
    auto answers = answer_command(frame[2], frame[3], payload);
    if (answers && Clock::now() < restart_ends_) return std::vector<Bytes>{};
    return answers;
}

std::optional<std::vector<Bytes>> ReaderSettings::answer_command(std::uint8_t address, std::uint8_t command,
                                                                 const Bytes &payload) {
    State &s = state_;
    const auto value = [&](std::uint8_t v) { return std::vector<Bytes>{reader_frame(address, command, {v})}; };
    const auto pair = [&](std::uint8_t a, std::uint8_t b) {
        return std::vector<Bytes>{reader_frame(address, command, {a, b})};
    };
    // A setting command of one payload byte: stored when it is acceptable.
    const auto set_one = [&](std::uint8_t &field, bool acceptable = true) {
        // A refused value leaves the field as it was. The caller works out acceptable before this
        // size check runs, so a condition that reads the payload must guard itself.
        if (payload.size() != 1 || !acceptable) return value(bad_parameter);
        field = payload[0];
        return value(success);
    };
    const bool one_byte = payload.size() == 1;

    switch (command) {
    case get_output_power: return value(s.output_power);
    case set_output_power: return set_one(s.output_power);
    case get_work_antenna: return value(s.work_antenna);
    // one_byte comes first so that an empty payload is never indexed. Antenna 3 is stored, antenna
    // 4 is refused.
    case set_work_antenna: return set_one(s.work_antenna, one_byte && payload[0] < kAntennas);
    case get_antenna_detector: return value(s.antenna_detector);
    case set_antenna_detector: return set_one(s.antenna_detector);
    case get_rf_profile: return value(s.rf_profile);
    case set_rf_profile: return set_one(s.rf_profile);
    case get_drm_mode: return value(s.drm_mode);
    case set_drm_mode: return set_one(s.drm_mode);
    case set_beep_mode: return set_one(s.beep_mode);
    case get_fast_tid: return value(s.fast_tid);
    case set_fast_tid: return set_one(s.fast_tid);
    case set_reader_address: return set_one(s.reader_address);
    // The payload byte must be present, but its value does not change the answer.
    case get_return_loss: return one_byte ? value(s.return_loss) : value(bad_parameter);
    case get_temperature: return pair(s.temperature_sign, s.temperature);
    case get_firmware_version: return pair(s.firmware_major, s.firmware_minor);
    case read_gpio: return pair(s.gpio[0], s.gpio[1]);
    case write_gpio: {
        // Pins are numbered from 1 on the wire and from 0 in the array: the payload 03 01 sets
        // gpio[2] to 1. Refusing pin 0 keeps the subtraction below in range.
        if (payload.size() != 2 || payload[0] < 1 || payload[0] > s.gpio.size()) return value(bad_parameter);
        s.gpio[payload[0] - 1] = payload[1];
        return value(success);
    }
    case get_identifier: {
        return std::vector<Bytes>{reader_frame(address, command, Bytes(s.identifier.begin(), s.identifier.end()))};
    }
    case set_identifier: {
        if (payload.size() != kIdentifierBytes) return value(bad_parameter);
        std::copy(payload.begin(), payload.end(), s.identifier.begin());
        return value(success);
    }
    case get_frequency_region: {
        // The reply's form follows the stored region: three bytes for a standard region, six for a
        // user plan, the same layouts that the set command accepts.
        if (s.region != kUserPlanRegion) {
            return std::vector<Bytes>{reader_frame(address, command, {s.region, s.region_start, s.region_end})};
        }
        Bytes plan = {kUserPlanRegion, s.plan_spacing, s.plan_channels};
        put_be24(plan, s.plan_start);
        return std::vector<Bytes>{reader_frame(address, command, plan)};
    }
    case set_frequency_region: {
        // A standard region: code, first and last channel; a user-defined
        // plan: 4, spacing, channel count and the 24-bit start frequency.
        if (payload.size() == 3 && payload[0] != kUserPlanRegion && payload[1] <= payload[2]) {
            // Equal first and last channels are accepted as a range of one. The stored user plan
            // stays as it is.
            s.region = payload[0];
            s.region_start = payload[1];
            s.region_end = payload[2];
            return value(success);
        }
        if (payload.size() == 6 && payload[0] == kUserPlanRegion) {
            s.region = kUserPlanRegion;
            s.plan_spacing = payload[1];
            s.plan_channels = payload[2];
            // Skips region, spacing and channel count to reach the start frequency: 0D C6 5E is
            // 902750 kHz.
            s.plan_start = Fields(payload).skip(3).be24();
            return value(success);
        }
        // Reached when neither form fits, before any region field has been changed.
        return value(bad_parameter);
    }
    case reset_device: {
        ++s.restarts;
        // Counted from now with the current restart_time, so a later edit of that time does not
        // move a restart already under way.
        restart_ends_ = Clock::now() + s.restart_time;
        return std::vector<Bytes>{};
    }
    default: return std::nullopt;
    }
}

} // namespace tagwell::sim
