// A simulated reader module: it answers the library's reader frames from a
// small state of its own, a field of EPC tags and of ISO 18000-6B tags, the
// access EPC match and the inventory buffer.
//
// Every command gets the answer a module of this family sends: the requests
// the library reads a reply for, and the send-only commands too, whose
// answers stay queued in the tty for Read. Faults (silence, short replies,
// bad checksums, pieces, stale or extra bytes) come from the base class.
//
// The state is changed from the test thread through edit() and read back
// through snapshot(); answers run on the terminal's peer thread under the
// same lock.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "sim/modules/framed_module.h"
#include "sim/modules/reader_settings.h"
#include "sim/modules/tag.h"

namespace tagwell::sim {

// An ISO 18000-6B tag: an 8-byte UID and byte-addressed memory, each byte
// lockable once.
struct IsoTag {
    std::array<std::uint8_t, 8> uid{};
    Bytes memory = Bytes(64, 0);
    std::vector<bool> locked = std::vector<bool>(64, false);
};

// A tag the module's inventory buffer holds after Inventory.
struct BufferedTag {
    Bytes epc;
    std::uint8_t rssi = 0;
    std::uint16_t seen = 0; // how many inventory rounds read it
};

class ReaderModule : public FramedModule {
public:
    // Status bytes of the module's one-byte answers.
    enum Status : std::uint8_t {
        success = 0x10,
        failure = 0x11,
        no_tag = 0x36,         // nothing in the field (or none matching the access EPC)
        access_denied = 0x39,  // wrong access or kill password
        memory_overrun = 0x3A, // bank, address or count outside the tag's memory
        memory_locked = 0x3B,
        buffer_empty = 0x38,
        bad_parameter = 0x41,
        unknown_command = 0x42,
        bad_checksum = 0x43,
    };

    struct State {
        std::vector<Tag> epc_tags;
        std::vector<IsoTag> iso_tags;
        // EPC of the access match; while set, tag operations reach only the
        // tag whose EPC equals it.
        std::optional<Bytes> access_match;
        std::vector<BufferedTag> inventory_buffer;
        std::uint8_t antenna = 0;
        std::uint8_t frequency = 7;    // the channel index reported with each tag
        std::uint16_t read_rate = 120; // tags per second, as inventories report it
        // When set, every tag command is refused with the module's 6-byte
        // error reply carrying this code (the state stays as it is).
        std::optional<std::uint8_t> refuse_with;
    };

    // A module with two EPC tags and one ISO 18000-6B tag in its field.
    static State sample_state();
    // The signal strength of a tag the module is given without one.
    static constexpr std::uint8_t kDefaultRssi = 0x50;

    explicit ReaderModule(State state = sample_state());

    void edit(const std::function<void(State &)> &change);
    State snapshot() const;

    // The module's settings and status, and its restart after ResetDevice.
    ReaderSettings settings;

    // The answer frames of one command frame (header, length and checksum
    // already framed by the base; the checksum is checked here).
    std::vector<Bytes> answer(const Bytes &frame) override;

protected:
    AnswerTime time_of(const Bytes &request, const std::vector<Bytes> &reply) const override;
    bool is_tag_answer(const Bytes &frame) const override;

    // Commands of no tag operation (the module's settings and status), with
    // a checked frame; the state lock is not held. Without a settings part
    // the module answers them as commands it does not know.
    virtual std::vector<Bytes> answer_other(const Bytes &frame);

private:
    mutable std::mutex mutex_;
    State state_;
};

// The module's one-byte answer: A0 04 address command status checksum.
Bytes reader_status_frame(std::uint8_t address, std::uint8_t command, std::uint8_t status);

} // namespace tagwell::sim
