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
#include <deque>
#include <mutex>
#include <vector>

#include "sim/line/fault.h"
#include "sim/line/terminal.h"

namespace tagwell::sim {

// The time a module takes of its own, beside the line's: an inventory round
// before its first answer, and each tag it answers. The figures are
// illustrative, of the order modules take; 0 leaves only the line's time.
struct ModuleTime {
    milliseconds round{0};
    milliseconds tag{0};
};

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

    // Set before the module is attached.
    void set_module_time(ModuleTime time) { time_ = time; }
    ModuleTime module_time() const { return time_; }
    // Tag answers of inventories (answers and notifications) that went out
    // whole, and that lost bytes on a full line.
    std::size_t tag_answers_crossed() const;
    std::size_t tag_answers_lost() const;
    // Of the tag answers that crossed whole, those whose last byte lies in
    // the last unread bytes that crossed: answers the program never read whole.
    std::size_t tag_answers_among_last(std::size_t unread) const;
    void crossed(const Chunk &chunk, std::size_t bytes) override;

    std::vector<Chunk> on_receive_timed(const Bytes &received) final;
    std::vector<Chunk> on_tick() final;

protected:
    // How long the answer to request took the module: before its first frame,
    // and before each frame (a tag's). An empty request asks about a tick's
    // frames. By default no time.
    struct AnswerTime {
        milliseconds before{0};
        std::vector<milliseconds> each; // empty, or one per frame
    };
    virtual AnswerTime time_of(const Bytes & /*request*/, const std::vector<Bytes> & /*reply*/) const { return {}; }
    // Whether a frame the module writes answers an inventory with a tag.
    virtual bool is_tag_answer(const Bytes & /*frame*/) const { return false; }

private:
    // Puts the module's time in front of the chunks of reply; with a fault,
    // all of it before the first chunk.
    void add_time(std::vector<Chunk> &chunks, const Bytes &request, const std::vector<Bytes> &reply, bool plain);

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
    ModuleTime time_;
    std::size_t tags_crossed_ = 0;
    std::size_t tags_lost_ = 0;
    // The last chunks that crossed, newest last, as far back as a line can
    // hold: the bytes of each that crossed, and whether it was a whole tag answer.
    struct Crossed {
        std::size_t bytes;
        bool whole_tag;
    };
    std::deque<Crossed> recent_;
    std::size_t recent_bytes_ = 0;
};

} // namespace tagwell::sim
