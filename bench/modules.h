// The simulated modules the rows exchange with.
#pragma once

#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "sim/line/frames.h"
#include "sim/modules/boot_loader.h"
#include "sim/modules/framed_module.h"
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
//
// With a receive buffer set, the line behaves as a real UART's does: what the
// reader has not read yet waits in a buffer of that many bytes, and what
// comes while it is full is lost. A pty would instead hold the module back,
// so that a reader too slow for the stream lost nothing. The module looks at
// what waits unread on the reader's descriptor before each notification goes
// out, and sends only what still fits; a notification cut short or dropped
// is counted as lost.
class CountingMagicModule : public sim::MagicModule {
public:
    std::vector<Bytes> answer(const Bytes &frame) override { return counted(MagicModule::answer(frame)); }
    std::vector<Bytes> tick() override { return through_buffer(counted(MagicModule::tick())); }
    // The notifications the module made, and their bytes as made.
    long notifications() const { return notifications_; }
    long notification_bytes() const { return notification_bytes_; }

    // From now on, what the reader's descriptor fd holds unread is bounded by
    // size bytes (0: no bound, as a pty has none).
    // Set between streams; the peer thread keeps the bound while one runs.
    void receive_buffer(int fd, long size) {
        reader_fd_ = fd;
        unread_bound_ = size; // the first notification looks
        buffer_size_ = size;
    }
    // Notifications that did not go out whole, and the bytes dropped.
    long lost() const { return lost_; }
    long dropped_bytes() const { return dropped_bytes_; }

private:
    static bool is_notification(const Bytes &frame) { return frame.size() > 2 && frame[1] == 0x02; }

    std::vector<Bytes> counted(std::vector<Bytes> frames) {
        for (const Bytes &frame : frames) {
            if (is_notification(frame)) {
                ++notifications_;
                notification_bytes_ += static_cast<long>(frame.size());
            }
        }
        return frames;
    }

    // What waits unread is at most what the last look found plus what has
    // been sent since; the descriptor is looked at again only when that bound
    // leaves no room. A look takes the tty's locks and may wait for the
    // kernel's own work on the line, which would cost the stream line time
    // if it were made before every notification.
    std::vector<Bytes> through_buffer(std::vector<Bytes> frames) {
        const long size = buffer_size_.load();
        if (size <= 0 || frames.empty()) return frames;
        std::vector<Bytes> fitted;
        for (Bytes &frame : frames) {
            const long length = static_cast<long>(frame.size());
            if (is_notification(frame)) {
                if (unread_bound_ + length > size) {
                    int unread = 0;
                    // The system call itself: umockdev's preload answers an
                    // ioctl() on an emulated tty without asking the tty.
                    if (syscall(SYS_ioctl, reader_fd_.load(), FIONREAD, &unread) != 0) unread = 0;
                    unread_bound_ = unread;
                }
                const long room = std::max(0L, size - unread_bound_);
                if (length > room) {
                    ++lost_;
                    dropped_bytes_ += length - room;
                    frame.resize(static_cast<std::size_t>(room));
                }
            }
            unread_bound_ += static_cast<long>(frame.size());
            if (!frame.empty()) fitted.push_back(std::move(frame));
        }
        return fitted;
    }

    std::atomic<long> notifications_{0};
    std::atomic<long> notification_bytes_{0};
    std::atomic<int> reader_fd_{-1};
    std::atomic<long> buffer_size_{0};
    std::atomic<long> lost_{0};
    std::atomic<long> dropped_bytes_{0};
    std::atomic<long> unread_bound_{0};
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
