// A Magic module with its boot loader, on the module end of a tty.
//
// While the module's firmware is missing it speaks the boot loader's bytes:
// 0xFE is answered (or not) as its SyncAnswers say, 0xDB with 0xBF from a given
// try on, and after an answered start it takes 0xFD, the image and six 0xD3,
// checking them byte for byte against the image it was given. Once a load is
// complete, or when set up with its firmware present, the module runs its
// firmware: a simulated Magic module (firmware()) answers every frame.
// The line rate of every byte is read from the pty's termios as it arrives.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <termios.h>

#include "sim/line/terminal.h"
#include "sim/modules/magic_module.h"

namespace tagwell::sim {

// One 0xFE as the boot loader received it.
struct SyncTry {
    int number;         // 1 for the first 0xFE, counted at every rate
    int number_at_rate; // 1 for the first 0xFE at this rate
    speed_t rate;       // B9600, B115200, ...
};

// The boot loader's answer to a 0xFE: a byte, or nothing.
using SyncAnswers = std::function<std::optional<std::uint8_t>(const SyncTry &)>;

namespace sync_answers {
// 0xFF to every 0xFE at rate from its from-th try at that rate on; nothing at other rates.
SyncAnswers at(speed_t rate, int from = 1);
// The same byte to every 0xFE, at every rate.
SyncAnswers always(std::uint8_t answer);
// Nothing, ever.
SyncAnswers never();
// At rate, 0xFF and other by turns (0xFF first), for ever; nothing at other rates.
SyncAnswers alternating(speed_t rate, std::uint8_t other);
// The k-th 0xFE at rate gets script[k - 1] (nothing for std::nullopt and after the script ends).
SyncAnswers script_at(speed_t rate, std::vector<std::optional<std::uint8_t>> script);
} // namespace sync_answers

struct BootLoaderSetup {
    bool firmware_present = false;
    // The firmware's state, once it runs.
    MagicState firmware = default_magic_state();
    // How long the running firmware takes before each answer.
    milliseconds firmware_delay{0};
    SyncAnswers sync = sync_answers::at(B9600);
    // How long after a 0xFE its answer goes out. Past the exchange's 5-ms
    // wait the answer meets the exchange reading, which then hands over at
    // once: the 0xB5 comes while the port is still as the answer found it.
    milliseconds sync_answer_delay{8};
    // The try (counted over all 0xDB) from which 0xDB is answered with 0xBF; 0 for never.
    int start_answered_from = 1;
};

// One byte that arrived outside the transfer, with the rate it came at.
struct Arrival {
    std::uint8_t byte;
    speed_t rate;
};

class BootLoader : public Module {
public:
    BootLoader(const Terminal &terminal, Bytes image, BootLoaderSetup setup = {}, std::string tty = "/dev/ttyMSM0");

    std::vector<Chunk> on_receive_timed(const Bytes &received) override;
    std::vector<Chunk> on_tick() override;
    void crossed(const Chunk &chunk, std::size_t bytes) override { firmware_.crossed(chunk, bytes); }

    // The module's firmware: its frames, faults and state.
    MagicModule &firmware() { return firmware_; }
    const MagicModule &firmware() const { return firmware_; }

    // Every byte received outside the transfer (the boot loader's requests,
    // and the frames that reached the firmware), in order.
    std::vector<Arrival> requests() const;
    // How many of byte arrived outside the transfer at rate.
    int count(std::uint8_t byte, speed_t rate) const;
    // The rates at which byte arrived outside the transfer, in order.
    std::vector<speed_t> rates_of(std::uint8_t byte) const;
    // The rate of the first 0xB5 after the answered sync try, when it could be
    // told: the exchange reopens the port 5 ms after the handover at the
    // earliest, so a 0xB5 taken more than 5 ms after the answer went out (on
    // a busy machine) may already see the new rate, and tells nothing.
    std::optional<speed_t> handover_rate() const;
    // Everything received after the answered start up to the end of the load
    // (a failed transfer stops the boot loader: it takes the rest silently).
    Bytes transfer() const;
    // Transfer bytes that came at another rate than 115200 baud.
    int transfer_bytes_at_wrong_rate() const;
    // True once 0xFD, the whole image and the end marker arrived as expected.
    bool loaded() const;
    // Waits until count transfer bytes have arrived, or the deadline; true when they have.
    bool wait_for_transfer(std::size_t count, milliseconds deadline) const;
    // Waits until count of byte have arrived at rate outside the transfer, or
    // the deadline; true when they have. The last byte of an exchange that
    // waits for no answer may still be on its way when the exchange returns.
    bool wait_for_count(std::uint8_t byte, speed_t rate, int count, milliseconds deadline) const;

private:
    enum class Stage { boot, transfer_mark, image, end_marker, failed, firmware };

    std::optional<std::uint8_t> boot_byte(std::uint8_t byte, speed_t rate);
    void transfer_byte(std::uint8_t byte, speed_t rate);
    std::vector<Chunk> run_firmware(const Bytes &received, speed_t rate);
    speed_t rate() const;

    const Terminal &terminal_;
    const Bytes image_;
    const SyncAnswers sync_;
    const milliseconds sync_answer_delay_;
    const int start_answered_from_;
    const milliseconds firmware_delay_;
    const std::string tty_;
    MagicModule firmware_;

    mutable std::mutex mutex_;
    mutable std::condition_variable transferred_;
    Stage stage_; // written on the peer thread only
    std::vector<Arrival> requests_;
    Bytes transfer_;
    int wrong_rate_ = 0;
    std::size_t position_ = 0;
    int sync_tries_ = 0;
    std::map<speed_t, int> sync_tries_at_rate_;
    int start_tries_ = 0;
    bool loaded_ = false;
    std::optional<Clock::time_point> sync_answered_at_;
    std::optional<speed_t> handover_rate_;
    bool handover_seen_ = false;
};

} // namespace tagwell::sim
