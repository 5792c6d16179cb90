// The base of every simulated module: it gathers the bytes the library
// writes, splits them into frames of its family, records each frame, asks
// answer() what to send back and applies the fault the test has set.
//
//   class Echo : public FramedModule {
//   public:
//       Echo() : FramedModule(Family::reader) {}
//       std::vector<Bytes> answer(const Bytes &frame) override { return {frame}; }
//   };
#pragma once

#include <condition_variable>
#include <mutex>
#include <vector>

#include "sim/line/fault.h"
#include "sim/line/terminal.h"

namespace tagwell::sim {

class FramedModule : public Module {
public:
    explicit FramedModule(Family family) : family_(family) {}

    // The frames the module answers one received frame with: none, one or more.
    virtual std::vector<Bytes> answer(const Bytes &frame) = 0;
    // The frames the module writes of its own accord now (the terminal asks
    // about every 5 ms). Of the faults only a lasting silence (set_fault_always)
    // applies to them: they are made, and not written.
    virtual std::vector<Bytes> tick() { return {}; }

    // The fault for the next answer that is not empty (then none again).
    void set_fault(Fault fault);
    // The fault for every answer, until changed; set_fault wins for one answer.
    void set_fault_always(Fault fault);

    // Every frame received so far, in order.
    std::vector<Bytes> frames() const;
    // Waits until at least count frames have come, or the deadline.
    bool wait_for_frames(std::size_t count, milliseconds deadline) const;
    // Bytes received that do not start a frame of the family (skipped while
    // looking for a header), so that a test can tell a garbled request.
    std::size_t skipped() const;

    Family family() const { return family_; }

    std::vector<Chunk> on_receive_timed(const Bytes &received) final;
    std::vector<Chunk> on_tick() final;

private:
    // Length of the frame at the front of pending_: 0 while unknown,
    // -1 when the front byte cannot start one.
    long frame_length() const;

    const Family family_;
    Bytes pending_; // peer thread only

    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::vector<Bytes> frames_;
    std::size_t skipped_ = 0;
    Fault next_fault_;
    bool next_fault_set_ = false;
    Fault always_fault_;
};

} // namespace tagwell::sim
