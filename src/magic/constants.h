// What every Magic frame shares: its marks and the buffers' size. The rest
// of the family's description is in magic/codec.h.
#pragma once

namespace tagwell::magic {

constexpr unsigned char kHeader = 0xBB;
constexpr unsigned char kCommandFrame = 0x00;
constexpr unsigned char kEndMark = 0x7E;

// Both family buffers hold 50 bytes.
constexpr int kBufferSize = 50;
// Header, frame type, code, checksum and end mark: what MagicMakeMessageData
// adds to its payload (the PL field and the parameters).
constexpr int kBareFrame = 5;
constexpr int kMaxPayload = kBufferSize - kBareFrame;
// The PL field's two bytes.
constexpr int kPlBytes = 2;
// Offset of the first data byte of a reply (after header, type, code and PL).
constexpr int kReplyData = 5;

} // namespace tagwell::magic
