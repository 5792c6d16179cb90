// What every Magic frame shares: its marks and its bounds.
#pragma once

namespace tagwell::magic {

constexpr unsigned char kHeader = 0xBB;
constexpr unsigned char kCommandFrame = 0x00;
constexpr unsigned char kEndMark = 0x7E;

// Both family buffers hold 50 bytes; header, frame type, code, checksum and
// end mark leave 45 for the payload (PL field and parameters).
constexpr int kBufferSize = 50;
constexpr int kMaxPayload = kBufferSize - 5;
// The shortest reply with a summed byte between its header and its checksum.
constexpr int kShortestReply = 3;
// Offset of the first data byte of a reply (after header, type, code and PL).
constexpr int kReplyData = 5;

} // namespace tagwell::magic
