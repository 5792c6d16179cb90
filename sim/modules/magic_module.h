// A simulated Magic module: it answers every Magic command from a state of
// its own (a field of tags and the module's settings), in the forms Magic
// modules use (frame type 01 for an answer, 02 for an inventory notification).
//
// The state is plain data: a test sets it before the exchange (edit()) and
// reads it after (state()). Frames whose checksum or end mark is wrong get no
// answer, as on a real line. A continuous inventory streams its notifications
// from tick(), which the terminal calls while the line is idle, until
// StopMultiInventory or until its rounds are done.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "sim/modules/framed_module.h"
#include "sim/modules/tag.h"

namespace tagwell::sim {

// The error codes the module puts in its BB 01 FF 00 01 code cs 7E frame.
namespace magic_error {
constexpr std::uint8_t read_failed = 0x09;
constexpr std::uint8_t write_failed = 0x10;
constexpr std::uint8_t kill_failed = 0x12;
constexpr std::uint8_t lock_failed = 0x13;
constexpr std::uint8_t no_tag = 0x15;
constexpr std::uint8_t access_denied = 0x16; // wrong access or kill password
constexpr std::uint8_t invalid_command = 0x17;
constexpr std::uint8_t memory_overrun = 0xA3;
constexpr std::uint8_t memory_locked = 0xA4;
} // namespace magic_error

// A tag with the given EPC and a TID derived from it.
Tag magic_tag(const Bytes &epc);

struct MagicSelect {
    bool set = false;
    std::uint8_t parameter = 0; // target, action and memory bank (bits 1-0)
    std::uint32_t pointer = 0;  // first bit of the bank the mask is compared with
    std::uint8_t mask_bits = 0; // the length field as received
    std::uint8_t truncate = 0;
    Bytes mask; // the mask bytes that came (mask_bits / 8)
};

struct MagicState {
    std::vector<Tag> field;
    // The byte a setting command is answered with: 00 for done.
    std::uint8_t setting_status = 0x00;
    std::uint16_t transmit_power = 2000; // hundredths of a dBm
    std::uint8_t channel = 0;
    bool hopping = false;
    bool carrier = false;
    std::uint8_t region = 1;
    std::uint16_t query = 0x1020;
    MagicSelect select;
    // 00: select before every tag operation, 01: never, 02: only before reads,
    // writes, locks and kills.
    std::uint8_t select_mode = 0x01;
    std::array<std::uint8_t, 4> parameters = {0x01, 0x02, 0x03, 0x04};
    // I/O pins 1 to 4: direction (1 output) and level.
    std::array<std::uint8_t, 4> io_direction = {};
    std::array<std::uint8_t, 4> io_level = {};
    // ScanJammer and TestRssi: the first and last channel, then 20 values.
    std::array<std::uint8_t, 22> jammer = {};
    std::array<std::uint8_t, 22> rssi = {};
    // A continuous inventory: rounds still to run (0 when none runs), and
    // rounds run since the module was made.
    int rounds_left = 0;
    int rounds_run = 0;
    // Time between two rounds of a continuous inventory.
    milliseconds round_interval{10};
    // A round at most every round_interval, and never more than this many
    // rounds per inventory, so that an unread stream cannot fill the tty.
    int round_limit = 200;
};

// A module state with two tags in the field and filled tables.
MagicState default_magic_state();

class MagicModule : public FramedModule {
public:
    explicit MagicModule(MagicState state = default_magic_state());

    // A copy of the state, and a change to it under the module's lock.
    MagicState state() const;
    template <typename Change> void edit(Change change) {
        std::lock_guard<std::mutex> lock(state_mutex_);
        change(state_);
    }

    // The frames the module answers one received frame with (none for a
    // frame with a wrong checksum or end mark).
    std::vector<Bytes> answer(const Bytes &frame) override;
    // The notifications of a continuous inventory round when one is due.
    std::vector<Bytes> tick() override;

protected:
    AnswerTime time_of(const Bytes &request, const std::vector<Bytes> &reply) const override;
    bool is_tag_answer(const Bytes &frame) const override;

private:
    std::vector<Bytes> answer_locked(const Bytes &frame);
    std::vector<Bytes> inventory_round();
    std::vector<Bytes> tag_access(std::uint8_t command, const Bytes &frame);

    mutable std::mutex state_mutex_;
    MagicState state_;
    Clock::time_point next_round_{};
};

// An inventory notification for a tag: BB 02 22 PL rssi pc epc crc cs 7E.
Bytes magic_notification(const Tag &tag);
// BB 01 FF 00 01 code cs 7E.
Bytes magic_error_frame(std::uint8_t code);

} // namespace tagwell::sim
