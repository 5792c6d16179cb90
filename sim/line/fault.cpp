#include "sim/line/fault.h"

#include <algorithm>

namespace tagwell::sim {

namespace {

// The byte that carries a frame's checksum: the last byte of a reader frame,
// the one before the end mark of a Magic frame.
void flip_checksum(Bytes &frame, Family family) {
    const std::size_t tail = family == Family::magic ? 2 : 1;
    if (frame.size() >= tail) frame[frame.size() - tail] ^= 0xFF;
}

} // namespace

std::vector<Chunk> apply_fault(const Fault &fault, const std::vector<Bytes> &frames, Family family) {
    if (fault.silent) return {};
    std::vector<Bytes> parts;
    if (!fault.before.empty()) parts.push_back(fault.before);
    for (const Bytes &frame : frames) parts.push_back(frame);
    if (fault.corrupt && !frames.empty()) flip_checksum(parts[parts.size() - 1], family);
    if (!fault.after.empty()) parts.push_back(fault.after);

    // Cut the end off, across frame borders where needed.
    for (std::size_t missing = static_cast<std::size_t>(std::max(fault.missing, 0)); missing > 0 && !parts.empty();) {
        Bytes &last = parts.back();
        const std::size_t cut = std::min(missing, last.size());
        last.resize(last.size() - cut);
        missing -= cut;
        if (last.empty()) parts.pop_back();
    }

    std::vector<Chunk> chunks;
    if (fault.piece_size <= 0) {
        for (Bytes &part : parts) {
            if (!part.empty()) chunks.push_back(Chunk{std::move(part), milliseconds(0)});
        }
        return chunks;
    }
    Bytes whole;
    for (const Bytes &part : parts) whole.insert(whole.end(), part.begin(), part.end());
    const auto piece = static_cast<std::size_t>(fault.piece_size);
    for (std::size_t at = 0; at < whole.size(); at += piece) {
        const auto end = whole.begin() + static_cast<std::ptrdiff_t>(std::min(at + piece, whole.size()));
        chunks.push_back(Chunk{Bytes(whole.begin() + static_cast<std::ptrdiff_t>(at), end),
                               chunks.empty() ? milliseconds(0) : fault.gap});
    }
    return chunks;
}

} // namespace tagwell::sim
