// The simulated modules the rows exchange with.
#pragma once

#include <atomic>

#include "sim/modules/boot_loader.h"
#include "sim/modules/framed_module.h"
#include "sim/line/frames.h"
#include "sim/modules/magic_module.h"
#include "sim/modules/reader_module.h"

namespace tagwell::bench {

using sim::Bytes;
using sim::Chunk;

// The simulated reader module (tags and their operations), answering the
// settings the rows ask for: GetOutputPower, GetFirmwareVersion, and success
// for any other setting.
class ReaderModule : public sim::ReaderModule {
public:
    static constexpr std::uint8_t kPower = 30;

protected:
    std::vector<Bytes> answer_other(const Bytes &frame) override {
        const std::uint8_t address = frame[2];
        const std::uint8_t command = frame[3];
        switch (command) {
        case 0x77: return {sim::reader_frame(address, command, {kPower})};
        case 0x72: return {sim::reader_frame(address, command, {0x08, 0x01})};
        case 0x70: return {}; // the reset gets no answer
        default: return {sim::reader_status_frame(address, command, sim::ReaderModule::success)};
        }
    }
};

// The Magic module, counting the inventory notifications it sends.
class CountingMagicModule : public sim::MagicModule {
public:
    std::vector<Bytes> answer(const Bytes &frame) override { return counted(MagicModule::answer(frame)); }
    std::vector<Bytes> tick() override { return counted(MagicModule::tick()); }
    long notifications() const { return notifications_; }
    long notification_bytes() const { return notification_bytes_; }

private:
    std::vector<Bytes> counted(std::vector<Bytes> frames) {
        for (const Bytes &frame : frames) {
            if (frame.size() > 2 && frame[1] == 0x02) {
                ++notifications_;
                notification_bytes_ += static_cast<long>(frame.size());
            }
        }
        return frames;
    }
    std::atomic<long> notifications_{0};
    std::atomic<long> notification_bytes_{0};
};

// Passes everything to a boot loader and notes when the line delivered the
// byte that completed the load: the end of the exchange on the line.
class TimedLoader : public sim::Module {
public:
    explicit TimedLoader(sim::BootLoader &loader) : loader_(loader) {}
    std::vector<Chunk> on_receive_timed(const Bytes &received) override {
        std::vector<Chunk> answer = loader_.on_receive_timed(received);
        if (!done_ && loader_.loaded()) {
            done_at_ = sim::Clock::now();
            done_ = true;
        }
        return answer;
    }
    std::vector<Chunk> on_tick() override { return loader_.on_tick(); }
    bool done() const { return done_; }
    // When the load completed on the line; only valid once done().
    sim::Clock::time_point done_at() const { return done_at_; }

private:
    sim::BootLoader &loader_;
    std::atomic<bool> done_{false};
    sim::Clock::time_point done_at_{};
};

} // namespace tagwell::bench
