// The constant bytes of the line, as the module's side knows them: the two
// families' frame marks and bounds, and the boot loader's bytes. The
// simulated modules, the trace and the tests take them from here; the
// library keeps its own, so that a slip on one side is not copied to the
// other, and a test (tests/sim/protocol_test.cpp) holds the two equal.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tagwell::protocol {

// Reader frames: A0 length address command data... checksum.
constexpr std::uint8_t kReaderHeader = 0xA0;
// Magic frames: BB type command PL(2) data... checksum 7E.
constexpr std::uint8_t kMagicHeader = 0xBB;
constexpr std::uint8_t kMagicEndMark = 0x7E;
// The frame types of the Magic family, and the command code of its error frame.
constexpr std::uint8_t kMagicCommand = 0x00;
constexpr std::uint8_t kMagicAnswer = 0x01;
constexpr std::uint8_t kMagicNotification = 0x02;
constexpr std::uint8_t kMagicError = 0xFF;
// A reader frame's bytes besides its payload (header, length, address,
// command, checksum); a Magic frame's besides its PL bytes.
constexpr std::size_t kReaderOverhead = 5;
constexpr std::size_t kMagicOverhead = 7;
// The bytes up to and including the length field: A0 length; BB type
// command PL(2).
constexpr std::size_t kReaderHead = 2;
constexpr std::size_t kMagicHead = 5;

// The longest frame of each family a module sends: tag data and
// notifications may be longer than any reply. A reader length byte of FF;
// a Magic PL of 505. A longer length field is no frame's.
constexpr std::size_t kReaderLongestFrame = 0xFF + 2;
constexpr std::size_t kMagicLongestFrame = 512;

// The library sends from, and reads its replies into, buffers of this size:
// no request of either family is longer.
constexpr std::size_t kBufferCapacity = 50;
// The bound of the modules' splitter of requests and of the trace.
constexpr std::size_t kLongestFrame = kBufferCapacity;

// The boot loader's bytes, in the order of a firmware load.
constexpr std::uint8_t kSyncRequest = 0xFE;  // the library: is a boot loader there?
constexpr std::uint8_t kSyncAnswer = 0xFF;   // the boot loader: yes
constexpr std::uint8_t kHandover = 0xB5;     // the library: move to the load's rate
constexpr std::uint8_t kStartRequest = 0xDB; // the library: ready to send an image?
constexpr std::uint8_t kStartAnswer = 0xBF;  // the boot loader: send it
constexpr std::uint8_t kTransferMark = 0xFD; // the library: the image follows
constexpr std::uint8_t kEndMarker = 0xD3;    // after the image, kEndMarkers times
constexpr std::size_t kEndMarkers = 6;

} // namespace tagwell::protocol
