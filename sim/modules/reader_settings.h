// The settings and status side of a simulated reader module: the values a
// module keeps (output power, antennas, frequency region, modes, identifier,
// GPIO...) and its answers to the commands that set and read them, in the
// forms modules of this family send.
//
// A module hands every command frame to answer(); the component answers the
// settings and status commands and says nothing (nullopt) to the others.
// ResetDevice is not answered: the module restarts and stays silent for
// restart_time, during which the module answers no command at all
// (restarting()).
//
// The state is changed from the test thread through edit() and read back
// through snapshot(); answer() runs on the terminal's peer thread under the
// same lock.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "sim/line/terminal.h"

namespace tagwell::sim {

class ReaderSettings {
public:
    // Status bytes of the one-byte answers to the setting commands.
    enum Status : std::uint8_t {
        success = 0x10,
        bad_parameter = 0x41,
    };

    // The region code of a user-defined frequency plan.
    static constexpr std::uint8_t kUserPlanRegion = 4;

    struct State {
        std::uint8_t output_power = 30; // dBm
        std::uint8_t work_antenna = 0;  // 0 to 3
        std::uint8_t antenna_detector = 0;
        // A standard region (code, first and last channel), or with region
        // kUserPlanRegion the user-defined plan below.
        std::uint8_t region = 1;
        std::uint8_t region_start = 0;
        std::uint8_t region_end = 6;
        std::uint8_t plan_spacing = 0; // in 10 kHz steps
        std::uint8_t plan_channels = 0;
        std::uint32_t plan_start = 0; // kHz, 24 bits
        std::uint8_t rf_profile = 0xD0;
        std::uint8_t drm_mode = 0;
        std::uint8_t beep_mode = 1;
        std::uint8_t fast_tid = 0;
        std::uint8_t reader_address = 1;
        std::array<std::uint8_t, 12> identifier{};
        std::array<std::uint8_t, 4> gpio{}; // GPIO 1 to 4; reads report 1 and 2
        std::uint8_t temperature_sign = 1;  // 0 below zero, 1 at or above
        std::uint8_t temperature = 35;      // degrees Celsius
        std::uint8_t return_loss = 12;      // dB
        std::uint8_t firmware_major = 1;
        std::uint8_t firmware_minor = 8;
        milliseconds restart_time{150};
        int restarts = 0; // ResetDevice frames received
    };

    ReaderSettings();
    explicit ReaderSettings(State state);

    void edit(const std::function<void(State &)> &change);
    State snapshot() const;

    // The answer frames to a whole reader frame (A0 length address command
    // payload checksum): none for ResetDevice or while restarting; nullopt
    // when the frame carries no settings or status command.
    std::optional<std::vector<Bytes>> answer(const Bytes &frame);

    // True from a ResetDevice until restart_time has passed.
    bool restarting() const;

private:
    // With the state locked.
    std::optional<std::vector<Bytes>> answer_command(std::uint8_t address, std::uint8_t command, const Bytes &payload);

    mutable std::mutex mutex_;
    State state_;
    Clock::time_point restart_ends_{};
};

} // namespace tagwell::sim
