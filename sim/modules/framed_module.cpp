#include "sim/modules/framed_module.h"

#include "sim/protocol.h"

namespace tagwell::sim {

namespace {
using protocol::kMagicHeader;
using protocol::kReaderHeader;
// A longer PL is no frame's.
constexpr long kLongestFrame = static_cast<long>(protocol::kLongestFrame);
} // namespace

// A second call before the fault is used replaces the first; faults do not queue.
void FramedModule::set_fault(Fault fault) {
    std::lock_guard<std::mutex> lock(mutex_);
    next_fault_ = std::move(fault);
    next_fault_set_ = true;
}

void FramedModule::set_fault_always(Fault fault) {
    std::lock_guard<std::mutex> lock(mutex_);
    always_fault_ = std::move(fault);
}

std::vector<Bytes> FramedModule::frames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
}

// The condition is tested before sleeping, so frames that came before the call count too.
bool FramedModule::wait_for_frames(std::size_t count, milliseconds deadline) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return arrived_.wait_for(lock, deadline, [&] { return frames_.size() >= count; });
}

std::size_t FramedModule::tag_answers_crossed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return tags_crossed_;
}

std::size_t FramedModule::tag_answers_lost() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return tags_lost_;
}

void FramedModule::crossed(const Chunk &chunk, std::size_t bytes) {
    const bool tag = is_tag_answer(chunk.bytes);
    const bool whole = bytes == chunk.bytes.size();
    std::lock_guard<std::mutex> lock(mutex_);
    if (tag) ++(whole ? tags_crossed_ : tags_lost_);
    if (bytes == 0) return;
    recent_.push_back(Crossed{bytes, tag && whole});
    recent_bytes_ += bytes;
    // Far more than any line holds (a pty some 64 KB).
    constexpr std::size_t kKept = 1 << 20;
    while (recent_bytes_ - recent_.front().bytes >= kKept) {
        recent_bytes_ -= recent_.front().bytes;
        recent_.pop_front();
    }
}

std::size_t FramedModule::tag_answers_among_last(std::size_t unread) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t answers = 0;
    std::size_t later = 0; // bytes that crossed after the chunk at hand
    for (auto it = recent_.rbegin(); it != recent_.rend() && later < unread; ++it) {
        if (it->whole_tag) ++answers;
        later += it->bytes;
    }
    return answers;
}

void FramedModule::add_time(std::vector<Chunk> &chunks, const Bytes &request, const std::vector<Bytes> &reply,
                            bool plain) {
    const AnswerTime time = time_of(request, reply);
    if (chunks.empty()) return;
    milliseconds first = time.before;
    if (plain && chunks.size() == time.each.size()) {
        for (std::size_t i = 0; i < chunks.size(); ++i) chunks[i].delay += time.each[i];
    } else {
        for (milliseconds each : time.each) first += each;
    }
    chunks[0].delay += first;
}

std::size_t FramedModule::skipped() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return skipped_;
}

// A reader frame whose second byte is 4 is 6 bytes long. A Magic frame needs its first 5 bytes
// before the length is known, because PL sits in bytes 3 and 4.
long FramedModule::frame_length() const {
    if (pending_.empty()) return 0;
    if (family_ == Family::reader) {
        if (pending_[0] != kReaderHeader) return -1;
        return pending_.size() < 2 ? 0 : 2L + pending_[1];
    }
    if (pending_[0] != kMagicHeader) return -1;
    if (pending_.size() < 5) return 0;
    const long length = static_cast<long>(protocol::kMagicOverhead) +
                        ((static_cast<long>(pending_[3]) << 8) | pending_[4]);
    return length > kLongestFrame ? -1 : length;
}

std::vector<Chunk> FramedModule::on_receive_timed(const Bytes &received) {
    pending_.insert(pending_.end(), received.begin(), received.end());
    std::vector<Chunk> chunks;
    for (;;) {
        const long length = frame_length();
        if (length < 0) {
            pending_.erase(pending_.begin());
            std::lock_guard<std::mutex> lock(mutex_);
            ++skipped_;
            continue;
        }
        if (length == 0 || pending_.size() < static_cast<std::size_t>(length)) break;
        Bytes frame(pending_.begin(), pending_.begin() + length);
        pending_.erase(pending_.begin(), pending_.begin() + length);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            frames_.push_back(frame);
        }
        arrived_.notify_all();

        std::vector<Bytes> reply = answer(frame);
        if (reply.empty()) continue;
        Fault fault;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            fault = next_fault_set_ ? next_fault_ : always_fault_;
            next_fault_set_ = false;
        }
        std::vector<Chunk> answer_chunks = apply_fault(fault, reply, family_);
        add_time(answer_chunks, frame, reply, fault.is_none());
        for (Chunk &chunk : answer_chunks) chunks.push_back(std::move(chunk));
    }
    return chunks;
}

std::vector<Chunk> FramedModule::on_tick() {
    std::vector<Bytes> frames = tick();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (always_fault_.silent) return {};
    }
    std::vector<Chunk> chunks;
    for (const Bytes &frame : frames) chunks.push_back(Chunk{frame, milliseconds(0)});
    add_time(chunks, {}, frames, true);
    return chunks;
}

} // namespace tagwell::sim
